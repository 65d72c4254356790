#include "SentrelPluginManager/agent/AgentResourceHolder.h"

bool CAgentResourceHolder::LoadHealthStateFile()
{
    return true;
}
