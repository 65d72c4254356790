// CBackendAgentComponent: the component of one local service as the
// controller sees it: start and stop its client, its request collector,
// whether it is connected, and where its notices and connection changes go.
#pragma once

#include "SentrelPluginManager/agent/AgentComponent.h"
#include "SentrelPluginManager/agent/AgentControl.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/ConnectionListener.h"

class CBackendAgentComponent : public CAgentComponent {
public:
    // Null before the client exists.
    virtual IClientInfoCollector* GetClientInfoCollector() = 0;
    // True while the client is connected.
    virtual bool IsActive() = 0;
    virtual void SetAgentControl(IAgentControl* control) = 0;
    // The base keeps no listener.
    virtual void SetConnectionListener(IConnectionListener* /*listener*/) {}
};
