#include "SentrelBackendServer/ZuvURIRemediate/PMRemediationHandlerImpl.h"

#include <chrono>
#include <exception>
#include <sstream>

#include <pthread.h>
#include <unistd.h>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/ZuvURIRemediate/ProductLookup.h"
#include "SentrelBackendServer/ZuvURIRemediate/ThreadParams.h"
#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr int kPatchManagement = 12;
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80000003u);
constexpr int32_t kFail = static_cast<int32_t>(0x80000008u);
constexpr int kStartWaitMs = 5000;
constexpr std::chrono::seconds kPause(2);
constexpr std::chrono::milliseconds kJoinWait(200);
constexpr std::chrono::milliseconds kJoinSlice(10);
constexpr TextId PM_CHECK_TEXT = static_cast<TextId>(479);
constexpr TextId PM_INSTALL_FAILED_TEXT = static_cast<TextId>(659);
constexpr TextId PM_INSTALL_FINISHED_TEXT = static_cast<TextId>(660);
const wchar_t* const kRebootText =
    L"To complete installation of Missing Patches, reboot is required. Please restart your computer. \n";

const VELMAR_COMMON::Logger& WorkerLogger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate");
    return s_log;
}

std::string WorkerContext()
{
    std::ostringstream text;
    text << "InstallMissingPatchesThreadProcV4 " << getpid() << ":" << std::hex
         << static_cast<unsigned long>(pthread_self());
    return text.str();
}

} // namespace

std::atomic<bool> CPatchMgmtRemediationHandlerImpl::s_notifyUser{true};

const VELMAR_COMMON::Logger& CPatchMgmtRemediationHandlerImpl::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate.PatchMgmtRemediationHandlerImpl");
    return s_log;
}

CPatchMgmtRemediationHandlerImpl::~CPatchMgmtRemediationHandlerImpl()
{
    if (m_worker.joinable()) {
        m_worker.interrupt();
        m_worker.join();
    }
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    m_params.reset();
}

OesisProductInfo CPatchMgmtRemediationHandlerImpl::GetProductInfoV4(const std::wstring& productName,
                                                                    int category)
{
    return LookUpDetectedProduct(logger(), productName, category);
}

HRESULT CPatchMgmtRemediationHandlerImpl::InstallMissingPatchesV4(
    const std::string& productName, const int32_t& searchCriteria,
    const OesisPatchAgentPatchesList& missingPatches, const int32_t& patchCount, BOOL notify,
    IZuvURIRemediationCallBack* callback)
{
    VELMAR_COMMON::LogLvlUtil quiet(logger(), notify);
    if (callback == nullptr)
        QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: Invalid Argument. Callback interface is NULL ");
    s_notifyUser.store(notify != 0);
    if (searchCriteria < 0 || searchCriteria > 2) {
        QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: Invalid Search Criteria " << searchCriteria);
        return kInvalidArgument;
    }
    if (productName.empty()) {
        QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: Empty Product Name");
        return kInvalidArgument;
    }
    if (patchCount < 1) {
        QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: Empty missing updates list");
        return kInvalidArgument;
    }
    const std::wstring name = StringUtils::convertStringToWideString(productName);
    QS_LOG_DEBUG(logger(), L"InstallMissingPatchesV4: Product Name - "
                               << name << L" Search Criteria - "
                               << GetSearchCriteriaAsString(searchCriteria));

    if (m_guard.exchange(true)) {
        QS_LOG_INFO(logger(), L"InstallMissingPatchesV4: Install of missing patches is already in progress "
                              L"(update event already exists).");
        return 0;
    }
    bool workerStarted = false;
    try {
        // The earlier worker has released the guard: it is ending, if not gone.
        if (m_worker.joinable())
            m_worker.join();
        std::shared_ptr<CThreadParams> params;
        try {
            params = std::make_shared<CThreadParams>(name, searchCriteria, missingPatches, callback,
                                                     logger().Level());
        } catch (const std::bad_alloc&) {
            QS_LOG_ERROR(logger(), L"InstallMissingPatchesV4: Cannot allocate memory for install missing "
                                   L"patches thread parameters");
            m_guard.store(false);
            return kFail;
        }
        {
            std::lock_guard<std::mutex> lock(m_paramsMutex);
            m_params = params;
        }
        m_workerDone.store(false);
        m_worker = boost::thread([this] { RunWorker(); });
        workerStarted = true;
        QS_LOG_INFO(logger(),
                    L"InstallMissingPatchesV4: Install Missing Patches thread created successfully.");

        if (params->WaitForEvent(kStartWaitMs)) {
            QS_LOG_INFO(logger(), L"InstallMissingPatchesV4: Install Missing Patches Thread started");
            GetClock().Sleep(kPause);
        } else {
            QS_LOG_ERROR(
                logger(),
                L"InstallMissingPatchesV4: Waiting for install missing patches thread to start failed.");
        }
        if (!m_worker.joinable())
            return kFail;
        // The timed join, in slices of the process clock's sleep.
        for (std::chrono::milliseconds waited(0); !m_workerDone.load() && waited < kJoinWait;
             waited += kJoinSlice)
            GetClock().Sleep(kJoinSlice);
        if (m_workerDone.load()) {
            m_worker.join();
            QS_LOG_INFO(logger(), L"InstallMissingPatchesV4: Install Missing Patches Thread Finished");
            return m_result.load();
        }
        QS_LOG_INFO(logger(), L"InstallMissingPatchesV4: Install Missing Patches Thread is still running");
        return 0;
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(logger(),
                    L"InstallMissingPatchesV4: Caught install missing patches interrupted exception");
    } catch (const std::exception& e) {
        QS_LOG_WARN(logger(), L"InstallMissingPatchesV4: Caught exception - " << Widen(e.what()));
    }
    if (!workerStarted) {
        std::lock_guard<std::mutex> lock(m_paramsMutex);
        m_params.reset();
        m_guard.store(false);
    }
    return kFail;
}

