#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "OesisSDKWrapper/OesisV4/OesisV4SDK.h"
#include "common/Logging/Log.h"

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.OesisSDKWrapper");

// A reader-writer lock that lets a waiting writer in before new readers, so
// a set-up or teardown is not starved by a steady stream of operations.
class WriterFirstLock {
public:
    void lock_shared()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_writing && m_writersWaiting == 0; });
        ++m_readers;
    }
    void unlock_shared()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_readers == 0)
            m_changed.notify_all();
    }
    void lock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_writersWaiting;
        m_changed.wait(lock, [this] { return !m_writing && m_readers == 0; });
        --m_writersWaiting;
        m_writing = true;
    }
    void unlock()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writing = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_readers = 0;
    unsigned m_writersWaiting = 0;
    bool m_writing = false;
};

WriterFirstLock s_lock;
COesisSDKWrapper::Factory s_factory;

struct SharedGuard {
    SharedGuard() { s_lock.lock_shared(); }
    ~SharedGuard() { s_lock.unlock_shared(); }
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;
};

// The process's facade. Never destroyed: one still held when the process
// exits is left in place, not torn down after the modules it calls.
COesisSDKWrapperSPtr& Instance()
{
    static auto* instance = new COesisSDKWrapperSPtr();
    return *instance;
}

} // namespace

COesisSDKWrapperSPtr COesisSDKWrapper::GetInstance()
{
    {
        SharedGuard guard;
        if (Instance())
            return Instance();
    }
    std::lock_guard<WriterFirstLock> guard(s_lock);
    if (!Instance()) {
        try {
            Instance().reset(s_factory ? s_factory() : new COesisSDKWrapper());
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"GetInstance: Cannot create Oesis SDK Wrapper object - "
                                    << VELMAR_COMMON::Logging::Widen(e.what()));
            Instance().reset();
        }
    }
    return Instance();
}

void COesisSDKWrapper::FreeInstance()
{
    std::lock_guard<WriterFirstLock> guard(s_lock);
    COesisSDKWrapperSPtr released;
    released.swap(Instance());
    // The SDK object goes now, under the lock: a facade that a caller still
    // holds keeps none, and the one made next starts its own.
    if (released) {
        delete released->m_pOesisSDKBase;
        released->m_pOesisSDKBase = nullptr;
    }
    // The facade itself goes here, or with the last caller that holds it.
    released.reset();
}

COesisSDKWrapper::Factory COesisSDKWrapper::SetInstanceFactory(Factory factory)
{
    std::lock_guard<WriterFirstLock> guard(s_lock);
    Factory previous = std::move(s_factory);
    s_factory = std::move(factory);
    return previous;
}

COesisSDKWrapper::COesisSDKWrapper() : m_pOesisSDKBase(new COesisV4SDK()) {}

COesisSDKWrapper::COesisSDKWrapper(COesisSDKBase* implementation) : m_pOesisSDKBase(implementation) {}

COesisSDKWrapper::~COesisSDKWrapper()
{
    delete m_pOesisSDKBase;
    m_pOesisSDKBase = nullptr;
}

int32_t COesisSDKWrapper::Initialize(const OesisSettings& settings)
{
    std::lock_guard<WriterFirstLock> guard(s_lock);
    if (m_pOesisSDKBase == nullptr) {
        QS_LOG_ERROR(s_log, L"Initialize: Oesis Base SDK object is Null.");
        return -5;
    }
    if (m_pOesisSDKBase->IsLibraryInitialized()) {
        QS_LOG_DEBUG(s_log, L"Initialize: Oesis V4 SDK already initialized.");
        return 0;
    }
    QS_LOG_DEBUG(s_log, L"Initialize: Initializing Oesis V4 SDK");
    const int32_t result = m_pOesisSDKBase->Initialize(settings);
    if (result < 0)
        QS_LOG_ERROR(s_log, L"Initialize: Failed to initialize Oesis SDK. Return code: " << result);
    else
        QS_LOG_INFO(s_log, L"Initialize: Oesis V4 SDK initialized successfully.");
    return result;
}

