// CAVRemediationHandlerImpl: anti-virus remediation through the SDK facade
// (category 5). Definition update and full scan each run on a worker thread
// of their own; a request waits for its worker's start signal (up to 5 s),
// pauses 2 s and gives the worker 200 ms more to end, so it returns within
// about 7.2 s with the worker's result or 0 while the worker runs on.
// Turning real-time protection on runs on the calling thread.
//
// One channel per kind: a guard (an atomic flag taken by the request and
// released by the worker), the worker's thread, its parameter block (shared
// by request and worker) and its result. Destruction interrupts the workers
// and joins them before their channel goes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <boost/thread/thread.hpp>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"

class CThreadParams;
class COesisSDKWrapper;

class CAVRemediationHandlerImpl : public CAVRemediationHandler {
public:
    CAVRemediationHandlerImpl() = default;
    ~CAVRemediationHandlerImpl() override;
    CAVRemediationHandlerImpl(const CAVRemediationHandlerImpl&) = delete;
    CAVRemediationHandlerImpl& operator=(const CAVRemediationHandlerImpl&) = delete;

    int32_t VirusDefinitionFileUpdateV4(std::string productName, BOOL notify) override;
    int32_t FullSystemScanV4(std::string productName, BOOL notify) override;
    // Only turning protection on is supported.
    int32_t SetRTPStatusV4(std::string productName, BOOL notify, BOOL enable) override;

    // The first detected product of the category whose name matches ignoring
    // case; a cleared record (signature -1) when there is none.
    static OesisProductInfo GetProductInfoV4(const std::wstring& productName, int category);
    // True only when the product answers and reports a scan running;
    // answered tells whether it answered (untouched without a facade).
    static bool IsFullSystemScanInProgressV4(const OesisProductInfo& product, const std::wstring& name,
                                             bool& answered);

    // Whether a worker of the kind holds its guard (for tests and logs).
    bool UpdateRunning() const { return m_update.guard.load(); }
    bool ScanRunning() const { return m_scan.guard.load(); }

    static const VELMAR_COMMON::Logger& logger();

    // What a request of one kind logs.
    struct RequestTexts;

private:
    struct Channel {
        std::atomic<bool> guard{false};
        boost::thread worker;
        std::shared_ptr<CThreadParams> params;
        std::atomic<int32_t> result{0};
        std::mutex mutex; // params
    };
    using WorkerBody = int32_t (CAVRemediationHandlerImpl::*)(CThreadParams* params);

    // The request steps shared by update and scan, from taking the guard on.
    int32_t RunRequest(Channel& channel, const std::wstring& name, WorkerBody body,
                       const RequestTexts& texts);
    // The worker's frame: runs body and ends the channel as the worker must.
    void RunWorker(Channel& channel, WorkerBody body);

    int32_t VirsuDefFileUpdateThreadProcV4(CThreadParams* params);
    int32_t FullSystemScanThreadProcV4(CThreadParams* params);
    int32_t StartFullSystemScanUsingScanProgressV4(const OesisProductInfo& product);
    int32_t StartFullSystemScanUsingLastScanTimeV4(const OesisProductInfo& product, long before);

    Channel m_update;
    Channel m_scan;
};
