// CMacAgentEventRegistry: the process-wide holder of the event handlers by
// event id, the message factory, the event processor, the server operations
// and the connection registrar (the loopback server).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "SentrelBackendServer/messaging/handlers/MacAgentMessageFactory.h"
#include "SentrelBackendServer/src/connection/ConnectionEventSink.h"
#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"

class CBackendServerOpsIf;

namespace VELMAR_COMMON {
class EventProcessor;
}

namespace MAC_AGENT {

class CMacAgentEventHandler;
class CMacAgentReadEvHandler;

class CMacAgentEventRegistry : public IConnectionEventSink {
public:
    // Created on first use; lives until the process ends.
    static CMacAgentEventRegistry* GetInstance();

    void InitializeEventProcessors();
    void RegisterEventHandlers();
    std::shared_ptr<CMacAgentEventHandler> GetEventHandler(uint16_t eventId);
    CMacAgentMessageFactory& GetMessageFactory() { return m_messageFactory; }
    // The least busy processor; empty when there is none.
    std::shared_ptr<VELMAR_COMMON::EventProcessor> GetEventProcessor() override;

    void SetClientOps(CBackendServerOpsIf* operations) { m_pClientOps.store(operations); }
    CBackendServerOpsIf* GetClientOps() const override { return m_pClientOps.load(); }
    void SetConnectionRegistrar(const IConnectionRegistrarSPtr& registrar);
    IConnectionRegistrarSPtr GetConnectionRegistrar() override;

    // Service stop: the requests running off the worker are ended and their
    // threads joined, the workers end and their queued events are dropped,
    // the registrar and the server operations are forgotten, and so is every
    // connection's undecoded input. Resume starts the workers again.
    void Suspend();
    void Resume();

private:
    CMacAgentEventRegistry();
    std::shared_ptr<CMacAgentReadEvHandler> ReadHandler();

    static CMacAgentEventRegistry* m_sInstance;
    static std::mutex m_sMutex;

    std::map<uint16_t, std::shared_ptr<CMacAgentEventHandler>> m_eventHandlers;
    CMacAgentMessageFactory m_messageFactory;
    std::list<std::shared_ptr<VELMAR_COMMON::EventProcessor>> m_eventProcessors;
    std::atomic<CBackendServerOpsIf*> m_pClientOps;
    std::mutex m_registrarMutex;
    IConnectionRegistrarSPtr m_registrar;
};

} // namespace MAC_AGENT
