#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_avLog("ZuvURI.CLoggingAVRemediationHandler");
VELMAR_COMMON::Logger s_fwLog("ZuvURI.CLoggingFWRemediationHandler");
VELMAR_COMMON::Logger s_usbLog("ZuvURI.CLoggingUSBDevicessRemediationHandler");
VELMAR_COMMON::Logger s_netConnLog("ZuvURI.CLoggingNetConnRemediationHandler");
} // namespace

int32_t CLoggingAVRemediationHandler::VirusDefinitionFileUpdateV4(std::string productName, BOOL notify)
{
    if (notify)
        QS_LOG_INFO(s_avLog, L"VirusDefinitionFileUpdate4: Product=" << Widen(productName));
    return 0;
}

int32_t CLoggingAVRemediationHandler::FullSystemScanV4(std::string productName, BOOL notify)
{
    if (notify)
        QS_LOG_INFO(s_avLog, L"FullSystemScan4: Product=" << Widen(productName));
    return 0;
}

int32_t CLoggingAVRemediationHandler::SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable)
{
    if (notify)
        QS_LOG_INFO(s_avLog,
                    L"SetRTPStatus4: Product=" << Widen(productName) << L", Status=" << (enable ? 1 : 0));
    return 0;
}

int32_t CLoggingFWRemediationHandler::SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable)
{
    if (notify)
        QS_LOG_INFO(s_fwLog,
                    L"SetFirewallStatus: Product=" << Widen(productName) << L", Enable=" << (enable ? 1 : 0));
    return 0;
}

uint32_t CLoggingUSBDevicessRemediationHandler::EjectUSBMassStorageDevices(BOOL notify, std::wstring&)
{
    if (notify)
        QS_LOG_INFO(s_usbLog, L"EjectUSBMassStorageDevices: All USB Devices");
    return 0;
}

uint32_t CLoggingVirtualMachineRemediationHandler::StopGuestVirtualMachinesV4(BOOL, std::wstring&)
{
    return 0;
}

uint32_t CLoggingVirtualMachineRemediationHandler::PauseGuestVirtualMachinesV4(BOOL, std::wstring&)
{
    return 0;
}

uint32_t CLoggingNetConnRemediationHandler::DisconnectNetworkConnections(BOOL notify,
                                                                         std::list<std::wstring> connections,
                                                                         std::wstring&, std::wstring&)
{
    if (notify) {
        std::wstring names;
        for (const std::wstring& name : connections)
            names += name + L", ";
        QS_LOG_INFO(s_netConnLog, L"DisconnectNetworkConnections: Network Connections List = " << names);
    }
    return 0;
}
