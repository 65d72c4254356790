// The remediation interfaces a health class receives with an evaluation. A
// class reaches its own interface from the common base by dynamic_cast; the
// composite handler implements all of them, a logging handler only one. The
// first BOOL of each operation (after the product name where there is one)
// only decides how much the operation logs.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"
#include "common/SoHFactory/SoHTypes.h"

class CRemediationHandler {
public:
    virtual ~CRemediationHandler() = default;
};

class CAVRemediationHandler : public virtual CRemediationHandler {
public:
    virtual int32_t VirusDefinitionFileUpdateV4(std::string productName, BOOL notify) = 0;
    virtual int32_t FullSystemScanV4(std::string productName, BOOL notify) = 0;
    virtual int32_t SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable) = 0;
};

class CFWRemediationHandler : public virtual CRemediationHandler {
public:
    virtual int32_t SetFirewallStatusV4(std::string productName, BOOL notify, BOOL enable) = 0;
};

class CUSBDevicesRemediationHandler : public virtual CRemediationHandler {
public:
    virtual uint32_t EjectUSBMassStorageDevices(BOOL notify, std::wstring& message) = 0;
};

class CVirtualMachineRemediationHandler : public virtual CRemediationHandler {
public:
    virtual uint32_t StopGuestVirtualMachinesV4(BOOL notify, std::wstring& message) = 0;
    virtual uint32_t PauseGuestVirtualMachinesV4(BOOL notify, std::wstring& message) = 0;
};

class CNetConnRemediationHandler : public virtual CRemediationHandler {
public:
    virtual uint32_t DisconnectNetworkConnections(BOOL notify, std::list<std::wstring> connections,
                                                  std::wstring& disconnected, std::wstring& failed) = 0;
};

class CPatchMgmtRemediationHandler : public virtual CRemediationHandler {
public:
    // searchCriteria 0, 1 or 2; patchCount the number of patches the class saw.
    virtual HRESULT InstallMissingPatchesV4(const std::string& productName, const int32_t& searchCriteria,
                                            const OesisPatchAgentPatchesList& missingPatches,
                                            const int32_t& patchCount, BOOL notify) = 0;
};