int32_t COesisSDKWrapper::Deinitialize()
{
    std::lock_guard<WriterFirstLock> guard(s_lock);
    if (m_pOesisSDKBase == nullptr) {
        QS_LOG_ERROR(s_log, L"Deinitialize: Oesis Base SDK object is Null.");
        return -5;
    }
    QS_LOG_DEBUG(s_log, L"Deinitialize: Deinitializing OESIS SDK");
    const int32_t result = m_pOesisSDKBase->Deinitialize();
    if (result < 0)
        QS_LOG_ERROR(s_log, L"Deinitialize: Failed to deinitialize Oesis SDK. Return code: " << result);
    else
        QS_LOG_INFO(s_log, L"Deinitialize: Oesis SDK deinitialized successfully.");
    return result;
}

template <typename R, typename Call> R COesisSDKWrapper::Route(const wchar_t* operation, R failure, Call call)
{
    SharedGuard guard;
    const COesisSDKWrapper* instance = Instance().get();
    if (instance == nullptr) {
        QS_LOG_ERROR(s_log, operation << L": Oesis SDK object is Null.");
        return failure;
    }
    if (instance->m_pOesisSDKBase == nullptr) {
        QS_LOG_ERROR(s_log, operation << L": Oesis Base SDK object is Null.");
        return failure;
    }
    return call(*instance->m_pOesisSDKBase);
}

bool COesisSDKWrapper::GetSDKVersion(std::string& version)
{
    return Route(L"GetSDKVersion", false, [&](COesisSDKBase& sdk) { return sdk.GetSDKVersion(version); });
}

bool COesisSDKWrapper::GetResourceVersion(std::string& version)
{
    return Route(L"GetResourceVersion", false,
                 [&](COesisSDKBase& sdk) { return sdk.GetResourceVersion(version); });
}

int32_t COesisSDKWrapper::DetectProducts(int32_t category, std::vector<OesisProductInfo>& products)
{
    return Route(L"DetectProducts", -5,
                 [&](COesisSDKBase& sdk) { return sdk.DetectProducts(category, products); });
}

int32_t COesisSDKWrapper::GetRunningState(OesisProductInfo product, OesisAppStatus& status)
{
    return Route(L"GetRunningState", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetRunningState(product, status); });
}

int32_t COesisSDKWrapper::TerminateProcess(OesisProductInfo product)
{
    return Route(L"TerminateProcess", -5, [&](COesisSDKBase& sdk) { return sdk.TerminateProcess(product); });
}

int32_t COesisSDKWrapper::GetInstallationDirectories(OesisProductInfo product,
                                                     OesisAppInstallationDirectories& directories)
{
    return Route(L"GetInstallationDirectories", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetInstallationDirectories(product, directories); });
}

int32_t COesisSDKWrapper::GetOSInfo(OesisOSInfo& info)
{
    return Route(L"GetOSInfo", -5, [&](COesisSDKBase& sdk) { return sdk.GetOSInfo(info); });
}

int32_t COesisSDKWrapper::GetAntiVirusDefinitions(OesisProductInfo product, int32_t timeFrame,
                                                  OesisAVDefinitions& definitions)
{
    return Route(L"GetAntiVirusDefinitions", -5, [&](COesisSDKBase& sdk) {
        return sdk.GetAntiVirusDefinitions(product, timeFrame, definitions);
    });
}

int32_t COesisSDKWrapper::GetAntiVirusRTPStatus(OesisProductInfo product, OesisAVRTPStatus& status)
{
    return Route(L"GetAntiVirusRTPStatus", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetAntiVirusRTPStatus(product, status); });
}

int32_t COesisSDKWrapper::GetAntiVirusLastScanTime(OesisProductInfo product, std::string scanType,
                                                   OesisAVLastScanTime& lastScan)
{
    return Route(L"GetAntiVirusLastScanTime", -5, [&](COesisSDKBase& sdk) {
        return sdk.GetAntiVirusLastScanTime(product, scanType, lastScan);
    });
}

