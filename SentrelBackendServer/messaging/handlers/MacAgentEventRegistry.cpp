#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"

#include <climits>

#include "SentrelBackendServer/messaging/handlers/MacAgentEventHandlers.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventProcessor.h"
#include "common/Logging/Log.h"

namespace MAC_AGENT {

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentEventRegistry");
} // namespace

CMacAgentEventRegistry* CMacAgentEventRegistry::m_sInstance = nullptr;
std::mutex CMacAgentEventRegistry::m_sMutex;

CMacAgentEventRegistry* CMacAgentEventRegistry::GetInstance()
{
    std::lock_guard<std::mutex> lock(m_sMutex);
    if (!m_sInstance)
        m_sInstance = new CMacAgentEventRegistry();
    return m_sInstance;
}

CMacAgentEventRegistry::CMacAgentEventRegistry() : m_pClientOps(nullptr)
{
    InitializeEventProcessors();
    RegisterEventHandlers();
}

void CMacAgentEventRegistry::InitializeEventProcessors()
{
    m_eventProcessors.push_back(std::make_shared<CMacAgentEventProcessor>());
}

void CMacAgentEventRegistry::RegisterEventHandlers()
{
    QS_LOG_DEBUG(s_log, L"Registering MacAgentConnectionEventHandler ");
    m_eventHandlers[CMacAgentConnectionEvent::EVENT_ID] = std::make_shared<CMacAgentConnEvHandler>();
    QS_LOG_DEBUG(s_log, L"Registering MacAgentReadEventHandler ");
    m_eventHandlers[CMacAgentReadEvent::EVENT_ID] = std::make_shared<CMacAgentReadEvHandler>();
    // The read handler keeps each connection's requests in order, so it
    // also writes the replies of those that ran off the worker.
    m_eventHandlers[CMacAgentReplyEvent::EVENT_ID] = m_eventHandlers[CMacAgentReadEvent::EVENT_ID];
    QS_LOG_DEBUG(s_log, L"Registering MacAgentAsynchEventHandler ");
    m_eventHandlers[CMacAgentAsyncEvent::EVENT_ID] = std::make_shared<CMacAgentAsyncEvHandler>();
}

std::shared_ptr<CMacAgentEventHandler> CMacAgentEventRegistry::GetEventHandler(uint16_t eventId)
{
    auto it = m_eventHandlers.find(eventId);
    if (it == m_eventHandlers.end()) {
        QS_LOG_ERROR(s_log, L"No EventHandler found for the EventId=" << eventId);
        return std::shared_ptr<CMacAgentEventHandler>();
    }
    QS_LOG_DEBUG(s_log, L"Found EventHandler for the EventId=" << eventId);
    return it->second;
}

std::shared_ptr<VELMAR_COMMON::EventProcessor> CMacAgentEventRegistry::GetEventProcessor()
{
    std::shared_ptr<VELMAR_COMMON::EventProcessor> best;
    uint32_t minimum = INT_MAX;
    for (const auto& processor : m_eventProcessors) {
        const uint32_t depth = processor->GetEventDepth();
        if (depth < minimum) {
            minimum = depth;
            best = processor;
        }
    }
    return best;
}

void CMacAgentEventRegistry::SetConnectionRegistrar(const IConnectionRegistrarSPtr& registrar)
{
    std::lock_guard<std::mutex> lock(m_registrarMutex);
    m_registrar = registrar;
}

IConnectionRegistrarSPtr CMacAgentEventRegistry::GetConnectionRegistrar()
{
    std::lock_guard<std::mutex> lock(m_registrarMutex);
    return m_registrar;
}

std::shared_ptr<CMacAgentReadEvHandler> CMacAgentEventRegistry::ReadHandler()
{
    return std::static_pointer_cast<CMacAgentReadEvHandler>(m_eventHandlers[CMacAgentReadEvent::EVENT_ID]);
}

void CMacAgentEventRegistry::Suspend()
{
    // The requests running off the worker first: their replies are queued
    // (or dropped, their connections being closed) before the worker ends.
    std::shared_ptr<CMacAgentReadEvHandler> read = ReadHandler();
    if (read)
        read->StopRequests();
    for (const auto& processor : m_eventProcessors)
        processor->SuspendEventHandlerThread();
    SetConnectionRegistrar(IConnectionRegistrarSPtr());
    SetClientOps(nullptr);
    if (read)
        read->Reset();
}

void CMacAgentEventRegistry::Resume()
{
    if (std::shared_ptr<CMacAgentReadEvHandler> read = ReadHandler())
        read->StartRequests();
    for (const auto& processor : m_eventProcessors)
        processor->ResumeEventHandlerThread();
}

} // namespace MAC_AGENT
