#include "OesisSDKWrapper/OesisV4/FWOesisV4Impl.h"

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.FWOesisV4Impl");

enum Method : int32_t { kGetState = 1007, kSetState = 1015 };

} // namespace

CFWOesisV4Impl::CFWOesisV4Impl() : COesisModule(kInterfaceId)
{
    QS_LOG_DEBUG(s_log, L"CFWOesisV4Impl: Interface Id: " << m_interfaceId);
}

CFWOesisV4Impl::~CFWOesisV4Impl()
{
    QS_LOG_DEBUG(s_log, L"~CFWOesisV4Impl: Interface Id: " << m_interfaceId);
}

int CFWOesisV4Impl::ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output)
{
    switch (input.GetMethodId()) {
    case kGetState:
        return ReadAnswer(reply, output, &JSON_WRAPPER::COesisJsonAppStatusResult::GetAppStatus);
    case kSetState:
        return ReadCommonReply(reply, output);
    default: {
        int32_t code = -1;
        return ReadReply(reply, nullptr, output, &code); // a method without a reply here: -1
    }
    }
}

int CFWOesisV4Impl::GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAppStatus answer;
    std::string error;
    const int result =
        Request(kGetState, {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (!error.empty()) {
        QS_LOG_ERROR(s_log, L"GetFirewallStatus: Failed to read firewall status of '"
                                << name << L"'. Exception - " << Widen(error));
        return -1;
    }
    if (result < 0) {
        QS_LOG_ERROR(s_log, L"GetFirewallStatus: Failed to read firewall status of '"
                                << name << L"'. Error - " << result);
        return result;
    }
    status = answer;
    QS_LOG_DEBUG(s_log,
                 L"GetFirewallStatus: Firewall status of '" << name << L"': " << Widen(status.ToString()));
    return result;
}

int CFWOesisV4Impl::SetFirewallStatus(OesisProductInfo product, bool enable)
{
    const std::wstring name = Widen(product.m_productName);
    const wchar_t* operation = enable ? L"enable" : L"disable";
    const int result = Request(kSetState, {{L"signature", SignatureArgument(product.m_signature)},
                                           {L"operation", JSON_WRAPPER::ValueObj(operation)}});
    if (result < 0)
        QS_LOG_ERROR(s_log, L"SetFirewallStatus: Failed to set firewall status of '" << name << L"'. Error - "
                                                                                     << result);
    else
        QS_LOG_DEBUG(s_log, L"SetFirewallStatus: Successully changed Firewall status of '"
                                << name << L"' to - " << operation);
    return result;
}
