// CAgentBackendMessageFactory: one handler per message type the agent
// service's local server deals with. A handler builds an empty message of its
// type (greeting, status, ping, notifications) and acts on a request of it;
// only start-reconnect (77) has an effect, and no request is answered. The
// factory also remembers, per request id, the connection a request came from
// while a reply to it may still be written.
#pragma once

#include <map>
#include <memory>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/Connection.h"

class CAgentBackendOpsIf;

namespace AGENT_SERVICE {

class AgentMessageHandler {
public:
    virtual ~AgentMessageHandler() {}
    // The reply; empty when there is none.
    virtual MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request,
                                       const CAgentBackendOpsIf* operations, int connectionId) = 0;
    virtual MessageSPtr BuildMessage() = 0;
};

// Accepts a request and does nothing with it.
class MessageHandlerAdapter : public AgentMessageHandler {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message&, const CAgentBackendOpsIf*, int) override
    {
        return MessageSPtr();
    }
};

// Banner (0): "macOS", the agent version and "Quillgate Sentrel Service";
// the greeting adds the connection's client id.
class BannerMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

// PingRequest (6): a plain message without content.
class PingRequestMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

// A fresh, empty message of class T.
template <class T> class EmptyMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override { return MessageSPtr(new T()); }
};

// SentrelStartReconnect (77): a request that carries its connection's client
// id and a recent time stamp asks the agent core to reconnect the interface.
class SentrelStartReconnectHandler : public MessageHandlerAdapter {
public:
    static constexpr int MAX_REQUEST_AGE_SECS = 240;
    MessageSPtr BuildMessage() override;
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CAgentBackendOpsIf* operations,
                               int connectionId) override;
};

class CAgentBackendMessageFactory {
public:
    CAgentBackendMessageFactory();
    ~CAgentBackendMessageFactory();
    CAgentBackendMessageFactory(const CAgentBackendMessageFactory&) = delete;
    CAgentBackendMessageFactory& operator=(const CAgentBackendMessageFactory&) = delete;

    // Empty for a type without handler.
    MessageSPtr CreateMessage(const JSON_WRAPPER::MessageType& type);
    std::shared_ptr<AgentMessageHandler> GetMessageHandler(const JSON_WRAPPER::MessageType& type) const;
    // Handles one received request; the reply (serialised with the request's
    // id) or empty. The request's cache entry lives only while a reply is to
    // be written: without a reply it is gone when this returns.
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& message, const ConnectionSPtr& connection,
                               const CAgentBackendOpsIf* operations);

    int InsertMessageCache(int messageId, const ConnectionSPtr& connection);
    // 0, or 1 when there is no entry.
    int DeleteMessageCache(int messageId);
    // After the reply to the message was written.
    int PostProcessMessage(const JSON_WRAPPER::Message& message);
    ConnectionSPtr GetConnection(int messageId) const;
    // Forgets every request of a connection that closed.
    void DropConnection(int connectionId);
    std::size_t CacheSize() const { return m_messageCache.size(); }

private:
    void BuildMessageHandlers();

    std::map<JSON_WRAPPER::MessageType, std::shared_ptr<AgentMessageHandler>> m_handlers;
    std::map<int, ConnectionSPtr> m_messageCache;
};

} // namespace AGENT_SERVICE
