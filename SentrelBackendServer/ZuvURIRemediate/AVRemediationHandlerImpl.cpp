/*
 * Starts antivirus definition updates and full scans on worker threads, so that a caller waits
 * seconds rather than the hours a scan can take. Updates and scans each have a Channel with its
 * own guard, worker, parameters and result, so one of each may run at the same time but not two of
 * a kind. A request checks the product, and RunRequest then takes the guard, starts RunWorker and
 * waits briefly for an early result. RunWorker runs the thread procedure, stores its result and
 * frees the guard last. SetRTPStatusV4 needs no worker and runs in the caller's thread.
 */
#include "SentrelBackendServer/ZuvURIRemediate/AVRemediationHandlerImpl.h"

#include <chrono>
#include <exception>
#include <sstream>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/ZuvURIRemediate/ThreadParams.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::LogLvlUtil;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr int kAntiVirus = 5;
// As signed 32-bit numbers this code and the next are negative, so they fit the rule used
// throughout that a result below zero is an error.
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80000003u);
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80000001u);
constexpr int kStartWaitMs = 5000;
constexpr std::chrono::seconds kPause(2);
constexpr boost::chrono::milliseconds kJoinWait(200);
constexpr std::chrono::seconds kScanPoll(120);
constexpr std::chrono::seconds kUnwatchedScan(3600);
// With a pause of 120 seconds before each reading, 75 readings limit the wait to 75 x 120 = 9000
// seconds, two and a half hours.
constexpr int kMaxScanTimeReadings = 75;
const char* const kFullScan = "full";

} // namespace

// What a request logs, by kind.
struct CAVRemediationHandlerImpl::RequestTexts {
    // Prefix of each line that RunRequest logs. For a product X the busy line of an update reads
    // "VirusDefinitionFileUpdateV4: Update of X in progress (update event already exists)."
    const wchar_t* op;
    const wchar_t* busy; // followed by the name
    const wchar_t* busyEnd;
    const wchar_t* noParams;
    const wchar_t* created;
    const wchar_t* started;
    const wchar_t* notStarted;
    const wchar_t* finished;
    const wchar_t* running;
    const wchar_t* interrupted;
};

namespace {

// The texts are matched to the fields by position, so a field added to or moved in RequestTexts
// needs the same change here and in kScanTexts.
const CAVRemediationHandlerImpl::RequestTexts kUpdateTexts{
    L"VirusDefinitionFileUpdateV4",
    L": Update of ",
    L" in progress (update event already exists).",
    L": Cannot allocate memory for update thread parameters",
    L": Update Thread created successfully.",
    L": Update Thread started",
    L": Waiting for Update thread to start failed.",
    L": Update Thread Finished",
    L": Update Thread is still running",
    L": Caught thread interrupted exception"};

const CAVRemediationHandlerImpl::RequestTexts kScanTexts{
    L"FullSystemScanV4",
    L": Scan of ",
    L" application already in progress.",
    L": Cannot allocate memory for scan thread parameters",
    L": Scan thread created successfully.",
    L": Scan Thread started",
    L": Waiting for scan thread to start failed.",
    L": Scan Thread Finished",
    L": Scan Thread is still running",
    L": Caught scan interrupted exception"};

std::string WorkerContext(const char* prefix)
{
    std::ostringstream text;
    // std::hex affects just what follows it: process 412 with thread value 0x1f00 gives "UpdateTh
    // 412:1f00".
    text << prefix << getpid() << ":" << std::hex << static_cast<unsigned long>(pthread_self());
    return text.str();
}

std::wstring Describe(const OesisProductInfo& product)
{
    return L"Name: " + Widen(product.m_productName) + L", Signature: " +
           std::to_wstring(product.m_signature) + L", Version: " + Widen(product.m_version);
}

} // namespace

const VELMAR_COMMON::Logger& CAVRemediationHandlerImpl::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURIRemediate.AVRemediationHandlerImpl");
    return s_log;
}

CAVRemediationHandlerImpl::~CAVRemediationHandlerImpl()
{
    // The workers use this object and its channels, so they must have ended before the members go
    // away. The interrupt comes first because a scan worker may be in a sleep of minutes, which
    // join alone would wait out. A worker inside an SDK call is still waited for.
    for (Channel* channel : {&m_update, &m_scan}) {
        if (channel->worker.joinable()) {
            channel->worker.interrupt();
            channel->worker.join();
        }
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->params.reset();
    }
}

