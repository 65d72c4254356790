#include "OesisSDKWrapper/OesisV4/OesisV4SDK.h"

#include <sys/stat.h>

#include <list>
#include <memory>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/OesisV4/AMOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/DEOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/FWOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/OesisCoreV4Impl.h"
#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "OesisSDKWrapper/OesisV4/PMOesisV4Impl.h"
#include "OesisSDKWrapper/OesisV4/VMOesisV4Impl.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonConfig.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisV4SDK");

// "" when the path (not followed) is in trusted hands, else why not.
std::string WhyUntrustedPath(const std::wstring& path)
{
    const std::string file = StringUtils::convertWideStringToString(path);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return file + " cannot be read";
    if (S_ISLNK(st.st_mode))
        return file + " is a link";
    const std::string why = VELMAR_COMMON::WhyUntrusted(st);
    return why.empty() ? why : file + ": " + why;
}

const wchar_t kCoreMissing[] = L". Oesis Core object is not created.";
const wchar_t kAntiMalwareMissing[] = L". Oesis AntiMalware object is not created.";
const wchar_t kFirewallMissing[] = L". Oesis Firewall object is not created.";
const wchar_t kPatchAgentMissing[] = L". Oesis Patch Management object is not created.";
const wchar_t kDiskEncryptionMissing[] = L". Oesis DisKEncryption object is not created.";
const wchar_t kVirtualMachineMissing[] = L". Oesis Virtual Machine object is not created.";

std::wstring Name(const OesisProductInfo& product)
{
    return Widen(product.m_productName);
}

// One forwarded operation: -5 with the "not created" line when the module is
// not there, else the module's result, logged when negative.
template <typename Module, typename Call>
int32_t Forward(Module* module, const std::wstring& notCreated, const std::wstring& failed, Call call)
{
    if (module == nullptr) {
        QS_LOG_ERROR(s_log, notCreated);
        return -5;
    }
    const int32_t result = call(*module);
    if (result < 0)
        QS_LOG_ERROR(s_log, failed << result);
    return result;
}

// The failure line of most operations: "Op: Op method failed for name".
std::wstring MethodFailed(const wchar_t* op, const std::wstring& name)
{
    return std::wstring(op) + L": " + op + L" method failed for " + name + L". Error - ";
}

} // namespace

std::wstring COesisV4SDK::GetOesisV4LibraryFolderPath()
{
    const std::wstring folder = VELMAR_COMMON::MacAgentSystemInfo::GetOesisSDKDir();
    QS_LOG_INFO(s_log, L"GetOesisV4LibraryFolderPath: Folder Path - " << folder);
    return folder;
}

std::wstring COesisV4SDK::GetOesisV4LibraryFullFilePath()
{
    const std::wstring path = GetOesisV4LibraryFolderPath() + L"/" + kMainLibrary;
    QS_LOG_INFO(s_log, L"GetOesisV4LibraryFullFilePath: Full File Path - " << path);
    return path;
}

bool COesisV4SDK::VerifyOesisSDKBinarySignature()
{
    const std::wstring folder = GetOesisV4LibraryFolderPath();
    std::list<std::wstring> files{folder + L"/" + kMainLibrary};
    for (const wchar_t* name : kCompanionLibraries)
        files.push_back(folder + L"/" + name);

    bool verified = true;
    for (const std::wstring& path : std::list<std::wstring>{folder}) {
        const std::string why = WhyUntrustedPath(path);
        if (!why.empty()) {
            QS_LOG_ERROR(s_log, L"VerifyOesisSDKBinarySignature: " << Widen(why));
            verified = false;
        }
    }
    for (auto it = files.begin(); verified && it != files.end(); ++it) {
        const std::string why = WhyUntrustedPath(*it);
        if (!why.empty()) {
            QS_LOG_ERROR(s_log, L"VerifyOesisSDKBinarySignature: " << Widen(why));
            verified = false;
        }
    }
    verified = verified && VELMAR_COMMON::CSignatureVerifier::VerifyBinarySignatures(
                               files, COesisV4LibraryWrapper::AcceptedSigners());
    if (verified)
        QS_LOG_INFO(s_log, L"VerifyOesisSDKBinarySignature: Binary signature verification succeeded ");
    else
        QS_LOG_ERROR(s_log, L"VerifyOesisSDKBinarySignature: Binary signature verification failed");
    return verified;
}

