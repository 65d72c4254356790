// IUIAgentComponent: the agent core's user-interface component. It hands new
// and removed interfaces, the run-as mode and the IP version on to the
// interface-state listener, one call at a time.
#pragma once

#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/agent/InterfaceActionListener.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/SystemUtils/AgentConfTypes.h"

class IUIAgentComponent {
public:
    // The state listener for the new interface; null when there is none.
    virtual IInterfaceStateListener* NewInterface(const CClientNetworkInterface& iface,
                                                  IInterfaceActionListener* actionListener) = 0;
    virtual void RemoveInterface(const std::wstring& ifName) = 0;
    virtual void SetAgentRunAsMode(VELMAR_COMMON::ApplicationRunTypeMode mode) = 0;
    virtual void SetIPVersion(VELMAR_COMMON::IPVersion version) = 0;
    virtual ~IUIAgentComponent() = default;
};
