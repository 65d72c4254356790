#include "SentrelBackendServer/messaging/handlers/MacAgentEventProcessor.h"

#include <exception>

#include "SentrelBackendServer/messaging/handlers/MacAgentEventHandlers.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "common/Logging/Log.h"

namespace MAC_AGENT {

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentEventProcessor");
} // namespace

CMacAgentEventProcessor::CMacAgentEventProcessor()
{
    RegisterEventCallback(CMacAgentConnectionEvent::EVENT_ID, &CMacAgentEventProcessor::ProcessEvent);
    RegisterEventCallback(CMacAgentReadEvent::EVENT_ID, &CMacAgentEventProcessor::ProcessEvent);
    RegisterEventCallback(CMacAgentAsyncEvent::EVENT_ID, &CMacAgentEventProcessor::ProcessEvent);
    RegisterEventCallback(CMacAgentReplyEvent::EVENT_ID, &CMacAgentEventProcessor::ProcessEvent);
}

void CMacAgentEventProcessor::ProcessEvent(VELMAR_COMMON::Event* event)
{
    if (!event)
        return;
    QS_LOG_DEBUG(s_log, L"CMacAgentEventProcess::ProcessEvent(), processing event callback");
    const uint16_t id = event->GetEventId();
    std::shared_ptr<CMacAgentEventHandler> handler =
        CMacAgentEventRegistry::GetInstance()->GetEventHandler(id);
    if (!handler) {
        QS_LOG_ERROR(s_log, L"NULL EventHandler for EventId=" << id);
        delete event;
        return;
    }
    handler->ProcessEvent(event);
}

} // namespace MAC_AGENT