COesisV4SDK::COesisV4SDK() : m_pLibraryWrapper(COesisV4LibraryWrapper::GetInstance())
{
    if (m_pLibraryWrapper == nullptr)
        QS_LOG_ERROR(s_log, L"COesisV4SDK: Failed to create OesisV4LibraryWrapper object");
}

COesisV4SDK::~COesisV4SDK()
{
    // Freed without a teardown: the modules go with it all the same.
    DeinitializeModules();
    QS_LOG_DEBUG(s_log, L"COesisV4SDK: Deleting OesisV4LibraryWrapper object");
    if (m_pLibraryWrapper != nullptr) {
        COesisV4LibraryWrapper::FreeInstance();
        m_pLibraryWrapper = nullptr;
    }
}

int32_t COesisV4SDK::Initialize(const OesisSettings& settings)
{
    QS_LOG_DEBUG(s_log, L"Initialize: Initializing Oesis V4 SDK");
    if (!VerifyOesisSDKBinarySignature()) {
        QS_LOG_ERROR(s_log, L"Initialize: Oesis SDK binaries Signatuire failed.");
        return -47;
    }
    auto config = std::make_unique<JSON_WRAPPER::COesisJsonConfig>();
    config->SetConfigAttributes(settings);
    std::wstring configText;
    if (!COesisHelper::CreateJSONFromMessage(config.get(), configText) || configText.empty()) {
        QS_LOG_ERROR(s_log, L"Initialize: Failed to create config json.");
        return -1;
    }
    if (m_pLibraryWrapper == nullptr) {
        QS_LOG_ERROR(s_log, L"Initialize: Oesis V4 Library wrapper not created.");
        return -5;
    }
    const std::wstring path = GetOesisV4LibraryFullFilePath();
    if (!m_pLibraryWrapper->LoadV4Library(path)) {
        QS_LOG_ERROR(s_log, L"Initialize: Failed to load Oesis Library. Path - " << path);
        return -5;
    }
    std::wstring reply;
    const int32_t status = m_pLibraryWrapper->WAAPISetup(configText, reply);
    if (status < 0) {
        m_bInitialized = false;
        if (!reply.empty())
            QS_LOG_ERROR(s_log, L"Initialize: Failed to initialize Oesis V4 SDK. Error on setup: "
                                    << VELMAR_COMMON::Logging::LogExcerpt(
                                           StringUtils::convertWideStringToString(reply)));
        else
            QS_LOG_ERROR(s_log, L"Initialize: Failed to initialize Oesis V4 SDK. Error no: " << status);
        return status;
    }
    config->Clear();
    if (ProcessInitializationResult(reply, config.get()) < 0) {
        m_bInitialized = false;
        QS_LOG_ERROR(s_log, L"Initialize: Failed to parse V4 SDK initialization result. Will try to load "
                            L"Oesis V4 SDK again.");
    } else {
        m_bInitialized = true;
        config->GetV4SDKVersion(m_sdkVersion);
        config->GetV4ResourceVersion(m_resourceVersion);
        QS_LOG_DEBUG(s_log, L"Initialize: V4 SDK Version - " << Widen(m_sdkVersion));
        QS_LOG_DEBUG(s_log, L"Initialize: V4 Resource Version - " << Widen(m_resourceVersion));
    }
    const int32_t modules = InitializeModules();
    if (modules < 0)
        QS_LOG_ERROR(s_log, L"Initialize: Failed to initialize modules. Error: " << modules);
    else
        QS_LOG_DEBUG(s_log, L"Initialize: Initialized modules successfully.");
    return modules;
}

