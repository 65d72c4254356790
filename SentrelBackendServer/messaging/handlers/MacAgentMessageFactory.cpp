#include "SentrelBackendServer/messaging/handlers/MacAgentMessageFactory.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"
#include "SentrelBackendServer/messaging/handlers/AgentOperationHandlers.h"
#include "common/Logging/Log.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentMessageFactory");
} // namespace

CMacAgentMessageFactory::CMacAgentMessageFactory()
{
    BuildMessageHandlers();
}

CMacAgentMessageFactory::~CMacAgentMessageFactory() = default;

void CMacAgentMessageFactory::BuildMessageHandlers()
{
    using namespace JSON_WRAPPER;
    m_handlers[MT_BANNER] = std::make_shared<BannerMessageHandler>();
    m_handlers[MT_INTERFACE_DOWN] = std::make_shared<InterfaceDownMessageHandler>();
    m_handlers[MT_INTERFACE_UP] = std::make_shared<InterfaceUpMessageHandler>();
    m_handlers[MT_NOTIFY_HEALTH_STATUS_CHANGE] = std::make_shared<NotifyHealthStatusChangeMessageHandler>();
    m_handlers[MT_BOUNCE_MANAGED] = std::make_shared<BounceManagedMessageHandler>();
    m_handlers[MT_AUTH_STATUS_UPDATE] = std::make_shared<AuthStatusUpdateMessageHandler>();
    m_handlers[MT_AUTH_SERVER_REACHABLE] = std::make_shared<AuthServerReachableMessageHandler>();
    m_handlers[MT_DISPLAY_MESSAGE] = std::make_shared<DisplayMessageHandler>();
    m_handlers[MT_PING_REQUEST] = std::make_shared<PingRequestMessageHandler>();
    m_handlers[MT_RELOAD_SENTREL_PLUGIN] = std::make_shared<ReloadSentrelPluginHandler>();
    m_handlers[MT_BOUNCE_INTERFACE_REQUEST] = std::make_shared<BounceInterfaceMessageHandler>();
    m_handlers[MT_COLLECT_HEALTH_DATA_REQUEST] = std::make_shared<CollectHealthDataMessageHandler>();
    m_handlers[MT_HOST_INFO_REQUEST] = std::make_shared<HostInfoMessageHandler>();
    m_handlers[MT_NETWORK_INTERFACE_LIST_REQUEST] = std::make_shared<NetworkInterfaceListMessageHandler>();
    m_handlers[MT_PROCESS_SOHR_REQUEST] = std::make_shared<ProcessSoHRMessageHandler>();
    m_handlers[MT_QUERY_HEALTH_STATE_CHANGE_REQUEST] =
        std::make_shared<QueryHealthStateChangeMessageHandler>();
    m_handlers[MT_SOH_REQUEST] = std::make_shared<SoHMessageHandler>();
    m_handlers[MT_UPDATE_AGENT_CONF_REQUEST] = std::make_shared<UpdateAgentConfMessageHandler>();
    m_handlers[MT_AGENT_SCRIPT_REQUEST] = std::make_shared<AgentScriptMessageHandler>();
    m_handlers[MT_AGENT_LIBRARY_UPDATE_REQUEST] = std::make_shared<AgentLibraryUpdateMessageHandler>();
    m_handlers[MT_START_MANAGE_REQUEST] = std::make_shared<StartManageMessageHandler>();
    m_handlers[MT_STOP_MANAGE_REQUEST] = std::make_shared<StopManageMessageHandler>();
    m_handlers[MT_UPDATE_SENTREL_INFO_REQUEST] = std::make_shared<UpdateSentrelInfoMessageHandler>();
}

std::shared_ptr<AgentMessageHandler>
CMacAgentMessageFactory::GetMessageHandler(JSON_WRAPPER::MessageType type) const
{
    auto it = m_handlers.find(type);
    return it == m_handlers.end() ? std::shared_ptr<AgentMessageHandler>() : it->second;
}

