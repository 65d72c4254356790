// CInterfaceManagerFactory: makes the interface manager of one interface for
// the controller; an empty pointer is a failed creation.
#pragma once

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/auth/InterfaceManagerIf.h"

class CAgentController;

class CInterfaceManagerFactory {
public:
    virtual CInterfaceManagerSPtr CreateInterfaceManager(const CClientNetworkInterface& iface,
                                                         CAgentController* controller) = 0;
    virtual ~CInterfaceManagerFactory() = default;
};
