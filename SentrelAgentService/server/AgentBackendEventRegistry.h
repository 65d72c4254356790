// CAgentBackendEventRegistry: the process-wide hub of the agent service's
// local server. It ties event ids to their handlers, owns the message factory
// and the event processor (one worker thread), and holds the running
// server's registrar and the service core, set by the server's Start.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "SentrelAgentService/server/AgentBackendEventHandlers.h"
#include "SentrelAgentService/server/AgentBackendMessageFactory.h"
#include "SentrelAgentService/server/AgentBackendNetworkEvents.h"
#include "common/EventProcessor/EventProcessor.h"

class CAgentBackendOpsIf;

namespace AGENT_SERVICE {

// Runs connection, read and push events through the registry's handlers.
class CAgentBackendEventProcessor : public VELMAR_COMMON::EventProcessor {
public:
    CAgentBackendEventProcessor();
    static void ProcessEvent(VELMAR_COMMON::Event* event);
};

class CAgentBackendEventRegistry {
public:
    static CAgentBackendEventRegistry* GetInstance();

    std::shared_ptr<CAgentBackendEventHandler> GetEventHandler(uint16_t id) const;
    // The least busy processor; empty when there is none.
    std::shared_ptr<VELMAR_COMMON::EventProcessor> GetEventProcessor() const;
    CAgentBackendMessageFactory& GetMessageFactory() { return m_factory; }

    void SetClientOps(CAgentBackendOpsIf* operations);
    CAgentBackendOpsIf* GetClientOps() const;
    void SetConnectionRegistrar(const AgentBackendRegistrarSPtr& registrar);
    AgentBackendRegistrarSPtr GetConnectionRegistrar() const;
    // Clears the registrar and the service core when they are these (a
    // stopping server leaves nothing behind for a later one).
    void ClearIf(const IConnectionRegistrar* registrar, const CAgentBackendOpsIf* operations);
    // Suspend joins the event worker and drops what is queued: a stopped
    // server leaves no thread behind. Resume starts it again (a server's
    // Start); neither may run on the worker itself.
    void Suspend();
    void Resume();

private:
    CAgentBackendEventRegistry();
    void InitializeEventProcessors();
    void RegisterEventHandlers();

    static std::mutex m_sMutex;
    std::map<uint16_t, std::shared_ptr<CAgentBackendEventHandler>> m_handlers;
    CAgentBackendMessageFactory m_factory;
    std::list<std::shared_ptr<VELMAR_COMMON::EventProcessor>> m_processors;
    std::mutex m_lifecycleMutex;
    mutable std::mutex m_stateMutex;
    CAgentBackendOpsIf* m_pClientOps = nullptr;
    AgentBackendRegistrarSPtr m_registrar;
};

} // namespace AGENT_SERVICE
