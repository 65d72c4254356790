#include "OesisSDKWrapper/OesisV4/PMOesisV4Impl.h"

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMissingPatchesList.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.PMOesisV4Impl");

enum Method : int32_t {
    kGetState = 1012,
    kGetMissingPatches = 1013,
    kInstallMissingPatches = 1014,
    kSetState = 1021
};

} // namespace

CPMOesisV4Impl::CPMOesisV4Impl() : COesisModule(kInterfaceId)
{
    QS_LOG_DEBUG(s_log, L"CPMOesisV4Impl: Interface Id: " << m_interfaceId);
}

CPMOesisV4Impl::~CPMOesisV4Impl()
{
    QS_LOG_DEBUG(s_log, L"~CPMOesisV4Impl: Interface Id: " << m_interfaceId);
}

int CPMOesisV4Impl::ProcessResult(COesisInput input, const std::wstring& reply, COesisOutput* output)
{
    using namespace JSON_WRAPPER;
    switch (input.GetMethodId()) {
    case kGetState:
        return ReadAnswer(reply, output, &COesisJsonAppStatusResult::GetAppStatus);
    case kGetMissingPatches:
        return ReadAnswer(reply, output, &COesisJsonMissingPatchesList::GetMissingPatchesList);
    case kInstallMissingPatches:
    case kSetState:
        return ReadCommonReply(reply, output);
    default: {
        int32_t code = -1;
        return ReadReply(reply, nullptr, output, &code); // a method without a reply here: -1
    }
    }
}

int CPMOesisV4Impl::GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state)
{
    const std::wstring name = Widen(product.m_productName);
    OesisAppStatus answer;
    std::string error;
    const int result =
        Request(kGetState, {{L"signature", SignatureArgument(product.m_signature)}}, &answer, &error);
    if (result >= 0 && error.empty())
        state = answer;
    return ReportRead(
        s_log, result, error, L"GetPatchAgentState: Failed to get patch agent state of '" + name,
        L"GetPatchAgentState: Patch Agent state of '" + name, [&] { return answer.ToString(); });
}

int CPMOesisV4Impl::GetPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList& list)
{
    const std::wstring name = Widen(product.m_productName);
    OesisPatchAgentPatchesList answer;
    std::string error;
    const int result = Request(kGetMissingPatches, {{L"signature", SignatureArgument(product.m_signature)}},
                               &answer, &error);
    if (result >= 0 && error.empty()) {
        list.m_signature = answer.m_signature;
        list.m_patches = std::move(answer.m_patches);
    }
    return ReportRead(s_log, result, error,
                      L"GetPatchAgentMissingPatches: Failed to get list of missing patches using '" + name,
                      L"GetPatchAgentMissingPatches: Missing patches list for '" + name,
                      [&] { return list.ToString(); });
}

int CPMOesisV4Impl::SetPatchAgentState(OesisProductInfo product, bool enable)
{
    const std::wstring name = Widen(product.m_productName);
    const wchar_t* operation = enable ? L"enable" : L"disable";
    return ReportAction(s_log,
                        Request(kSetState, {{L"signature", SignatureArgument(product.m_signature)},
                                            {L"operation", JSON_WRAPPER::ValueObj(operation)}}),
                        L"SetPatchAgentState: Failed to set patch agent state of '" + name,
                        L"SetPatchAgentState: Successully changed patch agent state of '" + name +
                            L"' to - " + operation);
}

int CPMOesisV4Impl::InstallPatchAgentMissingPatches(OesisProductInfo product,
                                                    OesisPatchAgentPatchesList patches)
{
    const std::wstring name = Widen(product.m_productName);
    JSON_WRAPPER::COesisJsonMissingPatchesList message;
    message.SetMissingPatchesList(patches);
    message.Serialize(0);
    Arguments arguments{{L"signature", SignatureArgument(product.m_signature)}};
    static_cast<Json::Value&>(arguments[L"patches"]) =
        std::move(static_cast<Json::Value&>(message.m_envelope));
    return ReportAction(
        s_log, Request(kInstallMissingPatches, arguments),
        L"InstallPatchAgentMissingPatches: Failed to install missing patches using '" + name,
        L"InstallPatchAgentMissingPatches: Successully initiated installation of missing patches using '" +
            name);
}
