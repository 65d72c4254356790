// CMacAgentMessageFactory: one handler per message type the service knows,
// and the cache that remembers, while a request is handled, which connection
// it came on.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageSPtr.h"
#include "JSONWrapper/messaging/MessageType.h"
#include "common/Connection/Connection.h"

class CBackendServerOpsIf;

namespace MAC_AGENT {

class AgentMessageHandler;

class CMacAgentMessageFactory {
public:
    CMacAgentMessageFactory();
    ~CMacAgentMessageFactory();
    CMacAgentMessageFactory(const CMacAgentMessageFactory&) = delete;
    CMacAgentMessageFactory& operator=(const CMacAgentMessageFactory&) = delete;

    void BuildMessageHandlers();
    std::shared_ptr<AgentMessageHandler> GetMessageHandler(JSON_WRAPPER::MessageType type) const;
    // Installs or replaces the handler of a type (null removes it). Handlers
    // are installed at start-up, before any connection exists.
    void SetMessageHandler(JSON_WRAPPER::MessageType type,
                           const std::shared_ptr<AgentMessageHandler>& handler);

    // A new message of the type from its handler's BuildMessage; empty, with
    // an error line, when the type has no handler.
    MessageSPtr CreateMessage(JSON_WRAPPER::MessageType type);
    // The handler's reply, serialized with the request's id; empty when none
    // or when it could not be serialized.
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const ConnectionSPtr& connection,
                               CBackendServerOpsIf* operations);
    // The handler of a request answered off the event worker
    // (AgentMessageHandler::RunsOffWorker); null for every other request.
    std::shared_ptr<AgentMessageHandler> GetOffWorkerHandler(const JSON_WRAPPER::Message& request) const;
    // The reply serialized with the request's id; empty when there is none
    // or it could not be serialized. On any thread.
    static MessageSPtr SerializeReply(const MessageSPtr& reply, int requestId);

    // The cache's entries are keyed by the connection's id and the message
    // id: every agent numbers its requests from 0, so two agents' requests
    // may share an id while one of them still runs on the pool.
    int InsertMessageCache(int messageId, const ConnectionSPtr& connection);
    int PostProcessMessage(const JSON_WRAPPER::Message& request, int connectionId);
    // 0 removed, 1 absent.
    int DeleteMessageCache(int connectionId, int messageId);
    // Drops the entry of a request that got no reply, without a log line, so
    // the cache never outlives the handling of its requests.
    void ReleaseMessageCache(int connectionId, int messageId);
    ConnectionSPtr GetConnection(int connectionId, int messageId) const;
    std::size_t GetMessageCacheSize() const { return m_messageCache.size(); }

private:
    using CacheKey = std::pair<int, int>; // connection id, message id

    std::map<JSON_WRAPPER::MessageType, std::shared_ptr<AgentMessageHandler>> m_handlers;
    std::map<CacheKey, ConnectionSPtr> m_messageCache;
};

} // namespace MAC_AGENT