// Finds an installed product by name, ignoring case, and returns the first match. A missing SDK, a
// failed detection and an unknown name all end in a default OesisProductInfo; callers recognise
// this by a signature of -1 and cannot tell the three apart.
OesisProductInfo CAVRemediationHandlerImpl::GetProductInfoV4(const std::wstring& productName, int category)
{
    QS_LOG_INFO(logger(), L"GetProductInfoV4: Product Name - " << productName << L" Category - " << category);
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(), L"GetProductInfoV4: Failed to get OesisSDKWrapper Object.");
    } else {
        std::vector<OesisProductInfo> products;
        const int32_t result = sdk->DetectProducts(category, products);
        if (result < 0) {
            QS_LOG_ERROR(logger(), L"GetProductInfoV4: Cannot detect installed Applications of category "
                                       << category << L". Error - " << result);
        } else {
            QS_LOG_DEBUG(logger(), L"GetProductInfoV4: Detected " << products.size() << L" applications");
            for (const OesisProductInfo& product : products) {
                if (StringUtils::caseIgnoreCmpW(StringUtils::convertStringToWideString(product.m_productName),
                                                productName)) {
                    QS_LOG_DEBUG(logger(), L"GetProductInfoV4: Found " << Describe(product));
                    return product;
                }
            }
        }
    }
    QS_LOG_ERROR(logger(), L"GetProductInfoV4: Cannot find Application - Name: "
                               << productName << L", Category: " << category);
    return OesisProductInfo();
}

// Returns -3 for an empty name, 0x80000003 for a product that is not installed and -1 when no
// worker could be run. 0 can mean that the update is under way, not that it has finished. If the
// worker ends in time, its own result is returned, which may be positive, such as 5003.
int32_t CAVRemediationHandlerImpl::VirusDefinitionFileUpdateV4(std::string productName, BOOL notify)
{
    LogLvlUtil quiet(logger(), notify);
    const std::wstring name = StringUtils::convertStringToWideString(productName);
    if (name.empty()) {
        QS_LOG_ERROR(logger(), L"VirusDefinitionFileUpdateV4: Invalid argument");
        return -3;
    }
    const OesisProductInfo product = GetProductInfoV4(name, kAntiVirus);
    if (product.m_signature == -1)
        return kInvalidArgument;
    QS_LOG_DEBUG(logger(), L"VirusDefinitionFileUpdateV4: " << Describe(product));
    return RunRequest(m_update, name, &CAVRemediationHandlerImpl::VirsuDefFileUpdateThreadProcV4,
                      kUpdateTexts);
}

int32_t CAVRemediationHandlerImpl::FullSystemScanV4(std::string productName, BOOL notify)
{
    LogLvlUtil quiet(logger(), notify);
    const std::wstring name = StringUtils::convertStringToWideString(productName);
    if (name.empty()) {
        QS_LOG_ERROR(logger(), L"FullSystemScanV4: Invalid argument");
        return -3;
    }
    const OesisProductInfo product = GetProductInfoV4(name, kAntiVirus);
    if (product.m_signature == -1) {
        QS_LOG_ERROR(logger(), L"FullSystemScanV4: Product not found - " << name);
        return kInvalidArgument;
    }
    bool answered = false;
    // A scan that the product already reports as running fulfils the request, so no worker is
    // started. The guard in RunRequest knows just the scans started through this object, while
    // this query can also see others. If the query gets no answer it yields false, and the scan is
    // requested.
    if (IsFullSystemScanInProgressV4(product, name, answered))
        return 0;
    return RunRequest(m_scan, name, &CAVRemediationHandlerImpl::FullSystemScanThreadProcV4, kScanTexts);
}

