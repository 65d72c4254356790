// IConnectionEventSink: what the acceptor and the connection readers need of
// the event side: the processor their events go to, the registrar and the
// server operations of the running server. The event registry implements it,
// so this folder does not depend on the handlers.
#pragma once

#include <memory>

#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"

class CBackendServerOpsIf;

namespace VELMAR_COMMON {
class EventProcessor;
}

namespace MAC_AGENT {

class IConnectionEventSink {
public:
    virtual ~IConnectionEventSink() {}
    // The least busy processor; empty when there is none.
    virtual std::shared_ptr<VELMAR_COMMON::EventProcessor> GetEventProcessor() = 0;
    virtual IConnectionRegistrarSPtr GetConnectionRegistrar() = 0;
    // Null while no server runs.
    virtual CBackendServerOpsIf* GetClientOps() const = 0;
};

} // namespace MAC_AGENT
