// CPatchMgmtRemediationHandlerImpl: installs a patch agent's missing patches
// (SDK category 12) on a worker thread. A request takes the guard (an atomic
// flag the worker releases when it ends), starts the worker, waits up to
// 5 s for its start signal, pauses 2 s and gives it 200 ms more to end (all
// on the process clock), so it returns within about 7.2 s with the worker's
// result, or 0 while the worker runs on. The worker reports its progress
// text and, after a success, the result true through the callback.
//
// The parameter block is shared by request and worker; destruction
// interrupts the worker and joins it before the handler goes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <boost/thread/thread.hpp>

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "SentrelBackendServer/ZuvURIRemediate/ZuvURIRemediationHandler.h"

class CThreadParams;

class CPatchMgmtRemediationHandlerImpl : public CPatchMgmtRemediationHandlerImplIf {
public:
    CPatchMgmtRemediationHandlerImpl() = default;
    ~CPatchMgmtRemediationHandlerImpl() override;
    CPatchMgmtRemediationHandlerImpl(const CPatchMgmtRemediationHandlerImpl&) = delete;
    CPatchMgmtRemediationHandlerImpl& operator=(const CPatchMgmtRemediationHandlerImpl&) = delete;

    HRESULT InstallMissingPatchesV4(const std::string& productName, const int32_t& searchCriteria,
                                    const OesisPatchAgentPatchesList& missingPatches,
                                    const int32_t& patchCount, BOOL notify,
                                    IZuvURIRemediationCallBack* callback) override;

    static OesisProductInfo GetProductInfoV4(const std::wstring& productName, int category);
    // True when nothing is to be sent (notify false) or the callback took it.
    static bool SendMissingPatchesInstallProgressMsg(IZuvURIRemediationCallBack* callback,
                                                     std::wstring header, std::wstring message, BOOL notify);
    static bool SendMissingPatchesInstallationResult(IZuvURIRemediationCallBack* callback, bool installed);

    // Whether a worker holds the guard (tests and logs).
    bool InstallRunning() const { return m_guard.load(); }
    // The notify flag of the latest request, for every object.
    static bool NotifyUser() { return s_notifyUser.load(); }

    static const VELMAR_COMMON::Logger& logger();

private:
    void RunWorker();
    int32_t InstallMissingPatchesThreadProcV4(CThreadParams* params, std::wstring& progress,
                                              IZuvURIRemediationCallBack*& callback);

    std::atomic<bool> m_guard{false};
    boost::thread m_worker;
    std::mutex m_paramsMutex;
    std::shared_ptr<CThreadParams> m_params; // guarded by m_paramsMutex
    std::atomic<int32_t> m_result{0};
    std::atomic<bool> m_workerDone{false};

    static std::atomic<bool> s_notifyUser;
};
