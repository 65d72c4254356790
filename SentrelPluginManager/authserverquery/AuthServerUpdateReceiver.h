// IAuthServerUpdateReceiver: where the discovery threads report the servers
// that answered from an interface and the addressing mode that found them.
// The receiver only queues; it never touches interface state on that thread.
#pragma once

#include <list>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "common/SystemUtils/AgentConfTypes.h"

class IAuthServerUpdateReceiver {
public:
    virtual void UpdateActiveAuthServers(const CClientNetworkInterface& iface,
                                         const std::list<std::string>& servers,
                                         VELMAR_COMMON::ServerCommunicationModeType mode) = 0;
    virtual ~IAuthServerUpdateReceiver() = default;
};
