#include "OesisSDKWrapper/OesisV4/DEOesisV4Impl.h"

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonEncryptionStateResult.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.DEOesisV4Impl");

constexpr int32_t kGetEncryptionState = 1009;

} // namespace

CDEOesisV4Impl::CDEOesisV4Impl() : COesisModule(kInterfaceId)
{
    QS_LOG_DEBUG(s_log, L"CDEOesisV4Impl: Interface Id: " << m_interfaceId);
}

CDEOesisV4Impl::~CDEOesisV4Impl()
{
    QS_LOG_DEBUG(s_log, L"~CDEOesisV4Impl: Interface Id: " << m_interfaceId);
}

int CDEOesisV4Impl::ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output)
{
    if (input.GetMethodId() == kGetEncryptionState)
        return ReadAnswer(reply, output, &JSON_WRAPPER::COesisJsonEncryptionStateResult::GetEncryptionState);
    int32_t code = -1;
    return ReadReply(reply, nullptr, output, &code);
}

int CDEOesisV4Impl::GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state)
{
    const std::wstring name = Widen(product.m_productName);
    OesisDiskEncryptionState answer;
    std::string error;
    // The SDK takes a password argument; this agent has none to give.
    const int result = Request(kGetEncryptionState,
                               {{L"signature", SignatureArgument(product.m_signature)},
                                {L"password", JSON_WRAPPER::ValueObj(std::wstring())}},
                               &answer, &error);
    if (!error.empty()) {
        QS_LOG_ERROR(s_log, L"GetDiskEncryptionState: Failed to read encryption state using  '"
                                << name << L"'. Exception - " << Widen(error));
        return -1;
    }
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"GetDiskEncryptionState: Failed to read encryption state using '"
                                << name << L"'. Error - " << result);
        return result;
    }
    state = answer;
    QS_LOG_DEBUG(s_log, L"GetDiskEncryptionState: Encryption State for '" << name << L"': "
                                                                          << Widen(state.ToString()));
    return result;
}
