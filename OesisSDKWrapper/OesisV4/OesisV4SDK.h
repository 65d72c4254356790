// COesisV4SDK: the SDK object behind the facade. It checks the SDK's five
// libraries, loads the main one through the library wrapper, sets the SDK up
// with a JSON configuration, reads the set-up reply (the SDK and resource
// versions), creates the six modules, forwards the product operations to
// them, and tears the SDK down.
//
// States: created (nothing loaded) -> set up (flag set, six modules), or
// loaded with the set-up failed (flag clear, no new modules), or set up with
// the reply unread (flag clear, six modules: the next Initialize runs the
// whole set-up again). Deinitialize always deletes the modules and clears
// the flag, so after it every operation answers -5 and the next Initialize
// sets the SDK up again. The library stays loaded after a teardown.
//
// No lock is taken here: the facade runs Initialize and Deinitialize while no
// operation is under way.
#pragma once

#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKBase.h"

namespace JSON_WRAPPER {
class COesisJsonConfig;
}
class COesisV4LibraryWrapper;
class COesisCoreV4Impl;
class CAMOesisV4Impl;
class CFWOesisV4Impl;
class CDEOesisV4Impl;
class CPMOesisV4Impl;
class CVMOesisV4Impl;

class COesisV4SDK : public COesisSDKBase {
public:
    COesisV4SDK();
    // Deletes the modules and frees the library wrapper; does not tear the
    // SDK down.
    ~COesisV4SDK() override;

    // 0 or the SDK's non-negative status; -47 signature check failed; -1 no
    // configuration text; -5 not loaded; the SDK's negative set-up status.
    int32_t Initialize(const OesisSettings& settings) override;
    // The teardown status; -5 when the library was never loaded.
    int32_t Deinitialize() override;
    bool GetSDKVersion(std::string& version) override;
    bool GetResourceVersion(std::string& version) override;

    int32_t DetectProducts(int32_t category, std::vector<OesisProductInfo>& products) override;
    int32_t GetRunningState(OesisProductInfo product, OesisAppStatus& status) override;
    int32_t TerminateProcess(OesisProductInfo product) override;
    int32_t GetInstallationDirectories(OesisProductInfo product,
                                       OesisAppInstallationDirectories& directories) override;
    int32_t GetOSInfo(OesisOSInfo& info) override;
    int32_t GetAntiVirusDefinitions(OesisProductInfo product, int32_t timeFrame,
                                    OesisAVDefinitions& definitions) override;
    int32_t GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status) override;
    int32_t GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                     OesisAVLastScanTime& lastScan) override;
    int32_t StartAntiVirusDefinitionsUpdate(OesisProductInfo product) override;
    int32_t EnableAntiVirusRTPStatus(OesisProductInfo product) override;
    int32_t IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress) override;
    int32_t StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                               bool clean) override;
    int32_t GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status) override;
    int32_t SetFirewallStatus(OesisProductInfo product, bool enable) override;
    int32_t GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state) override;
    int32_t GetPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList& list) override;
    int32_t SetPatchAgentState(OesisProductInfo product, bool enable) override;
    int32_t InstallPatchAgentMissingPatches(OesisProductInfo product,
                                            OesisPatchAgentPatchesList patches) override;
    int32_t GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state) override;
    int32_t IsMachineVirtual(OesisVirtualMachineHostInfo& host) override;
    // The list, then each guest's state; a failed state query leaves that
    // guest without its state and does not change the result.
    int32_t GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list) override;
    int32_t ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                 bool synchronize) override;

    // Creates the six modules; a module already registered under the same id
    // is deleted. 0.
    int32_t InitializeModules() override;
    virtual void DeinitializeModules();
    // 0 when the reply was read into config (whatever it held); -5 empty
    // reply or no config; -1 not JSON.
    virtual int32_t ProcessInitializationResult(const std::wstring& reply,
                                                JSON_WRAPPER::COesisJsonConfig* config);

    // True when the SDK folder and every library in it are owned by root or
    // this process's user, writable by nobody else, and signed by one of the
    // accepted signers (the main library first, then the companions).
    bool VerifyOesisSDKBinarySignature();
    std::wstring GetOesisV4LibraryFolderPath();
    std::wstring GetOesisV4LibraryFullFilePath();

    static constexpr const wchar_t* kMainLibrary = L"libwaapi.dylib";
    static constexpr const wchar_t* kCompanionLibraries[] = {L"libwadeviceinfo.dylib", L"libwalocal.dylib",
                                                             L"libwaresource.dylib", L"libwautils.dylib"};

private:
    template <typename Module> void CreateModule(Module*& reference);

    COesisV4LibraryWrapper* m_pLibraryWrapper = nullptr;
    COesisCoreV4Impl* m_pCore = nullptr;
    CAMOesisV4Impl* m_pAntiMalware = nullptr;
    CFWOesisV4Impl* m_pFirewall = nullptr;
    CDEOesisV4Impl* m_pDiskEncryption = nullptr;
    CPMOesisV4Impl* m_pPatchAgent = nullptr;
    CVMOesisV4Impl* m_pVirtualMachine = nullptr;
    std::string m_sdkVersion;
    std::string m_resourceVersion;
};