int32_t COesisV4SDK::ProcessInitializationResult(const std::wstring& reply,
                                                 JSON_WRAPPER::COesisJsonConfig* config)
{
    if (reply.empty()) {
        QS_LOG_ERROR(s_log, L"ProcessInitializationResult: Initialization result json is empty.");
        return -5;
    }
    if (config == nullptr) {
        QS_LOG_ERROR(s_log, L"ProcessInitializationResult: Json Config object is null.");
        return -5;
    }
    JSON_WRAPPER::Message message;
    if (!COesisHelper::CreateMessageFromJSON(reply, &message)) {
        QS_LOG_ERROR(s_log, L"ProcessInitializationResult: Failed to parse json data.");
        return -1;
    }
    config->Deserialize(message.m_content);
    QS_LOG_DEBUG(s_log, L"ProcessInitializationResult: V4 SDK Config - " << config->ToString());
    return 0;
}

template <typename Module> void COesisV4SDK::CreateModule(Module*& reference)
{
    auto module = std::make_unique<Module>();
    const int32_t id = module->GetInterfaceId();
    auto found = m_modules.find(id);
    if (found != m_modules.end() && found->second != module.get()) {
        // A repeated set-up replaces the module: the old one is deleted.
        delete found->second;
        m_modules.erase(found);
    }
    reference = module.get();
    m_modules.emplace(id, module.release());
}

int32_t COesisV4SDK::InitializeModules()
{
    QS_LOG_DEBUG(s_log, L"InitializeModules: Initializing Modules");
    CreateModule(m_pCore);
    CreateModule(m_pAntiMalware);
    CreateModule(m_pFirewall);
    CreateModule(m_pDiskEncryption);
    CreateModule(m_pPatchAgent);
    CreateModule(m_pVirtualMachine);
    return 0;
}

void COesisV4SDK::DeinitializeModules()
{
    QS_LOG_DEBUG(s_log, L"DeinitializeModules: Deleting Module objects.");
    for (auto& entry : m_modules)
        delete entry.second;
    m_modules.clear();
    m_pCore = nullptr;
    m_pAntiMalware = nullptr;
    m_pFirewall = nullptr;
    m_pDiskEncryption = nullptr;
    m_pPatchAgent = nullptr;
    m_pVirtualMachine = nullptr;
}

int32_t COesisV4SDK::Deinitialize()
{
    QS_LOG_DEBUG(s_log, L"Deinitialize: Deinitializing Modules");
    DeinitializeModules();
    QS_LOG_DEBUG(s_log, L"Deinitialize: Deinitializing Oesis V4 SDK");
    if (m_pLibraryWrapper == nullptr) {
        QS_LOG_DEBUG(s_log, L"Deinitialize: Oesis V4 Library wrapper not created.");
        return 0;
    }
    const int32_t status = m_pLibraryWrapper->WAAPITearDown();
    // The modules are gone whatever the status: a set flag would make the
    // next Initialize report success while every operation answers -5.
    m_bInitialized = false;
    if (status < 0)
        QS_LOG_ERROR(s_log, L"Deinitialize: Error on teardown. Return code: " << status);
    else
        QS_LOG_DEBUG(s_log, L"Deinitialize: teardown successfull. Return code: " << status);
    return status;
}

bool COesisV4SDK::GetSDKVersion(std::string& version)
{
    return COesisHelper::GetVersion(m_sdkVersion, version, s_log, L"SDK");
}

bool COesisV4SDK::GetResourceVersion(std::string& version)
{
    return COesisHelper::GetVersion(m_resourceVersion, version, s_log, L"Resource");
}

int32_t COesisV4SDK::DetectProducts(int32_t category, std::vector<OesisProductInfo>& products)
{
    return m_pCore == nullptr ? -5 : m_pCore->DetectProducts(category, products);
}