// Common path for both kinds of request; channel and body decide what runs, and texts affects the
// log alone. From the moment the guard is taken, every way out must either free it or leave a
// worker behind that will, or all later requests on this channel would be answered as busy.
int32_t CAVRemediationHandlerImpl::RunRequest(Channel& channel, const std::wstring& name, WorkerBody body,
                                              const RequestTexts& texts)
{
    // exchange sets the flag and returns its old value in one step, so of two requests arriving
    // together just one goes on. The other returns 0, as the work it asks for is already in
    // progress.
    if (channel.guard.exchange(true)) {
        QS_LOG_INFO(logger(), texts.op << texts.busy << name << texts.busyEnd);
        return 0;
    }
    bool workerStarted = false;
    try {
        // The earlier worker has released the guard: it is ending, if not gone.
        if (channel.worker.joinable())
            channel.worker.join();
        std::shared_ptr<CThreadParams> params;
        try {
            // The worker gets the current log level along with the name, because it can run on
            // long after this request has returned.
            params = std::make_shared<CThreadParams>(name, logger().Level());
        } catch (const std::bad_alloc&) {
            QS_LOG_ERROR(logger(), texts.op << texts.noParams);
            channel.guard.store(false);
            return -1;
        }
        {
            // Set before the thread is created, since RunWorker picks its parameters up from the
            // channel.
            std::lock_guard<std::mutex> lock(channel.mutex);
            channel.params = params;
        }
        // The thread holds this and channel by pointer and reference, not as copies, which is why
        // the destructor has to join it.
        channel.worker = boost::thread([this, &channel, body] { RunWorker(channel, body); });
        workerStarted = true;
        QS_LOG_INFO(logger(), texts.op << texts.created);

        // The body sets the event once it has found the product again. The pause that follows
        // gives the SDK call time to fail, so that an early error can still reach the caller.
        if (params->WaitForEvent(kStartWaitMs)) {
            QS_LOG_INFO(logger(), texts.op << texts.started);
            GetClock().Sleep(kPause);
        } else {
            QS_LOG_ERROR(logger(), texts.op << texts.notStarted);
        }
        // If the body returns -5 within the pause or the 200 ms here, the caller gets -5. If it is
        // still running, the caller gets 0 and the later result appears in the log alone. A body
        // that fails before setting the event is also caught here, after the event wait has run
        // out.
        if (channel.worker.try_join_for(kJoinWait)) {
            QS_LOG_INFO(logger(), texts.op << texts.finished);
            return channel.result.load();
        }
        QS_LOG_INFO(logger(), texts.op << texts.running);
        return 0;
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(logger(), texts.op << texts.interrupted);
    } catch (const std::exception& e) {
        QS_LOG_WARN(logger(), texts.op << L": Caught exception - " << Widen(e.what()));
    }
    // Frees the guard just when no thread was created, for example when joining the earlier worker
    // was interrupted. Once a worker runs, the guard belongs to it; freeing it here would let a
    // second worker start beside the first.
    if (!workerStarted) {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.params.reset();
        channel.guard.store(false);
    }
    return -1;
}

// Outermost function of each worker thread. It turns every exception into the result -1, because
// one that escaped would skip the release of the guard below and leave the channel busy.
void CAVRemediationHandlerImpl::RunWorker(Channel& channel, WorkerBody body)
{
    // The channel's address tells the kind of work, which here affects just the log context and
    // texts.
    const bool update = &channel == &m_update;
    VELMAR_COMMON::Logging::ClearContext();
    VELMAR_COMMON::Logging::PushContext(WorkerContext(update ? "UpdateTh " : "ScanTh "));
    std::shared_ptr<CThreadParams> params;
    {
        // The copy keeps the parameters alive for the whole run. The lock covers the copying
        // alone, so it is not held during a scan that may take hours.
        std::lock_guard<std::mutex> lock(channel.mutex);
        params = channel.params;
    }
    const std::wstring name = params ? params->GetProductName() : std::wstring();
    int32_t result = -1;
    try {
        result = (this->*body)(params.get());
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(logger(), (update ? L"VirsuDefFileUpdateThreadProcV4: Thread interrupted"
                                      : L"FullSystemScanThreadProc: Thread interrupted."));
        result = -1;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(logger(), (update ? L"VirsuDefFileUpdateThreadProcV4" : L"FullSystemScanThreadProcV4")
                                   << L": exception - " << Widen(e.what()));
        result = -1;
    } catch (...) {
        QS_LOG_ERROR(logger(), (update ? L"VirsuDefFileUpdateThreadProcV4" : L"FullSystemScanThreadProcV4")
                                   << L": unknown exception");
        result = -1;
    }
    // Before the guard goes: a new request may start the moment it is free.
    params.reset();
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.params.reset();
    }
    // The result is stored before the guard is freed; in the other order, a new worker could
    // already have written its own result and this one would overwrite it.
    channel.result.store(result);
    channel.guard.store(false);
    if (!update)
        QS_LOG_INFO(logger(), L"FullSystemScanThreadProc: Exiting Full System Scan Thread for " << name);
    VELMAR_COMMON::Logging::ClearContext();
}