void CPatchMgmtRemediationHandlerImpl::RunWorker()
{
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::PushContext(WorkerContext());
    std::shared_ptr<CThreadParams> params;
    {
        std::lock_guard<std::mutex> lock(m_paramsMutex);
        params = m_params;
    }
    const std::wstring header = CTextStore::GetTextFromResource(PM_CHECK_TEXT);
    const std::wstring name = params ? params->GetProductName() : std::wstring();
    std::wstring progress;
    IZuvURIRemediationCallBack* callback = nullptr;
    int32_t result = -1;
    try {
        result = InstallMissingPatchesThreadProcV4(params.get(), progress, callback);
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(WorkerLogger(), L"InstallMissingPatchesThreadProcV4: Thread interrupted.");
        result = -1;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(WorkerLogger(), L"InstallMissingPatchesThreadProcV4: exception - " << Widen(e.what()));
        result = -1;
    } catch (...) {
        QS_LOG_ERROR(WorkerLogger(), L"InstallMissingPatchesThreadProcV4: unknown exception");
        result = -1;
    }
    try {
        if (!progress.empty())
            SendMissingPatchesInstallProgressMsg(callback, header, progress, s_notifyUser.load() ? 1 : 0);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(WorkerLogger(), L"InstallMissingPatchesThreadProcV4: exception - " << Widen(e.what()));
    }
    // Before the guard goes: a new request may start the moment it is free.
    m_result.store(result);
    params.reset();
    {
        std::lock_guard<std::mutex> lock(m_paramsMutex);
        m_params.reset();
    }
    m_workerDone.store(true);
    m_guard.store(false);
    QS_LOG_INFO(WorkerLogger(),
                L"InstallMissingPatchesThreadProcV4: Exiting Install Missing Patches Thread for " << name);
    VELMAR_COMMON::Logging::ClearContext();
}

