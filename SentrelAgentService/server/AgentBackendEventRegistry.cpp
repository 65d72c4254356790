#include "SentrelAgentService/server/AgentBackendEventRegistry.h"

#include <boost/thread/thread.hpp>

#include "common/Logging/Log.h"

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_registryLog("SentrelAgentService.AgentBackendEventRegistry");
VELMAR_COMMON::Logger s_processorLog("SentrelAgentService.AgentBackendEventProcessor");

} // namespace

std::mutex CAgentBackendEventRegistry::m_sMutex;

namespace {

// Set while an event runs on this thread: the event worker cannot join
// itself.
thread_local bool t_inEvent = false;

struct InEvent {
    const bool outer = t_inEvent;
    InEvent() { t_inEvent = true; }
    ~InEvent() { t_inEvent = outer; }
    InEvent(const InEvent&) = delete;
    InEvent& operator=(const InEvent&) = delete;
};

} // namespace

CAgentBackendEventProcessor::CAgentBackendEventProcessor()
{
    RegisterEventCallback(CAgentBackendConnectionEvent::EVENT_ID, &CAgentBackendEventProcessor::ProcessEvent);
    RegisterEventCallback(CAgentBackendReadEvent::EVENT_ID, &CAgentBackendEventProcessor::ProcessEvent);
    RegisterEventCallback(CAgentBackendAsyncEvent::EVENT_ID, &CAgentBackendEventProcessor::ProcessEvent);
}

void CAgentBackendEventProcessor::ProcessEvent(VELMAR_COMMON::Event* event)
{
    const InEvent inEvent;
    QS_LOG_DEBUG(s_processorLog, L"ProcessEvent: processing event callback");
    if (!event)
        return;
    std::shared_ptr<CAgentBackendEventHandler> handler =
        CAgentBackendEventRegistry::GetInstance()->GetEventHandler(event->GetEventId());
    if (!handler) {
        QS_LOG_ERROR(s_processorLog, L"ProcessEvent: NULL EventHandler for EventId=" << event->GetEventId());
        delete event;
        return;
    }
    handler->ProcessEvent(event);
}

CAgentBackendEventRegistry* CAgentBackendEventRegistry::GetInstance()
{
    std::lock_guard<std::mutex> lock(m_sMutex);
    // Kept until the process ends; a stopping server suspends its worker, so
    // none runs (nor holds per-thread library state) once the process exits.
    static CAgentBackendEventRegistry* instance = new CAgentBackendEventRegistry();
    return instance;
}

CAgentBackendEventRegistry::CAgentBackendEventRegistry()
{
    InitializeEventProcessors();
    RegisterEventHandlers();
}

void CAgentBackendEventRegistry::InitializeEventProcessors()
{
    m_processors.push_back(std::make_shared<CAgentBackendEventProcessor>());
}

void CAgentBackendEventRegistry::RegisterEventHandlers()
{
    QS_LOG_DEBUG(s_registryLog, L"RegisterEventHandlers: Registering AgentBackendConnectionEventHandler ");
    m_handlers[CAgentBackendConnectionEvent::EVENT_ID] = std::make_shared<CAgentBackendConnEvHandler>();
    QS_LOG_DEBUG(s_registryLog, L"RegisterEventHandlers: Registering AgentBackendReadEventHandler ");
    m_handlers[CAgentBackendReadEvent::EVENT_ID] = std::make_shared<CAgentBackendReadEvHandler>();
    QS_LOG_DEBUG(s_registryLog, L"RegisterEventHandlers: Registering AgentBackendAsynchEventHandler ");
    m_handlers[CAgentBackendAsyncEvent::EVENT_ID] = std::make_shared<CAgentBackendAsyncEvHandler>();
}

std::shared_ptr<CAgentBackendEventHandler> CAgentBackendEventRegistry::GetEventHandler(uint16_t id) const
{
    auto it = m_handlers.find(id);
    if (it == m_handlers.end()) {
        QS_LOG_ERROR(s_registryLog, L"GetEventHandler: No EventHandler found for the EventId=" << id);
        return std::shared_ptr<CAgentBackendEventHandler>();
    }
    QS_LOG_DEBUG(s_registryLog, L"GetEventHandler: Found EventHandler for the EventId=" << id);
    return it->second;
}

std::shared_ptr<VELMAR_COMMON::EventProcessor> CAgentBackendEventRegistry::GetEventProcessor() const
{
    std::shared_ptr<VELMAR_COMMON::EventProcessor> best;
    for (const auto& processor : m_processors)
        if (!best || processor->GetEventDepth() < best->GetEventDepth())
            best = processor;
    return best;
}

void CAgentBackendEventRegistry::SetClientOps(CAgentBackendOpsIf* operations)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pClientOps = operations;
}

CAgentBackendOpsIf* CAgentBackendEventRegistry::GetClientOps() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pClientOps;
}

void CAgentBackendEventRegistry::SetConnectionRegistrar(const AgentBackendRegistrarSPtr& registrar)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_registrar = registrar;
}

AgentBackendRegistrarSPtr CAgentBackendEventRegistry::GetConnectionRegistrar() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_registrar;
}

void CAgentBackendEventRegistry::ClearIf(const IConnectionRegistrar* registrar,
                                         const CAgentBackendOpsIf* operations)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_registrar.get() == registrar)
        m_registrar.reset();
    if (m_pClientOps == operations)
        m_pClientOps = nullptr;
}

void CAgentBackendEventRegistry::Suspend()
{
    if (t_inEvent) {
        QS_LOG_ERROR(s_registryLog, L"Suspend: Called from an event; the event worker is left running");
        return;
    }
    // Also called by an interrupted thread on its way out: the join must
    // not throw there.
    const boost::this_thread::disable_interruption noInterruption;
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    QS_LOG_INFO(s_registryLog, L"Suspend: Stopping the event workers");
    for (const auto& processor : m_processors)
        processor->SuspendEventHandlerThread();
}

void CAgentBackendEventRegistry::Resume()
{
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    for (const auto& processor : m_processors)
        processor->ResumeEventHandlerThread();
}

} // namespace AGENT_SERVICE
