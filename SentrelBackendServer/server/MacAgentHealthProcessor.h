// CMacAgentHealthProcessor: owns the machine's health state in the posture
// service. Two threads:
//  - the collection thread ("Agent Health Processor"): collects once at start,
//    then every period while an agent is connected asks whether health
//    changed, and on a change collects again and tells the agents;
//  - the Process Health Thread: waits for an evaluation handed over by the
//    request thread and lets the collector evaluate it (and remediate).
//
// Evaluation hand-over (request thread -> Process Health Thread):
//
//   idle --fill responses, seq+1, signal remediate|process--> handed over
//   handed over --thread copies responses--> processing (collection lock)
//   processing --results stored with seq, signal result--> finished
//   finished --request thread takes results of its own seq--> idle
//
// The request thread waits at most the setting HealthEvaluationWaitSecs;
// results of an earlier hand-over that arrive late are dropped by their seq.
// Periods and waits run on the process clock (common/SystemUtils/Clock.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <json/value.h>

#include "SentrelBackendServer/collector/AgentHealthDataCollector.h"
#include "SentrelBackendServer/server/MacAgentProcessor.h"
#include "SentrelBackendServer/server/REZHealthEvaluationResponse.h"
#include "SentrelBackendServer/src/utils/EventObjects.h"
#include "SystemHealthCollector/soh/NetworkSoH.h"

namespace boost {
class thread;
}
class CRemediationHandler;

class CMacAgentHealthProcessor : public CMacAgentProcessor {
public:
    static constexpr std::int64_t kPeriodMs = 30000;

    explicit CMacAgentHealthProcessor(CBackendServerOpsIf* operations);
    ~CMacAgentHealthProcessor() override;

    // Starts both threads; a shutdown signal left from an earlier Stop is cleared.
    bool Start() override;
    // Ends the Process Health Thread, then the collection thread: its period
    // wait ends at once, a collection in progress at its next interruption
    // point. The argument has no effect; always true.
    bool Stop(bool interrupt) override;
    void Run() override;

    bool StartHealthCollection();
    bool IsHealthStateChanged();
    void NotifyHealthStatusChange();
    std::string GetHealthStatus();
    void SetHealthStatus(const std::string& status);
    void GetOesisSDKTypeAndVersion(std::string& type, std::string& version);
    void GetHostMachineType(std::string& type);
    // The last evaluation record as compact JSON; always true.
    bool GetLastHealthCheckResult(std::string& result);
    bool SetMissingPatchesInstallationResult(bool installed);
    bool ChangeHealthCollectionThreadState(bool stop, int);

    // On the request thread: the server's verdict, and the vendor part's
    // evaluation (with auto-remediation when both sides allow it).
    REZHealthEvaluationResponse ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                      const std::string& language);
    static SYSTEM_HEALTH_AGENT::NetworkSoH BuildNetworkSoH(const std::string& bytes);

    // Replaces the remediation handler (tests); null leaves none.
    void SetRemediationHandler(std::unique_ptr<CRemediationHandler> handler);
    // Longest real-time slice of a wait on the process clock; tests shorten it
    // so that a clock moved by hand is seen soon.
    static void SetWaitSliceMs(int milliseconds);
    // Collection passes of the collection thread (the first one included) and
    // period waits begun, for tests.
    int GetPeriodWaitCount() const { return m_periodWaits.load(); }
    bool HasProcessHealthThread() const { return m_processThreadRunning.load(); }
    CAgentHealthDataCollector& GetCollector() { return m_healthDataCollector; }

private:
    SYSTEM_HEALTH_AGENT::SoH BuildVelmarSoH(const std::vector<VELMAR_COMMON::SoHAttr>& attributes);
    bool PopulateSoH(SYSTEM_HEALTH_AGENT::SoH& soh);
    SYSTEM_HEALTH_AGENT::SSoH GenerateBasicSSoH(const std::string& correlationId);
    void ProcessHealthProc();
    int32_t ProcessSOHResponse(bool remediate);
    void StopProcessHealthThread();
    void CheckIfThreadInterrupted();
    // False when the thread was stopped before the period ended.
    bool WaitPeriod();
    // True when the result of hand-over seq arrived before the limit.
    bool WaitForResult(std::uint64_t seq);

    CAgentHealthDataCollector m_healthDataCollector;
    std::string m_healthStatus;
    std::string m_sdkType;
    std::string m_sdkVersion;
    std::mutex m_collectionMutex;
    std::map<std::uint32_t, std::string> m_curHealthResponses;
    std::uint64_t m_handoverSeq = 0;  // under m_responseMutex
    bool m_handoverRemediate = false; // under m_responseMutex
    // Results of the last processing, with the hand-over they belong to.
    std::mutex m_processMutex;
    bool m_processSuccess = false;
    bool m_processHealthy = false;
    std::vector<std::wstring> m_processMessages;
    std::uint64_t m_processSeq = 0;
    std::unique_ptr<CRemediationHandler> m_pRemediationHandler;
    std::mutex m_handlerMutex;
    std::unique_ptr<boost::thread> m_pProcessHealthThread;
    std::atomic<bool> m_processThreadRunning{false};
    MAC_AGENT::event_t_* m_hShutdownEvent = nullptr;
    MAC_AGENT::event_t_* m_hRemediateEvent = nullptr;
    MAC_AGENT::event_t_* m_hProcessHealthResponseEvent = nullptr;
    MAC_AGENT::event_t_* m_hProcessHealthResultEvent = nullptr;
    std::mutex m_responseMutex;
    std::mutex m_resultMutex;
    Json::Value m_lastEvaluationResult{Json::objectValue};
    // The period wait; interruption of the collection thread ends it.
    boost::mutex m_periodMutex;
    boost::condition_variable m_periodCond;
    std::atomic<int> m_periodWaits{0};
    static std::atomic<int> s_waitSliceMs;
};