int32_t CPatchMgmtRemediationHandlerImpl::InstallMissingPatchesThreadProcV4(
    CThreadParams* params, std::wstring& progress, IZuvURIRemediationCallBack*& callback)
{
    const VELMAR_COMMON::Logger& log = WorkerLogger();
    if (params == nullptr) {
        QS_LOG_ERROR(log, L"InstallMissingPatchesThreadProcV4: Invalid Argument - NULL Thread Param");
        return -3;
    }
    const std::wstring name = params->GetProductName();
    const int32_t criteria = params->GetSearchCriteria();
    OesisPatchAgentPatchesList patches;
    params->GetMissingPatchesListV4(patches);
    callback = params->GetRemediateCallBack();
    const std::wstring criteriaText = GetSearchCriteriaAsString(criteria);
    log.SetLevel(params->GetLogLevel());

    const OesisProductInfo product = GetProductInfoV4(name, kPatchManagement);
    if (product.m_signature == -1) {
        QS_LOG_ERROR(log, L"InstallMissingPatchesThreadProcV4: Cannot find product with name - " << name);
        return kInvalidArgument;
    }
    if (patches.m_patches.empty()) {
        QS_LOG_ERROR(log, L"InstallMissingPatchesThreadProcV4: Missing Patches List is empty");
        return 0;
    }
    QS_LOG_DEBUG(log, L"InstallMissingPatchesThreadProcV4: Number of missing patches - "
                          << patches.m_patches.size() << L" " << Widen(patches.ToString()));
    QS_LOG_INFO(log, L"InstallMissingPatchesThreadProcV4: Notifying main thread ");
    params->SetEvent();
    QS_LOG_INFO(log, L"InstallMissingPatchesThreadProcV4: Starting Detection of Missing Patches...");

    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(log, L"InstallMissingPatchesThreadProcV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    const int32_t r = sdk->InstallPatchAgentMissingPatches(product, patches);
    if (r < 0) {
        QS_LOG_ERROR(log, L"InstallMissingPatchesThreadProcV4: Failed to install missing patches  "
                              << name << L" application. Error - " << r);
        progress = CTextStore::GetFormattedTextFromResource(PM_INSTALL_FAILED_TEXT, criteriaText.c_str(),
                                                            name.c_str());
        return r;
    }
    QS_LOG_INFO(log, L"InstallMissingPatchesThreadProcV4: Finished installation of missing patches.");
    progress = CTextStore::GetFormattedTextFromResource(PM_INSTALL_FINISHED_TEXT, criteriaText.c_str(),
                                                        name.c_str());
    if (r == 3)
        progress += kRebootText;
    SendMissingPatchesInstallationResult(callback, true);
    return r;
}

bool CPatchMgmtRemediationHandlerImpl::SendMissingPatchesInstallProgressMsg(
    IZuvURIRemediationCallBack* callback, std::wstring header, std::wstring message, BOOL notify)
{
    if (!notify) {
        QS_LOG_ERROR(logger(),
                     L"SendMissingPatchesInstallProgressMsg: Not sending message as notify user flag "
                     L"is false ");
        return true;
    }
    if (header.empty()) {
        QS_LOG_ERROR(logger(), L"SendMissingPatchesInstallProgressMsg: empty header text ");
        return false;
    }
    if (message.empty()) {
        QS_LOG_ERROR(logger(), L"SendMissingPatchesInstallProgressMsg: empty message ");
        return false;
    }
    if (callback == nullptr) {
        QS_LOG_DEBUG(logger(),
                     L"SendMissingPatchesInstallProgressMsg: Cannot send missing patches installation "
                     L"message to callback method, Null Pointer. Message - "
                         << message);
        return false;
    }
    const bool sent = callback->SetRemediationProgressStatusMsg(header, message);
    if (sent) {
        QS_LOG_DEBUG(logger(), L"SendMissingPatchesInstallProgressMsg: Sent missing patches installation "
                               L"message. Message - "
                                   << message);
    } else {
        QS_LOG_ERROR(logger(), L"SendMissingPatchesInstallProgressMsg: Failed to send missing patches "
                               L"installation message to callback method. Message - "
                                   << message);
    }
    return sent;
}

bool CPatchMgmtRemediationHandlerImpl::SendMissingPatchesInstallationResult(
    IZuvURIRemediationCallBack* callback, bool installed)
{
    if (callback == nullptr) {
        QS_LOG_DEBUG(logger(),
                     L"SendMissingPatchesInstallationResult: Cannot send missing patches installation "
                     L"result to callback method, Null Pointer. Result - "
                         << installed);
        return false;
    }
    const bool sent = callback->SetMissingPatchesInstallationResult(installed);
    if (sent) {
        QS_LOG_DEBUG(logger(),
                     L"SendMissingPatchesInstallationResult: Sent missing patches installation result - "
                         << installed);
    } else {
        QS_LOG_ERROR(logger(), L"SendMissingPatchesInstallationResult: Failed to send missing patches "
                               L"installation result to callback method. Result - "
                                   << installed);
    }
    return sent;
}
