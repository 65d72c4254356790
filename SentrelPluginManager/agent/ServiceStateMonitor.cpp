#include "SentrelPluginManager/agent/ServiceStateMonitor.h"

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.ServiceStateMonitor");

// Columns of the service's next-state table.
enum Column { AGENT, SERVICE, BOTH_USER, BOTH_NOBODY, COLUMNS };

// Rows INIT to STOP_HEALTH_CHECKS.
constexpr tagSentrelAgentState kServiceTable[6][COLUMNS] = {
    /* INIT */ {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS},
    /* MONITOR_AGENT_RUN_MODE */
    {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS},
    /* MONITOR_LOGGED_IN_USER */
    {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, START_HEALTH_CHECKS},
    /* START_HEALTH_CHECKS */
    {STOP_HEALTH_CHECKS, START_HEALTH_CHECKS, STOP_HEALTH_CHECKS, START_HEALTH_CHECKS},
    /* MONITOR_HEALTH */ {STOP_HEALTH_CHECKS, MONITOR_HEALTH, STOP_HEALTH_CHECKS, MONITOR_HEALTH},
    /* STOP_HEALTH_CHECKS */
    {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, START_HEALTH_CHECKS},
};

} // namespace

tagSentrelAgentState CServiceStateMonitor::NextState(tagSentrelAgentState current, int32_t runMode,
                                                     bool userLoggedIn)
{
    if (current < INIT || current > STOP_HEALTH_CHECKS)
        return current;
    Column column;
    switch (runMode) {
    case VELMAR_COMMON::RUN_TYPE_MODE_AGENT:
        column = AGENT;
        break;
    case VELMAR_COMMON::RUN_TYPE_MODE_SERVICE:
        column = SERVICE;
        break;
    case VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT:
        column = userLoggedIn ? BOTH_USER : BOTH_NOBODY;
        break;
    default:
        return current;
    }
    return kServiceTable[current - INIT][column];
}

tagSentrelAgentState CServiceStateMonitor::Decide(tagSentrelAgentState current, int32_t runMode,
                                                  bool userLoggedIn, const std::string& userName)
{
    const tagSentrelAgentState next = NextState(current, runMode, userLoggedIn);
    if (runMode != VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT || next == current)
        return next;
    const std::wstring user = L"CheckChangeInState: User (" + Widen(userName) + L") is logged in. ";
    if (next == MONITOR_AGENT_RUN_MODE && current == INIT)
        QS_LOG_DEBUG(s_log, user << L"Setting state to MONITOR_AGENT_RUN_MODE");
    else if (next == STOP_HEALTH_CHECKS)
        QS_LOG_DEBUG(s_log, user << L"Setting state to STOP_HEALTH_CHECKS");
    else if (next == MONITOR_LOGGED_IN_USER)
        QS_LOG_DEBUG(s_log, user << L"Setting state to MONITOR_LOGGED_IN_USER");
    else if (next == START_HEALTH_CHECKS && !userLoggedIn)
        QS_LOG_DEBUG(s_log,
                     L"CheckChangeInState: User is NOT logged in. Setting state to START_HEALTH_CHECKS");
    return next;
}

tagSentrelAgentState CServiceStateMonitor::GetNewAgentState(bool userLoggedIn, std::string& userName)
{
    return Decide(GetState(), GetAgentRunMode(), userLoggedIn, userName);
}
