// COesisSDKBase: the interface of the SDK object behind the facade. It holds
// the module map (interface id to module, filled by the set-up and emptied
// by the teardown) and the initialised flag. Product records and other input
// records are passed by value; output records by reference, written only on
// success. Results: 0 or more success, -5 when the serving module is not
// there, other negative values from the set-up or the module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/MessageObj.h"
#include "OesisSDKWrapper/OesisBase/OesisAntiMalwareTypes.h"
#include "OesisSDKWrapper/OesisBase/OesisPatchAgentTypes.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"

class COesisModule;

using OesisSettings = std::map<std::wstring, JSON_WRAPPER::ValueObj>;

class COesisSDKBase {
public:
    COesisSDKBase() = default;
    COesisSDKBase(const COesisSDKBase&) = delete;
    COesisSDKBase& operator=(const COesisSDKBase&) = delete;
    // Empties the module map without deleting the modules.
    virtual ~COesisSDKBase();

    virtual int32_t Initialize(const OesisSettings& settings) = 0;
    virtual int32_t Deinitialize() = 0;
    virtual bool GetSDKVersion(std::string& version) = 0;
    virtual bool GetResourceVersion(std::string& version) = 0;
    virtual int32_t DetectProducts(int32_t category, std::vector<OesisProductInfo>& products) = 0;
    virtual int32_t GetRunningState(OesisProductInfo product, OesisAppStatus& status) = 0;
    virtual int32_t TerminateProcess(OesisProductInfo product) = 0;
    virtual int32_t GetInstallationDirectories(OesisProductInfo product,
                                               OesisAppInstallationDirectories& directories) = 0;
    virtual int32_t GetOSInfo(OesisOSInfo& info) = 0;
    virtual int32_t GetAntiVirusDefinitions(OesisProductInfo product, int32_t timeFrame,
                                            OesisAVDefinitions& definitions) = 0;
    virtual int32_t GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status) = 0;
    virtual int32_t GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                             OesisAVLastScanTime& lastScan) = 0;
    virtual int32_t StartAntiVirusDefinitionsUpdate(OesisProductInfo product) = 0;
    virtual int32_t EnableAntiVirusRTPStatus(OesisProductInfo product) = 0;
    virtual int32_t IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress) = 0;
    virtual int32_t StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                                       bool clean) = 0;
    virtual int32_t GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status) = 0;
    virtual int32_t SetFirewallStatus(OesisProductInfo product, bool enable) = 0;
    virtual int32_t GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state) = 0;
    virtual int32_t GetPatchAgentMissingPatches(OesisProductInfo product,
                                                OesisPatchAgentPatchesList& list) = 0;
    virtual int32_t SetPatchAgentState(OesisProductInfo product, bool enable) = 0;
    virtual int32_t InstallPatchAgentMissingPatches(OesisProductInfo product,
                                                    OesisPatchAgentPatchesList patches) = 0;
    virtual int32_t GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state) = 0;
    virtual int32_t IsMachineVirtual(OesisVirtualMachineHostInfo& host) = 0;
    virtual int32_t GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list) = 0;
    virtual int32_t ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                         bool synchronize) = 0;
    virtual int32_t InitializeModules() = 0;

    bool IsLibraryInitialized() const { return m_bInitialized; }

protected:
    std::map<int32_t, COesisModule*> m_modules;
    bool m_bInitialized = false;
};