void CMacAgentMessageFactory::SetMessageHandler(JSON_WRAPPER::MessageType type,
                                                const std::shared_ptr<AgentMessageHandler>& handler)
{
    if (handler)
        m_handlers[type] = handler;
    else
        m_handlers.erase(type);
}

MessageSPtr CMacAgentMessageFactory::CreateMessage(JSON_WRAPPER::MessageType type)
{
    std::shared_ptr<AgentMessageHandler> handler = GetMessageHandler(type);
    if (!handler) {
        QS_LOG_ERROR(s_log, L"Encountered UNKNOWN MessageType = " << static_cast<int>(type));
        return MessageSPtr();
    }
    return handler->BuildMessage();
}

MessageSPtr CMacAgentMessageFactory::ProcessMessage(const JSON_WRAPPER::Message& request,
                                                    const ConnectionSPtr& connection,
                                                    CBackendServerOpsIf* operations)
{
    MessageSPtr reply;
    const JSON_WRAPPER::MessageType type = MessageConstants::GetInstance()->GetMessageType(request.m_name);
    if (type == JSON_WRAPPER::MT_NO_TYPE) {
        QS_LOG_WARN(s_log, L"UnknownMessage message type for message name = " << Widen(request.m_name));
        return reply;
    }
    InsertMessageCache(request.m_id, connection);
    std::shared_ptr<AgentMessageHandler> handler = GetMessageHandler(type);
    if (!handler) {
        QS_LOG_ERROR(s_log, L"Encountered UNKNOWN MessageType = " << static_cast<int>(type));
        return reply;
    }
    reply = handler->ProcessMessage(request, operations, connection.null() ? 0 : connection->GetConnId());
    return SerializeReply(reply, request.m_id);
}

std::shared_ptr<AgentMessageHandler>
CMacAgentMessageFactory::GetOffWorkerHandler(const JSON_WRAPPER::Message& request) const
{
    const JSON_WRAPPER::MessageType type = MessageConstants::GetInstance()->GetMessageType(request.m_name);
    std::shared_ptr<AgentMessageHandler> handler =
        type == JSON_WRAPPER::MT_NO_TYPE ? nullptr : GetMessageHandler(type);
    return handler && handler->RunsOffWorker() ? handler : nullptr;
}

MessageSPtr CMacAgentMessageFactory::SerializeReply(const MessageSPtr& reply, int requestId)
{
    if (!reply.null() && reply->Serialize(requestId) != 0) {
        // An envelope without its content must not go out as the answer.
        QS_LOG_ERROR(s_log, L"Failed to serialize the reply to messageId=" << requestId);
        return MessageSPtr();
    }
    return reply;
}

int CMacAgentMessageFactory::InsertMessageCache(int messageId, const ConnectionSPtr& connection)
{
    const int connectionId = connection.null() ? 0 : connection->GetConnId();
    QS_LOG_DEBUG(s_log, L"Inserting messageId=" << messageId << L"  into message cache");
    m_messageCache[CacheKey(connectionId, messageId)] = connection;
    return 0;
}

int CMacAgentMessageFactory::PostProcessMessage(const JSON_WRAPPER::Message& request, int connectionId)
{
    return DeleteMessageCache(connectionId, request.m_id);
}

int CMacAgentMessageFactory::DeleteMessageCache(int connectionId, int messageId)
{
    auto it = m_messageCache.find(CacheKey(connectionId, messageId));
    if (it == m_messageCache.end()) {
        QS_LOG_ERROR(s_log, L"Missing message cache entry for messageId=" << messageId);
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Deleting messageId=" << messageId << L" from message cache");
    m_messageCache.erase(it);
    return 0;
}

void CMacAgentMessageFactory::ReleaseMessageCache(int connectionId, int messageId)
{
    m_messageCache.erase(CacheKey(connectionId, messageId));
}

ConnectionSPtr CMacAgentMessageFactory::GetConnection(int connectionId, int messageId) const
{
    auto it = m_messageCache.find(CacheKey(connectionId, messageId));
    return it == m_messageCache.end() ? ConnectionSPtr() : it->second;
}

} // namespace MAC_AGENT
