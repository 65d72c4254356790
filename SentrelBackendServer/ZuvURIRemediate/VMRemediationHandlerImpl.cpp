#include "SentrelBackendServer/ZuvURIRemediate/VMRemediationHandlerImpl.h"

#include <list>

#include "OesisSDKWrapper/OesisHelper/VirtualMachineV4Helper.h"
#include "SentrelBackendServer/AgentHelperWebService/AgentHelperCommand.h"
#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

// One of the two changes: the helper's command word and reply, the SDK's way.
struct CVirtualMachineRemediationHandlerImpl::Action {
    const char* word;
    const wchar_t* operation;
    // The guests the reply names as left running.
    std::vector<std::string> (*decode)(const std::string& reply);
    int32_t (CVirtualMachineV4Helper::*sdk)(std::vector<OesisVirtualMachineInfo>, std::list<std::wstring>&);
};

namespace {

std::vector<std::string> NotStopped(const std::string& reply)
{
    CWebServiceFactory factory;
    CStopVMResponse response;
    response.m_nErrorCode = -1;
    factory.Unmarshal(reply, response);
    return response.m_GuestVMNotStopped;
}

std::vector<std::string> NotPaused(const std::string& reply)
{
    CWebServiceFactory factory;
    CPauseVMResponse response;
    response.m_nErrorCode = -1;
    factory.Unmarshal(reply, response);
    return response.m_GuestVMNotPaused;
}

// Runs body; a throw is logged under operation and answers false.
template <typename Body> bool Guarded(const wchar_t* operation, Body body)
{
    try {
        return body();
    } catch (const char* text) {
        QS_LOG_ERROR(CVirtualMachineRemediationHandlerImpl::logger(),
                     operation << L": Caught Exception - " << Widen(text != nullptr ? text : ""));
    } catch (const std::exception& e) {
        QS_LOG_ERROR(CVirtualMachineRemediationHandlerImpl::logger(),
                     operation << L": Caught Exception - " << Widen(e.what()));
    } catch (...) {
        QS_LOG_ERROR(CVirtualMachineRemediationHandlerImpl::logger(),
                     operation << L": Caught Exception - unknown");
    }
    return false;
}

} // namespace

const VELMAR_COMMON::Logger& CVirtualMachineRemediationHandlerImpl::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate.VMRemediationHandlerImpl");
    return s_log;
}

CVirtualMachineRemediationHandlerImpl::CVirtualMachineRemediationHandlerImpl()
    : m_vmHelper(std::make_unique<CVirtualMachineV4Helper>())
{
}

CVirtualMachineRemediationHandlerImpl::~CVirtualMachineRemediationHandlerImpl() = default;

HRESULT CVirtualMachineRemediationHandlerImpl::GetGuestVirtualMachineInfoListV4(
    BOOL, std::vector<OesisVirtualMachineInfo>& guests)
{
    if (m_vmHelper == nullptr)
        return kMissingInterface;
    const bool fromHelper = Guarded(L"GetGuestVirtualMachineInfoListV4", [&] {
        std::string reply;
        if (!CAgentHelperCommand::Run("EnumerateVMs", reply, logger(), L"GetGuestVirtualMachineInfoListV4"))
            return false;
        std::vector<OesisVirtualMachineInfo> decoded;
        CAgentHelperCommand::DecodeGuests(reply, decoded);
        guests.insert(guests.end(), decoded.begin(), decoded.end());
        return true;
    });
    if (!fromHelper) {
        const int32_t result = m_vmHelper->GetGuestVMInfoList(guests);
        if (result < 0) {
            QS_LOG_ERROR(logger(),
                         L"GetGuestVirtualMachineInfoListV4: SDK listing of guests failed - " << result);
            return kFailure;
        }
    }
    return guests.empty() ? 1 : 0;
}

HRESULT CVirtualMachineRemediationHandlerImpl::Change(const Action& action, BOOL notify, std::wstring& output)
{
    VELMAR_COMMON::LogLvlUtil quiet(logger(), notify);
    output.clear();
    if (m_vmHelper == nullptr) {
        QS_LOG_ERROR(logger(), action.operation << L": Virtual Machine Helper object not created.");
        return kMissingHelper;
    }
    std::vector<OesisVirtualMachineInfo> guests;
    const HRESULT listed = GetGuestVirtualMachineInfoListV4(FALSE, guests);
    if (listed < 0)
        return listed;
    if (listed == 1 || guests.empty())
        return 0;

    const bool fromHelper = Guarded(action.operation, [&] {
        std::string reply;
        if (!CAgentHelperCommand::Run(action.word, reply, logger(), action.operation))
            return false;
        const std::vector<std::string> left = action.decode(reply);
        const std::list<std::string> names(left.begin(), left.end());
        output = StringUtils::convertStringToWideString(StringUtils::convertListToString(names, true));
        return true;
    });
    if (!fromHelper) {
        output.clear();
        std::list<std::wstring> failed;
        const int32_t result = ((*m_vmHelper).*action.sdk)(guests, failed);
        if (result < 0) {
            QS_LOG_ERROR(logger(), action.operation << L": SDK failed - " << result);
            return result;
        }
        output = StringUtils::convertListToString(failed, true);
    }
    return output.empty() ? 0 : 1;
}

uint32_t CVirtualMachineRemediationHandlerImpl::StopGuestVirtualMachinesV4(BOOL notify, std::wstring& output)
{
    static const Action kStop{"StopVirtualMachines", L"StopGuestVirtualMachinesV4", NotStopped,
                              &CVirtualMachineV4Helper::StopGuestVirtualMachines};
    return static_cast<uint32_t>(Change(kStop, notify, output));
}

uint32_t CVirtualMachineRemediationHandlerImpl::PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& output)
{
    static const Action kPause{"PauseVirtualMachines", L"PauseGuestVirtualMachinesV4", NotPaused,
                               &CVirtualMachineV4Helper::PauseGuestVirtualMachines};
    return static_cast<uint32_t>(Change(kPause, notify, output));
}
