// Remediation handlers that change nothing on the machine: each operation logs
// what it was asked (only when the notify flag is set) and answers 0. The
// health data collector hands the anti-virus one to every evaluation that does
// not remediate; a class asking it for another interface finds none.
#pragma once

#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"

class CLoggingAVRemediationHandler : public CAVRemediationHandler {
public:
    int32_t VirusDefinitionFileUpdateV4(std::string productName, BOOL notify) override;
    int32_t FullSystemScanV4(std::string productName, BOOL notify) override;
    int32_t SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable) override;
};

class CLoggingFWRemediationHandler : public CFWRemediationHandler {
public:
    int32_t SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable) override;
};

class CLoggingUSBDevicessRemediationHandler : public CUSBDevicesRemediationHandler {
public:
    uint32_t EjectUSBMassStorageDevices(BOOL notify, std::wstring& message) override;
};

class CLoggingVirtualMachineRemediationHandler : public CVirtualMachineRemediationHandler {
public:
    uint32_t StopGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override;
    uint32_t PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& message) override;
};

class CLoggingNetConnRemediationHandler : public CNetConnRemediationHandler {
public:
    uint32_t DisconnectNetworkConnections(BOOL notify, std::list<std::wstring> connections,
                                          std::wstring& disconnected, std::wstring& failed) override;
};
