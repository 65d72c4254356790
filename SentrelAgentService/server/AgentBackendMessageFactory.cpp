#include "SentrelAgentService/server/AgentBackendMessageFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "common/Logging/Log.h"

using JSON_WRAPPER::MessageConstants;
using JSON_WRAPPER::MessageType;
using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendMessageFactory");
VELMAR_COMMON::Logger s_reconnectLog("SentrelAgentService.SentrelStartReconnectHandler");

} // namespace

MessageSPtr BannerMessageHandler::BuildMessage()
{
    auto* banner = new JSON_WRAPPER::CBannerMessage();
    banner->SetOS(MessageConstants::MAC_AGENT_OS);
    banner->SetVersion(CAuthSession::AGENT_VERSION);
    banner->SetServer(MessageConstants::SENTREL_AGENT_SERVICE);
    return MessageSPtr(banner);
}

MessageSPtr PingRequestMessageHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::Message(JSON_WRAPPER::MT_PING_REQUEST));
}

MessageSPtr SentrelStartReconnectHandler::BuildMessage()
{
    return MessageSPtr(new JSON_WRAPPER::CSentrelStartReconnect());
}

MessageSPtr SentrelStartReconnectHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                         const CAgentBackendOpsIf* operations,
                                                         int connectionId)
{
    QS_LOG_DEBUG(s_reconnectLog, L"SentrelStartReconnectHandler: Inside ProcessMessage");
    JSON_WRAPPER::CSentrelStartReconnect request;
    request.m_id = message.m_id;
    JSON_WRAPPER::MessageObj content = message.m_content;
    request.Deserialize(content);
    QS_LOG_INFO(s_reconnectLog, L"SentrelStartReconnectHandler: Interface Name - " << request.m_sIfName);
    if (!operations) {
        QS_LOG_ERROR(s_reconnectLog, L"SentrelStartReconnectHandler: ClientOps is NULL");
        return MessageSPtr();
    }
    // The body carries the client id and the time stamp: one that does not
    // decipher can prove neither.
    auto* ops = const_cast<CAgentBackendOpsIf*>(operations);
    if (!request.IsBodyDecoded() ||
        !ops->ValidateMessageRequest(connectionId, &request, true, MAX_REQUEST_AGE_SECS)) {
        QS_LOG_ERROR(s_reconnectLog, L"ProcessMessage: Start reconnect request is invalid.");
        return MessageSPtr();
    }
    const bool started = ops->StartReconnect(request.m_sIfName);
    QS_LOG_INFO(s_reconnectLog, L"SentrelStartReconnectHandler: StartReconnect returned - " << started);
    return MessageSPtr();
}

CAgentBackendMessageFactory::CAgentBackendMessageFactory()
{
    BuildMessageHandlers();
}

CAgentBackendMessageFactory::~CAgentBackendMessageFactory()
{
    for (auto& entry : m_handlers)
        entry.second.reset();
    m_messageCache.clear();
}

void CAgentBackendMessageFactory::BuildMessageHandlers()
{
    using namespace JSON_WRAPPER;
    m_handlers[MT_BANNER] = std::make_shared<BannerMessageHandler>();
    m_handlers[MT_PING_REQUEST] = std::make_shared<PingRequestMessageHandler>();
    m_handlers[MT_AGENT_SERVICE_STATUS_MESSAGE] =
        std::make_shared<EmptyMessageHandler<CAgentServiceStatusMessage>>();
    m_handlers[MT_AGENT_HEALTH_STATUS] = std::make_shared<EmptyMessageHandler<CAgentHealthStatus>>();
    m_handlers[MT_AGENT_BUTTONS_STATE] = std::make_shared<EmptyMessageHandler<CAgentButtonsState>>();
    m_handlers[MT_AGENT_UPGRADE_INFO] = std::make_shared<EmptyMessageHandler<CAgentUpgradeInfo>>();
    m_handlers[MT_AGENT_NOTIFY_MESSAGE] = std::make_shared<EmptyMessageHandler<CAgentNotifyMessage>>();
    m_handlers[MT_AGENT_DIAGNOSTIC_LOG_MESSAGE] =
        std::make_shared<EmptyMessageHandler<CAgentDiagnosticLogMessage>>();
    m_handlers[MT_AGENT_UPDATE_AGENT_SETTINGS] =
        std::make_shared<EmptyMessageHandler<CAgentUpdateAgentSettings>>();
    m_handlers[MT_SENTREL_START_RECONNECT] = std::make_shared<SentrelStartReconnectHandler>();
    m_handlers[MT_AGENT_SERVICE_MESSAGE] = std::make_shared<EmptyMessageHandler<CAgentServiceMessage>>();
}

