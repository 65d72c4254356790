#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "JSONWrapper/messaging/backend/NotifyHealthStatusChangeRequest.h"
#include "JSONWrapper/messaging/backend/ReloadSentrelPluginRequest.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"

using JSON_WRAPPER::MessageConstants;

namespace MAC_AGENT {

MessageSPtr BannerMessageHandler::BuildMessage()
{
    auto* banner = new JSON_WRAPPER::CBannerMessage();
    banner->SetOS(MessageConstants::MAC_AGENT_OS);
    banner->SetVersion("0.0.0.0");
    banner->SetServer(MessageConstants::AGENT_SERVER);
    return MessageSPtr(banner);
}

MessageSPtr InterfaceUpMessageHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::CInterfaceUpRequest());
}

MessageSPtr InterfaceDownMessageHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::CInterfaceDownRequest());
}

MessageSPtr NotifyHealthStatusChangeMessageHandler::BuildMessage()
{
    auto* message = new JSON_WRAPPER::CNotifyHealthStatusChangeRequest();
    message->SetStatus(1);
    return MessageSPtr(message);
}

MessageSPtr DisplayMessageHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::CDisplayMessageRequest());
}

MessageSPtr PingRequestMessageHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::Message(JSON_WRAPPER::MT_PING_REQUEST));
}

MessageSPtr ReloadSentrelPluginHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::CReloadSentrelPluginRequest());
}

} // namespace MAC_AGENT
