// IAuthServerQueryComponent: what the controller uses of the discovery
// component: Init, Close and the receiver of discovery results.
#pragma once

#include "SentrelPluginManager/agent/AgentComponent.h"
#include "SentrelPluginManager/authserverquery/AuthServerUpdateReceiver.h"

class IAuthServerQueryComponent : public CAgentComponent {
public:
    virtual void SetUpdateReceiver(IAuthServerUpdateReceiver* receiver) = 0;
};