// Starts the update and returns the SDK's answer without waiting for the update to end. The
// product is looked up again because the parameters carry its name and not the product record.
int32_t CAVRemediationHandlerImpl::VirsuDefFileUpdateThreadProcV4(CThreadParams* params)
{
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(), L"VirsuDefFileUpdateThreadProcV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    if (params == nullptr) {
        QS_LOG_ERROR(logger(), L"VirsuDefFileUpdateThreadProcV4: Invalid Argument ");
        return -3;
    }
    const std::wstring name = params->GetProductName();
    logger().SetLevel(params->GetLogLevel());
    const OesisProductInfo product = GetProductInfoV4(name, kAntiVirus);
    if (product.m_signature == -1) {
        QS_LOG_ERROR(logger(), L"VirsuDefFileUpdateThreadProcV4: Cannot find product with name - " << name);
        return -1;
    }
    // Set before the SDK call, so the requester's wait does not depend on how long that call
    // takes.
    params->SetEvent();
    QS_LOG_DEBUG(logger(), L"VirsuDefFileUpdateThreadProcV4: " << Describe(product));

    const int32_t r = sdk->StartAntiVirusDefinitionsUpdate(product);
    if (r < 0) {
        QS_LOG_ERROR(logger(), L"VirsuDefFileUpdateThreadProcV4: Cannot initiate update of  "
                                   << name << L" application. Error - " << r);
        return r;
    }
    QS_LOG_DEBUG(logger(), L"VirsuDefFileUpdateThreadProcV4: StartAntiVirusDefinitionsUpdate returned " << r);
    const std::wstring head = L"VirsuDefFileUpdateThreadProcV4: Update of " + name;
    // Selects a log line and nothing else: r is not negative here, and each value, known or not,
    // is returned unchanged as no error.
    switch (r) {
    case 0:
        QS_LOG_INFO(logger(), head << L" application initiated Successfuly");
        break;
    case 4:
        QS_LOG_INFO(logger(), head << L" application is already in progress");
        break;
    case 5000:
        QS_LOG_INFO(logger(), head << L" application initiated Successfuly but "
                                   << L"product's user interface may not reflect any change.");
        break;
    case 5003:
        QS_LOG_INFO(logger(), head << L" application initiated Successfuly but "
                                   << L"the product may not be able to perform the operation without some "
                                      L"interaction from the user in the product UI.");
        break;
    case 5004:
        QS_LOG_INFO(logger(),
                    head << L" application initiated Successfuly and "
                         << L"product may open a user interface in order to perform the operation.");
        break;
    default:
        QS_LOG_ERROR(logger(), L"VirsuDefFileUpdateThreadProcV4: Unknown Update result for "
                                   << name << L" application.");
        break;
    }
    return r;
}

int32_t CAVRemediationHandlerImpl::SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable)
{
    LogLvlUtil quiet(logger(), notify);
    const std::wstring name = StringUtils::convertStringToWideString(productName);
    // Switching protection off is refused before the product is even looked up, so the caller gets
    // 0x80000001 whether or not the product is installed.
    if (!enable) {
        QS_LOG_ERROR(logger(), L"SetRTPStatusV4: OESIS V4 SDK does not support disabling RTP Status.");
        return kNotImplemented;
    }
    const OesisProductInfo product = GetProductInfoV4(name, kAntiVirus);
    if (product.m_signature == -1)
        return kInvalidArgument;
    QS_LOG_DEBUG(logger(), L"SetRTPStatusV4: " << Describe(product));
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(), L"SetRTPStatusV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    const int32_t r = sdk->EnableAntiVirusRTPStatus(product);
    if (r < 0) {
        QS_LOG_ERROR(logger(), L"SetRTPStatusV4: Cannot enable real time protection status of "
                                   << name << L" application. Error - " << r);
    } else {
        QS_LOG_INFO(logger(),
                    L"SetRTPStatusV4: Enabled real time protection status of " << name << L" application");
    }
    return r;
}