int32_t COesisSDKWrapper::StartAntiVirusDefinitionsUpdate(OesisProductInfo product)
{
    return Route(L"StartAntiVirusDefinitionsUpdate", -5,
                 [&](COesisSDKBase& sdk) { return sdk.StartAntiVirusDefinitionsUpdate(product); });
}

int32_t COesisSDKWrapper::EnableAntiVirusRTPStatus(OesisProductInfo product)
{
    return Route(L"EnableAntiVirusRTPStatus", -5,
                 [&](COesisSDKBase& sdk) { return sdk.EnableAntiVirusRTPStatus(product); });
}

int32_t COesisSDKWrapper::IsAntiVirusScanInProgress(OesisProductInfo product, bool& inProgress)
{
    return Route(L"IsAntiVirusScanInProgress", -5,
                 [&](COesisSDKBase& sdk) { return sdk.IsAntiVirusScanInProgress(product, inProgress); });
}

int32_t COesisSDKWrapper::StartAntiVirusScan(OesisProductInfo product, std::string scanType, std::string path,
                                             bool clean)
{
    return Route(L"StartAntiVirusScan", -5,
                 [&](COesisSDKBase& sdk) { return sdk.StartAntiVirusScan(product, scanType, path, clean); });
}

int32_t COesisSDKWrapper::GetFirewallStatus(OesisProductInfo product, OesisAppStatus& status)
{
    return Route(L"GetFirewallStatus", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetFirewallStatus(product, status); });
}

int32_t COesisSDKWrapper::SetFirewallStatus(OesisProductInfo product, bool enable)
{
    return Route(L"SetFirewallStatus", -5,
                 [&](COesisSDKBase& sdk) { return sdk.SetFirewallStatus(product, enable); });
}

int32_t COesisSDKWrapper::GetPatchAgentState(OesisProductInfo product, OesisAppStatus& state)
{
    return Route(L"GetPatchAgentState", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetPatchAgentState(product, state); });
}

int32_t COesisSDKWrapper::GetPatchAgentMissingPatches(OesisProductInfo product,
                                                      OesisPatchAgentPatchesList& list)
{
    return Route(L"GetPatchAgentMissingPatches", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetPatchAgentMissingPatches(product, list); });
}

int32_t COesisSDKWrapper::SetPatchAgentState(OesisProductInfo product, bool enable)
{
    return Route(L"SetPatchAgentState", -5,
                 [&](COesisSDKBase& sdk) { return sdk.SetPatchAgentState(product, enable); });
}

int32_t COesisSDKWrapper::InstallPatchAgentMissingPatches(OesisProductInfo product,
                                                          OesisPatchAgentPatchesList patches)
{
    return Route(L"InstallPatchAgentMissingPatches", -5,
                 [&](COesisSDKBase& sdk) { return sdk.InstallPatchAgentMissingPatches(product, patches); });
}

int32_t COesisSDKWrapper::GetDiskEncryptionState(OesisProductInfo product, OesisDiskEncryptionState& state)
{
    return Route(L"GetDiskEncryptionState", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetDiskEncryptionState(product, state); });
}

int32_t COesisSDKWrapper::IsMachineVirtual(OesisVirtualMachineHostInfo& host)
{
    return Route(L"IsMachineVirtual", -5, [&](COesisSDKBase& sdk) { return sdk.IsMachineVirtual(host); });
}

int32_t COesisSDKWrapper::GetVirtualMachineVMList(OesisProductInfo product, OesisVirtualMachineList& list)
{
    return Route(L"GetVirtualMachineVMList", -5,
                 [&](COesisSDKBase& sdk) { return sdk.GetVirtualMachineVMList(product, list); });
}

int32_t COesisSDKWrapper::ManageVirtualMachine(OesisVirtualMachineInfo machine, std::string action,
                                               bool synchronize)
{
    return Route(L"ManageVirtualMachine", -5,
                 [&](COesisSDKBase& sdk) { return sdk.ManageVirtualMachine(machine, action, synchronize); });
}