int32_t COesisV4SDK::GetRunningState(OesisProductInfo product, OesisAppStatus& status)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetRunningState: Getting running state of '" << name << L"'.");
    return Forward(m_pCore, L"GetRunningState: Failed to read running state of " + name + kCoreMissing,
                   MethodFailed(L"GetRunningState", name),
                   [&](COesisCoreV4Impl& m) { return m.GetRunningState(product, status); });
}

int32_t COesisV4SDK::TerminateProcess(OesisProductInfo product)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"TerminateProcess: Terminating processes of '" << name << L"'.");
    return Forward(m_pCore, L"TerminateProcess: Failed to terminate processes of " + name + kCoreMissing,
                   MethodFailed(L"TerminateProcess", name),
                   [&](COesisCoreV4Impl& m) { return m.TerminateProcess(product); });
}

int32_t COesisV4SDK::GetInstallationDirectories(OesisProductInfo product,
                                                OesisAppInstallationDirectories& directories)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log,
                 L"GetInstallationDirectories: Getting installation directories of '" << name << L"'.");
    return Forward(m_pCore,
                   L"GetInstallationDirectories: Failed to read installation directories of " + name +
                       kCoreMissing,
                   MethodFailed(L"GetInstallationDirectories", name),
                   [&](COesisCoreV4Impl& m) { return m.GetInstallationDirectories(product, directories); });
}

int32_t COesisV4SDK::GetOSInfo(OesisOSInfo& info)
{
    QS_LOG_DEBUG(s_log, L"GetOSInfo: Reading os info.");
    return Forward(m_pCore, std::wstring(L"GetOSInfo: Failed to read os info") + kCoreMissing,
                   L"GetOSInfo: GetOSInfo method failed. Error - ",
                   [&](COesisCoreV4Impl& m) { return m.GetOSInfo(info); });
}

int32_t COesisV4SDK::GetAntiVirusDefinitions(OesisProductInfo product, int32_t timeFrame,
                                             OesisAVDefinitions& definitions)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetAntiVirusDefinitions: Getting anti virus definitions of '" << name << L"'.");
    return Forward(
        m_pAntiMalware,
        L"GetAntiVirusDefinitions: Failed to read anti virus definitions of " + name + kAntiMalwareMissing,
        MethodFailed(L"GetAntiVirusDefinitions", name),
        [&](CAMOesisV4Impl& m) { return m.GetAntiVirusDefinitions(product, timeFrame, definitions); });
}

int32_t COesisV4SDK::GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetAntiVirusRTPStatus: Getting real time protection status of '" << name << L"'.");
    return Forward(m_pAntiMalware,
                   L"GetAntiVirusRTPStatus: Failed to read real time protection status of " + name +
                       kAntiMalwareMissing,
                   MethodFailed(L"GetAntiVirusRTPStatus", name),
                   [&](CAMOesisV4Impl& m) { return m.GetAntiVirusRTPStatus(product, status); });
}

int32_t COesisV4SDK::GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                              OesisAVLastScanTime& lastScan)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetAntiVirusLastScanTime: Getting last " << Widen(scanType) << L" scan time of '"
                                                                   << name << L"'.");
    return Forward(
        m_pAntiMalware,
        L"GetAntiVirusLastScanTime: Failed to read last scan time of " + name + kAntiMalwareMissing,
        MethodFailed(L"GetAntiVirusLastScanTime", name),
        [&](CAMOesisV4Impl& m) { return m.GetAntiVirusLastScanTime(product, scanType, lastScan); });
}

int32_t COesisV4SDK::StartAntiVirusDefinitionsUpdate(OesisProductInfo product)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log,
                 L"StartAntiVirusDefinitionsUpdate: Updating anti virus definitions of '" << name << L"'.");
    return Forward(m_pAntiMalware,
                   L"StartAntiVirusDefinitionsUpdate: Failed to update anti virus definitions of " + name +
                       kAntiMalwareMissing,
                   MethodFailed(L"StartAntiVirusDefinitionsUpdate", name),
                   [&](CAMOesisV4Impl& m) { return m.StartAntiVirusDefinitionsUpdate(product); });
}

