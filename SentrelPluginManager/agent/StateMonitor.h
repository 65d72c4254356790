// The agent-level state monitor: from the run mode (agent.conf, and at most
// once an hour the policy server's agent settings) and whether a user is at
// the console it decides whether this agent core runs health checks, and on
// entering a state runs the entry action the controller supplies.
//
//            INIT
//              | first evaluation (table below)
//              v
//   MONITOR_AGENT_RUN_MODE <-> MONITOR_LOGGED_IN_USER
//              |    ^                 |
//              v    |                 v
//   START_HEALTH_CHECKS --(handler)--> MONITOR_HEALTH
//              ^                       |
//              +--- STOP_HEALTH_CHECKS <+
//
// START_ and STOP_HEALTH_CHECKS are transitional: their entry actions queue
// an action whose handler moves the monitor on with MoveToState.
//
// Everything but CancelAgentSettingsRequest and GetAgentRunMode runs on the
// controller thread. Intervals (60 s between evaluations, 3600 s between
// settings fetches) run on the monotonic clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/agent/AgentSettings.h"
#include "common/SystemUtils/AgentConfTypes.h"

class CAgentAppHttpClient;
class CUriHttpConnClient;

enum tagSentrelAgentState : int32_t {
    SENTREL_AGENT_STATE_NO_CHANGE = 0,
    INIT = 1,
    MONITOR_AGENT_RUN_MODE = 2,
    MONITOR_LOGGED_IN_USER = 3,
    START_HEALTH_CHECKS = 4,
    MONITOR_HEALTH = 5,
    STOP_HEALTH_CHECKS = 6,
};

class CStateMonitor {
public:
    static constexpr std::chrono::seconds EVALUATION_INTERVAL{60};
    // A fetch is due when more than this many whole seconds have passed.
    static constexpr std::chrono::seconds SETTINGS_FETCH_AFTER{3599};
    static const char* const PROBE_URI; // "/agent/index.html"
    static constexpr int PROBE_CONNECT_TIMEOUT_SECS = 2;

    CStateMonitor();
    virtual ~CStateMonitor();
    CStateMonitor(const CStateMonitor&) = delete;
    CStateMonitor& operator=(const CStateMonitor&) = delete;

    // The evaluation: at most once every 60 s; true when the state moved.
    bool CheckAndMoveToNewState();
    virtual tagSentrelAgentState CheckChangeInState();
    virtual tagSentrelAgentState GetNewAgentState(bool userLoggedIn, std::string& userName) = 0;
    // Records the state (when it differs) and runs its entry action, also
    // when the state does not change.
    void MoveToState(tagSentrelAgentState state);
    void SetState(tagSentrelAgentState state);
    tagSentrelAgentState GetState() const { return m_eState.load(); }
    // Read from any thread.
    VELMAR_COMMON::ApplicationRunTypeMode GetAgentRunMode() const
    {
        return static_cast<VELMAR_COMMON::ApplicationRunTypeMode>(m_iRunMode.load());
    }
    static std::string GetStateAsString(int32_t state);
    unsigned SecsInThisState() const;

    // The settings of the first policy server of agent.conf that is
    // reachable and gives them; empty when none does.
    CAgentSettingsSPtr FetchAgentSettings();
    bool IsServerReachable(const std::string& server);
    static bool IsUserLoggedIn(std::string& userName);
    // Any thread: aborts the settings request or probe in progress, and
    // makes the fetch refuse to start another (a stop request) until
    // ResetAgentSettingsCancel.
    void CancelAgentSettingsRequest();
    void ResetAgentSettingsCancel();
    static void BuildAgentStateMap();

protected:
    virtual void DoStartHealthChecks() = 0;
    virtual void DoStopHealthChecks() = 0;
    virtual void DoMonitorAgentRunMode();
    virtual void DoMonitorLoggedInUser();
    virtual void DoMonitorHealth();

    void SetAgentRunMode(int32_t mode) { m_iRunMode.store(mode); }

private:
    typedef std::chrono::steady_clock::time_point TimePoint;

    // Registers the request about to run so that a cancel reaches it; throws
    // the thread interruption when the fetch was cancelled.
    template <typename Client> void BeginRequest(const std::shared_ptr<Client>& client);
    void EndRequest();
    bool IsCancelled() const { return m_bCancelled.load(); }

    std::atomic<int32_t> m_iRunMode;
    std::atomic<tagSentrelAgentState> m_eState;
    TimePoint m_stateEntryTime;
    std::shared_ptr<CAgentAppHttpClient> m_pSettingsClient;
    // Guards the cancel: the request in progress and the cancelled flag.
    std::mutex m_cancelMutex;
    std::shared_ptr<CAgentAppHttpClient> m_pActiveSettingsRequest;
    std::shared_ptr<CUriHttpConnClient> m_pActiveProbe;
    std::atomic<bool> m_bCancelled{false};
    bool m_bEvaluated = false;
    TimePoint m_lastEvaluation;
    bool m_bFetched = false;
    TimePoint m_lastSettingsFetch;

    static std::map<int32_t, std::string> m_mSentrelAgentState;
};

// The agent plug-in's variant: health checks in run mode Agent, in run mode
// BothServiceAndAgent while a user is at the console, never in Service mode.
class CAgentStateMonitor : public CStateMonitor {
public:
    // The next state from the plug-in's table; the current one for "stay".
    tagSentrelAgentState GetNewAgentState(bool userLoggedIn, std::string& userName) override;
    // The table itself: current state x run mode x console user.
    static tagSentrelAgentState NextState(tagSentrelAgentState current, int32_t runMode, bool userLoggedIn);
};