// A return of false has two meanings, and answered tells them apart: after a failed query it is
// false, and after a successful one it is true and the return value is the product's own reply.
// Without an SDK object answered is left as the caller set it.
bool CAVRemediationHandlerImpl::IsFullSystemScanInProgressV4(const OesisProductInfo& product,
                                                             const std::wstring&, bool& answered)
{
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(), L"IsFullSystemScanInProgressV4: Failed to get OesisSDKWrapper Object.");
        return false;
    }
    QS_LOG_DEBUG(logger(), L"IsFullSystemScanInProgressV4: " << Describe(product));
    bool inProgress = false;
    const int32_t result = sdk->IsAntiVirusScanInProgress(product, inProgress);
    const std::wstring name = Widen(product.m_productName);
    if (result < 0) {
        answered = false;
        QS_LOG_ERROR(logger(), L"IsFullSystemScanInProgressV4: Cannot determine if Full System Scan by "
                                   << name << L" application is in progress. Error - " << result);
        return false;
    }
    answered = true;
    QS_LOG_INFO(logger(),
                L"IsFullSystemScanInProgressV4: Full System Scan by "
                    << name << (inProgress ? L" application in progress" : L" application not in progress"));
    return inProgress;
}

// Starts a full scan and stays with it as long as the product allows. It tries three ways in
// order: polling the progress query, watching the time of the last scan, or, when neither query
// works, starting the scan and sleeping for an hour. The guard stays taken throughout, so repeated
// requests do not start further scans.
int32_t CAVRemediationHandlerImpl::FullSystemScanThreadProcV4(CThreadParams* params)
{
    OesisAVLastScanTime lastScan;
    if (params == nullptr) {
        QS_LOG_ERROR(logger(), L"FullSystemScanThreadProcV4: Invalid Argument ");
        return -3;
    }
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(), L"ScanThreadProcV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    const std::wstring name = params->GetProductName();
    logger().SetLevel(params->GetLogLevel());
    const OesisProductInfo product = GetProductInfoV4(name, kAntiVirus);
    if (product.m_signature == -1) {
        QS_LOG_ERROR(logger(), L"FullSystemScanThreadProcV4: Cannot find product with name - " << name);
        return -1;
    }
    QS_LOG_INFO(logger(), L"FullSystemScanThreadProcV4: Notifying main thread ");
    params->SetEvent();
    QS_LOG_DEBUG(logger(), L"FullSystemScanThreadProcV4: " << Describe(product));

    bool inProgress = false;
    // Serves as a test of whether the product supports the query. Just the result code counts, and
    // the value of inProgress is not used.
    if (sdk->IsAntiVirusScanInProgress(product, inProgress) >= 0) {
        QS_LOG_DEBUG(logger(), L"FullSystemScanThreadProcV4: "
                                   << name << L" application implements the scan progress query");
        return StartFullSystemScanUsingScanProgressV4(product);
    }
    const int32_t read = sdk->GetAntiVirusLastScanTime(product, kFullScan, lastScan);
    if (read >= 0) {
        // This time is the baseline that later readings are compared with. Without a valid one the
        // end of the scan could not be recognised, so no scan is started.
        if (lastScan.m_scanTime == -1) {
            QS_LOG_ERROR(logger(), L"FullSystemScanThreadProcV4: GetLastFullSystemScanTime by "
                                       << name << L" application returned invalid time.");
            return -1;
        }
        return StartFullSystemScanUsingLastScanTimeV4(product, static_cast<long>(lastScan.m_scanTime));
    }
    QS_LOG_ERROR(logger(), L"FullSystemScanThreadProcV4: " << Describe(product)
                                                           << L" GetAntiVirusLastScanTime error - " << read);
    QS_LOG_DEBUG(logger(), L"FullSystemScanThreadProcV4: Launching full system scan by " << name);
    const int32_t r = sdk->StartAntiVirusScan(product, kFullScan, "", false);
    if (r < 0) {
        QS_LOG_ERROR(logger(), L"ScanThreadProcV4: Cannot initiate full system scan by "
                                   << name << L" application. Error - " << r);
        return r;
    }
    QS_LOG_INFO(logger(),
                L"ScanThreadProcV4: Full System Scan " << name << L" application initiated Successfuly");
    QS_LOG_INFO(logger(), L"ScanThreadProcV4: Cannot determine if Full System Scan by "
                              << name << L" application is completed");
    // Nothing tells when this scan ends, so the sleep stands in for its duration and keeps the
    // guard taken meanwhile. An interruption ends the wait early but not the result: the scan was
    // started, so r is returned. In the two polling methods an interruption goes up to RunWorker
    // and becomes -1.
    try {
        GetClock().Sleep(kUnwatchedScan);
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(logger(), L"FullSystemScanThreadProc: Thread interrupted.");
    }
    return r;
}