int32_t COesisV4SDK::EnableAntiVirusRTPStatus(OesisProductInfo product)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"EnableAntiVirusRTPStatus: Enabling real time protection of '" << name << L"'.");
    return Forward(m_pAntiMalware,
                   L"EnableAntiVirusRTPStatus: Failed to enable real time protection of " + name +
                       kAntiMalwareMissing,
                   MethodFailed(L"EnableAntiVirusRTPStatus", name),
                   [&](CAMOesisV4Impl& m) { return m.EnableAntiVirusRTPStatus(product); });
}

int32_t COesisV4SDK::IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"IsAntiVirusScanInProgress: Getting scan state of '" << name << L"'.");
    return Forward(m_pAntiMalware,
                   L"IsAntiVirusScanInProgress: Failed to read scan state of " + name + kAntiMalwareMissing,
                   MethodFailed(L"IsAntiVirusScanInProgress", name),
                   [&](CAMOesisV4Impl& m) { return m.IsAntiVirusScanInProgress(product, inProgress); });
}

int32_t COesisV4SDK::StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                                        bool clean)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log,
                 L"StartAntiVirusScan: Starting " << Widen(scanType) << L" scan  using '" << name << L"'.");
    return Forward(m_pAntiMalware,
                   L"StartAntiVirusScan: Failed to start scan using " + name + kAntiMalwareMissing,
                   MethodFailed(L"StartAntiVirusScan", name),
                   [&](CAMOesisV4Impl& m) { return m.StartAntiVirusScan(product, scanType, path, clean); });
}

int32_t COesisV4SDK::GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetFirewallStatus: Getting firewall status of '" << name << L"'.");
    return Forward(m_pFirewall,
                   L"GetFirewallStatus: Failed to read firewall status of " + name + kFirewallMissing,
                   MethodFailed(L"GetFirewallStatus", name),
                   [&](CFWOesisV4Impl& m) { return m.GetFirewallStatus(product, status); });
}

int32_t COesisV4SDK::SetFirewallStatus(OesisProductInfo product, bool enable)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log,
                 L"SetFirewallStatus: Setting firewall status of '" << name << L"' to " << enable << L".");
    return Forward(m_pFirewall,
                   L"SetFirewallStatus: Failed to set firewall status of " + name + kFirewallMissing,
                   MethodFailed(L"SetFirewallStatus", name),
                   [&](CFWOesisV4Impl& m) { return m.SetFirewallStatus(product, enable); });
}

int32_t COesisV4SDK::GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetPatchAgentState: Getting patch agent state of - " << name);
    return Forward(m_pPatchAgent,
                   L"GetPatchAgentState: Failed to get patch agent state of - " + name + kPatchAgentMissing,
                   L"GetPatchAgentState: Failed to get patch agent state of - '" + name + L"'. Error - ",
                   [&](CPMOesisV4Impl& m) { return m.GetPatchAgentState(product, state); });
}

int32_t COesisV4SDK::GetPatchAgentMissingPatches(OesisProductInfo product, OesisPatchAgentPatchesList& list)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetPatchAgentMissingPatches: Getting missing patches of - " << name);
    return Forward(
        m_pPatchAgent,
        L"GetPatchAgentMissingPatches: Failed to get missing patches of - " + name + kPatchAgentMissing,
        L"GetPatchAgentMissingPatches: Failed to get missing patches of - '" + name + L"'. Error - ",
        [&](CPMOesisV4Impl& m) { return m.GetPatchAgentMissingPatches(product, list); });
}