std::shared_ptr<AgentMessageHandler>
CAgentBackendMessageFactory::GetMessageHandler(const MessageType& type) const
{
    auto it = m_handlers.find(type);
    return it == m_handlers.end() ? std::shared_ptr<AgentMessageHandler>() : it->second;
}

MessageSPtr CAgentBackendMessageFactory::CreateMessage(const MessageType& type)
{
    std::shared_ptr<AgentMessageHandler> handler = GetMessageHandler(type);
    if (!handler) {
        QS_LOG_ERROR(s_log, L"CreateMessage: Encountered UNKNOWN MessageType = " << static_cast<int>(type));
        return MessageSPtr();
    }
    return handler->BuildMessage();
}

MessageSPtr CAgentBackendMessageFactory::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                        const ConnectionSPtr& connection,
                                                        const CAgentBackendOpsIf* operations)
{
    MessageSPtr reply;
    const MessageType type = MessageConstants::GetInstance()->GetMessageType(message.m_name);
    if (type == JSON_WRAPPER::MT_NO_TYPE) {
        QS_LOG_ERROR(s_log, L"ProcessMessage: UnknownMessage message type for message name = "
                                << Widen(message.m_name));
        return reply;
    }
    InsertMessageCache(message.m_id, connection);
    std::shared_ptr<AgentMessageHandler> handler = GetMessageHandler(type);
    if (!handler) {
        QS_LOG_ERROR(s_log, L"ProcessMessage: Encountered UNKNOWN MessageType = " << static_cast<int>(type));
    } else {
        reply = handler->ProcessMessage(message, operations, connection.null() ? 0 : connection->GetConnId());
        if (!reply.null())
            reply->Serialize(message.m_id);
    }
    // No reply, nothing left to route: the entry would only grow the cache.
    if (reply.null())
        DeleteMessageCache(message.m_id);
    return reply;
}

int CAgentBackendMessageFactory::InsertMessageCache(int messageId, const ConnectionSPtr& connection)
{
    QS_LOG_DEBUG(s_log, L"InsertMessageCache: Inserting messageId=" << messageId << L"  into message cache");
    m_messageCache[messageId] = connection;
    return 0;
}

int CAgentBackendMessageFactory::DeleteMessageCache(int messageId)
{
    auto it = m_messageCache.find(messageId);
    if (it == m_messageCache.end()) {
        QS_LOG_DEBUG(s_log, L"DeleteMessageCache: Missing message cache entry for messageId=" << messageId);
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Deleting messageId=" << messageId << L" from message cache");
    m_messageCache.erase(it);
    return 0;
}

int CAgentBackendMessageFactory::PostProcessMessage(const JSON_WRAPPER::Message& message)
{
    return DeleteMessageCache(message.m_id);
}

ConnectionSPtr CAgentBackendMessageFactory::GetConnection(int messageId) const
{
    auto it = m_messageCache.find(messageId);
    return it == m_messageCache.end() ? ConnectionSPtr() : it->second;
}

void CAgentBackendMessageFactory::DropConnection(int connectionId)
{
    for (auto it = m_messageCache.begin(); it != m_messageCache.end();) {
        if (!it->second.null() && it->second->GetConnId() == connectionId)
            it = m_messageCache.erase(it);
        else
            ++it;
    }
}

} // namespace AGENT_SERVICE
