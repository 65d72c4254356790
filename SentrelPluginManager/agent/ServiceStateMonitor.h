// The headless agent service's agent-state monitor: the service runs the
// health checks in run mode Service, and in run mode BothServiceAndAgent
// while nobody is at the console; in run mode Agent it never does.
//
// The controller picks this table at run time for controller type 2
// (CAgentController::GetNewAgentState); one agent-core build serves both
// deliverables.
#pragma once

#include <cstdint>
#include <string>

#include "SentrelPluginManager/agent/StateMonitor.h"

class CServiceStateMonitor : public CStateMonitor {
public:
    tagSentrelAgentState GetNewAgentState(bool userLoggedIn, std::string& userName) override;

    // The table: current state x run mode x console user; a state outside
    // INIT to STOP_HEALTH_CHECKS, or a run mode outside 1 to 3, stays.
    static tagSentrelAgentState NextState(tagSentrelAgentState current, int32_t runMode, bool userLoggedIn);
    // NextState with the monitor's log lines of run mode BothServiceAndAgent.
    static tagSentrelAgentState Decide(tagSentrelAgentState current, int32_t runMode, bool userLoggedIn,
                                       const std::string& userName);
};
