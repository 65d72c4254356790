#include "SentrelBackendServer/server/MacAgentRemediationHandler.h"

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentRemediationHandler");

constexpr int32_t kNotDone = -1;
constexpr uint32_t kNotDoneCount = 1;

void NotDone(const wchar_t* operation, const std::string& product = std::string())
{
    QS_LOG_WARN(s_log, operation << L": not done, no remediation is available"
                                 << (product.empty() ? L"" : L" for ") << Widen(product));
}

} // namespace

int32_t CMacAgentRemediationHandler::VirusDefinitionFileUpdateV4(std::string productName, BOOL)
{
    NotDone(L"VirusDefinitionFileUpdateV4", productName);
    return kNotDone;
}

int32_t CMacAgentRemediationHandler::FullSystemScanV4(std::string productName, BOOL)
{
    NotDone(L"FullSystemScanV4", productName);
    return kNotDone;
}

int32_t CMacAgentRemediationHandler::SetRTPStatusV4(std::string productName, BOOL, BOOL)
{
    NotDone(L"SetRTPStatusV4", productName);
    return kNotDone;
}

int32_t CMacAgentRemediationHandler::SetFirewallStatusV4(std::string productName, BOOL, BOOL)
{
    NotDone(L"SetFirewallStatusV4", productName);
    return kNotDone;
}

uint32_t CMacAgentRemediationHandler::EjectUSBMassStorageDevices(BOOL, std::wstring& message)
{
    NotDone(L"EjectUSBMassStorageDevices");
    message.clear();
    return kNotDoneCount;
}

uint32_t CMacAgentRemediationHandler::DisconnectNetworkConnections(BOOL, std::list<std::wstring>,
                                                                   std::wstring& disconnected,
                                                                   std::wstring& failed)
{
    NotDone(L"DisconnectNetworkConnections");
    disconnected.clear();
    failed.clear();
    return kNotDoneCount;
}

uint32_t CMacAgentRemediationHandler::StopGuestVirtualMachinesV4(BOOL, std::wstring& message)
{
    NotDone(L"StopGuestVirtualMachinesV4");
    message.clear();
    return kNotDoneCount;
}

uint32_t CMacAgentRemediationHandler::PauseGuestVirtualMachinesV4(BOOL, std::wstring& message)
{
    NotDone(L"PauseGuestVirtualMachinesV4");
    message.clear();
    return kNotDoneCount;
}

} // namespace MAC_AGENT
