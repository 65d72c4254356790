#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/agent/ServiceStateMonitor.h"

tagSentrelAgentState CAgentController::GetNewAgentState(bool userLoggedIn, std::string& userName)
{
    if (GetAgentControllerType() == AGENT_CONTROLLER_SERVICE)
        return CServiceStateMonitor::Decide(GetState(), GetAgentRunMode(), userLoggedIn, userName);
    return CAgentStateMonitor::GetNewAgentState(userLoggedIn, userName);
}