int32_t COesisV4SDK::SetPatchAgentState(OesisProductInfo product, bool enable)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"SetPatchAgentState: Setting patch agent state of - " << name);
    return Forward(m_pPatchAgent,
                   L"SetPatchAgentState: Failed to set patch agent state of - " + name + kPatchAgentMissing,
                   L"SetPatchAgentState: Failed to set patch agent state of - '" + name + L"'. Error - ",
                   [&](CPMOesisV4Impl& m) { return m.SetPatchAgentState(product, enable); });
}

int32_t COesisV4SDK::InstallPatchAgentMissingPatches(OesisProductInfo product,
                                                     OesisPatchAgentPatchesList patches)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"InstallPatchAgentMissingPatches: Installing missing patches of - " << name);
    return Forward(m_pPatchAgent,
                   L"InstallPatchAgentMissingPatches: Failed to install missing patches of - " + name +
                       kPatchAgentMissing,
                   L"InstallPatchAgentMissingPatches: Failed to install missing patches of - '" + name +
                       L"'. Error - ",
                   [&](CPMOesisV4Impl& m) { return m.InstallPatchAgentMissingPatches(product, patches); });
}

int32_t COesisV4SDK::GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetDiskEncryptionState: Getting disk encryption state of '" << name << L"'.");
    return Forward(m_pDiskEncryption,
                   L"GetDiskEncryptionState: Failed to read disk encryption state of " + name +
                       kDiskEncryptionMissing,
                   MethodFailed(L"GetDiskEncryptionState", name),
                   [&](CDEOesisV4Impl& m) { return m.GetDiskEncryptionState(product, state); });
}

int32_t COesisV4SDK::IsMachineVirtual(OesisVirtualMachineHostInfo& host)
{
    QS_LOG_DEBUG(s_log, L"IsMachineVirtual: Getting Is Machine Virtual.");
    return Forward(m_pVirtualMachine,
                   std::wstring(L"IsMachineVirtual: Failed to read Is Machine Virtual") +
                       kVirtualMachineMissing,
                   L"IsMachineVirtual: IsMachineVirtual method failed. Error - ",
                   [&](CVMOesisV4Impl& m) { return m.IsMachineVirtual(host); });
}

int32_t COesisV4SDK::GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list)
{
    const std::wstring name = Name(product);
    QS_LOG_DEBUG(s_log, L"GetVirtualMachineVMList: Getting virtual machines of '" << name << L"'.");
    const int32_t result = Forward(
        m_pVirtualMachine,
        L"GetVirtualMachineVMList: Failed to read virtual machines of " + name + kVirtualMachineMissing,
        MethodFailed(L"GetVirtualMachineVMList", name),
        [&](CVMOesisV4Impl& m) { return m.GetVirtualMachineVMList(product, list); });
    if (result < 0)
        return result;
    for (OesisVirtualMachineInfo& machine : list.m_virtualMachines) {
        machine.m_productName = product.m_productName;
        machine.m_productVersion = product.m_version;
        const int32_t state = m_pVirtualMachine->GetVirtualMachineState(product, machine);
        if (state < 0)
            QS_LOG_ERROR(s_log, L"GetVirtualMachineVMList: GetVirtualMachineState method failed for "
                                    << Widen(machine.m_name) << L". Error - " << state);
    }
    return result;
}

int32_t COesisV4SDK::ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                          bool synchronize)
{
    const std::wstring name = Widen(machine.m_name);
    const std::wstring change = name + L"' to " + Widen(action);
    QS_LOG_DEBUG(s_log, L"ManageVirtualMachine: Changing status of virtual machine '" << change << L".");
    return Forward(m_pVirtualMachine,
                   L"ManageVirtualMachine: Failed to change status of virtual machine '" + change +
                       kVirtualMachineMissing,
                   L"ManageVirtualMachine: Failed to change status of virtual machine '" + change +
                       L". Error - ",
                   [&](CVMOesisV4Impl& m) { return m.ManageVirtualMachine(machine, action, synchronize); });
}
