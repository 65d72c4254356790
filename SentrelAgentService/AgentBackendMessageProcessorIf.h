// What the service core asks of its message processor, the owner of the
// local server for agent plug-ins (127.0.0.1:25428): start and stop, the
// number of connected plug-ins and the eight pushes to them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "SentrelAgentService/AgentServicePushesIf.h"

class CAgentBackendOpsIf;

class IAgentBackendMessageProcessor : public IAgentServicePushes {
public:
    // Destroying the processor stops its server and thread.
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual int GetNumberOfConnectedClients() = 0;
};

// Makes the processor for the core (ops), host and port; null when it
// cannot.
using MessageProcessorFactory = std::function<std::shared_ptr<IAgentBackendMessageProcessor>(
    CAgentBackendOpsIf* ops, const std::string& host, int port)>;
