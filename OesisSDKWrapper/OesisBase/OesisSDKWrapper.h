// COesisSDKWrapper: the process-wide facade through which the posture
// service reaches the anti-malware SDK. It holds the SDK object (a
// COesisV4SDK) and routes every product operation to the SDK object of the
// one instance. Results follow COesisSDKBase; -5 (false for the version
// queries) when there is no instance or no SDK object.
//
// Locking: one class-wide reader-writer lock, writers first. Product
// operations hold it shared, Initialize, Deinitialize and FreeInstance hold
// it exclusively, so no operation runs in a module being deleted and a
// teardown waits for the calls under way.
//
// Callers hold the facade they are given: it lives until the process's hold
// and every caller's have been let go, so a caller's thread never calls into
// a facade that an unload freed under it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisSDKBase.h"

class COesisSDKWrapper;
typedef std::shared_ptr<COesisSDKWrapper> COesisSDKWrapperSPtr;

class COesisSDKWrapper {
public:
    // Creates the facade on the first call (through the installed factory
    // when there is one); creating it loads and sets up nothing.
    static COesisSDKWrapperSPtr GetInstance();
    // Lets go of the process's facade and deletes its SDK object (without a
    // teardown of the SDK). The facade itself is deleted once no caller
    // holds it; operations called through it meanwhile go to the facade then
    // in place, or fail as without one.
    static void FreeInstance();
    // Test seam: what GetInstance creates while no facade exists. An empty
    // factory restores the real facade. Returns the factory it replaces.
    using Factory = std::function<COesisSDKWrapper*()>;
    static Factory SetInstanceFactory(Factory factory);

    COesisSDKWrapper();
    virtual ~COesisSDKWrapper();
    COesisSDKWrapper(const COesisSDKWrapper&) = delete;
    COesisSDKWrapper& operator=(const COesisSDKWrapper&) = delete;

    // 0 without a set-up when the SDK is already initialised.
    virtual int32_t Initialize(const OesisSettings& settings);
    virtual int32_t Deinitialize();
    virtual bool GetSDKVersion(std::string& version);
    virtual bool GetResourceVersion(std::string& version);
    virtual int32_t DetectProducts(int32_t category, std::vector<OesisProductInfo>& products);
    virtual int32_t GetRunningState(OesisProductInfo product, OesisAppStatus& status);
    virtual int32_t TerminateProcess(OesisProductInfo product);
    virtual int32_t GetInstallationDirectories(OesisProductInfo product,
                                               OesisAppInstallationDirectories& directories);
    virtual int32_t GetOSInfo(OesisOSInfo& info);
    virtual int32_t GetAntiVirusDefinitions(OesisProductInfo product, int32_t timeFrame,
                                            OesisAVDefinitions& definitions);
    virtual int32_t GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status);
    virtual int32_t GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                             OesisAVLastScanTime& lastScan);
    virtual int32_t StartAntiVirusDefinitionsUpdate(OesisProductInfo product);
    virtual int32_t EnableAntiVirusRTPStatus(OesisProductInfo product);
    virtual int32_t IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress);
    virtual int32_t StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                                       bool clean);
    virtual int32_t GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status);
    virtual int32_t SetFirewallStatus(OesisProductInfo product, bool enable);
    virtual int32_t GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state);
    virtual int32_t GetPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList& list);
    virtual int32_t SetPatchAgentState(OesisProductInfo product, bool enable);
    virtual int32_t InstallPatchAgentMissingPatches(OesisProductInfo product,
                                                    OesisPatchAgentPatchesList patches);
    virtual int32_t GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state);
    virtual int32_t IsMachineVirtual(OesisVirtualMachineHostInfo& host);
    virtual int32_t GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list);
    virtual int32_t ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                         bool synchronize);

protected:
    // Takes the SDK object, which may be null (fakes).
    explicit COesisSDKWrapper(COesisSDKBase* implementation);

private:
    template <typename R, typename Call> static R Route(const wchar_t* operation, R failure, Call call);

    COesisSDKBase* m_pOesisSDKBase;
};