int32_t CAVRemediationHandlerImpl::StartFullSystemScanUsingScanProgressV4(const OesisProductInfo& product)
{
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(),
                     L"StartFullSystemScanUsingScanProgressV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    const std::wstring name = Widen(product.m_productName);
    const int32_t r = sdk->StartAntiVirusScan(product, kFullScan, "", false);
    if (r < 0) {
        QS_LOG_ERROR(logger(), L"StartFullSystemScanUsingScanProgressV4: Cannot initiate full system scan by "
                                   << name << L" application. Error - " << r);
        return r;
    }
    QS_LOG_INFO(logger(), L"StartFullSystemScanUsingScanProgressV4: Full System Scan by "
                              << name << L" application initiated Successfuly");
    // The sleep comes before the first query, which gives the product time to begin; a query right
    // after the start could find no scan yet and end the watch at once. The loop has no time limit
    // of its own and runs as long as the product reports a scan.
    for (;;) {
        GetClock().Sleep(kScanPoll);
        bool inProgress = false;
        const int32_t q = sdk->IsAntiVirusScanInProgress(product, inProgress);
        if (q < 0) {
            QS_LOG_ERROR(logger(), L"StartFullSystemScanUsingScanProgressV4: IsFullSystemScanInProgress by "
                                       << name << L" application returned " << q);
            break;
        }
        if (!inProgress)
            break;
    }
    QS_LOG_INFO(logger(), L"StartFullSystemScanUsingScanProgressV4: Full System Scan by "
                              << name << L" application completed");
    // The value comes from the start of the scan; a failed progress query ends the watch but does
    // not change it.
    return r;
}

// Recognises the end of the scan by the product's last scan time moving past before, the value
// read ahead of the start. The caller has already ruled out -1 for it.
int32_t CAVRemediationHandlerImpl::StartFullSystemScanUsingLastScanTimeV4(const OesisProductInfo& product,
                                                                          long before)
{
    const COesisSDKWrapperSPtr sdk = COesisSDKWrapper::GetInstance();
    if (sdk == nullptr) {
        QS_LOG_ERROR(logger(),
                     L"StartFullSystemScanUsingLastScanTimeV4: Failed to get OesisSDKWrapper Object.");
        return -1;
    }
    const std::wstring name = Widen(product.m_productName);
    const int32_t r = sdk->StartAntiVirusScan(product, kFullScan, "", false);
    if (r < 0) {
        QS_LOG_ERROR(logger(), L"StartFullSystemScanUsingLastScanTimeV4: Cannot initiate full system scan by "
                                   << name << L" application. Error - " << r);
        return r;
    }
    QS_LOG_INFO(logger(), L"StartFullSystemScanUsingLastScanTimeV4: Full System Scan by "
                              << name << L" application initiated Successfuly");
    const std::wstring head = L"StartFullSystemScanUsingLastScanTimeV4: GetLastFullSystemScanTime by " + name;
    int64_t current = -1;
    int readings = 0;
    bool timedOut = false;
    // Starting at -1, current is below any valid baseline, so at least one reading is made. With
    // before at 1000, a reading of 1000 keeps the loop going and one of 1600 ends it.
    while (current <= static_cast<int64_t>(before)) {
        GetClock().Sleep(kScanPoll);
        OesisAVLastScanTime reading;
        const int32_t q = sdk->GetAntiVirusLastScanTime(product, kFullScan, reading);
        ++readings;
        if (q < 0) {
            QS_LOG_ERROR(logger(), head << L" application returned - " << q);
            break;
        }
        if (reading.m_scanTime == -1) {
            QS_LOG_ERROR(logger(), head << L" application returned invalid time.");
            break;
        }
        // Placed ahead of the assignment to current, so at most 74 readings are compared with the
        // baseline and the 75th ends the wait as timed out. The flag keeps the completion line
        // below out of the log.
        if (readings == kMaxScanTimeReadings) {
            QS_LOG_INFO(logger(),
                        L"StartFullSystemScanUsingLastScanTimeV4: Full System Scan by "
                            << name
                            << L" application - Timed out waiting for LastFullSystemScanTime to be updated");
            timedOut = true;
            break;
        }
        current = reading.m_scanTime;
    }
    if (!timedOut)
        QS_LOG_INFO(logger(), L"StartFullSystemScanUsingLastScanTimeV4: Full System Scan by "
                                  << name << L" application completed");
    return r;
}
