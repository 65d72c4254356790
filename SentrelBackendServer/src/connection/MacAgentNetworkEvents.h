// The events the acceptor and the connection reader post to the event
// registry's processor: a new connection (101), data read or a failed read
// (102), and a message the service sends on its own (103); and the reply to
// a request answered off the event worker (104).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/Connection.h"
#include "common/Connection/ConnectionRegistrar.h"
#include "common/EventProcessor/Event.h"

namespace MAC_AGENT {

typedef ACE_Refcounted_Auto_Ptr<IConnectionRegistrar, ACE_Thread_Mutex> IConnectionRegistrarSPtr;

class CMacAgentNetworkEvent : public VELMAR_COMMON::Event {
public:
    explicit CMacAgentNetworkEvent(const ConnectionSPtr& connection) : m_connection(connection) {}
    ~CMacAgentNetworkEvent() override {}

    const ConnectionSPtr& GetConnection() const { return m_connection; }
    const IConnectionRegistrarSPtr& GetConnectionRegistrar() const { return m_registrar; }
    void SetConnectionRegistrar(const IConnectionRegistrarSPtr& registrar) { m_registrar = registrar; }

private:
    ConnectionSPtr m_connection;
    IConnectionRegistrarSPtr m_registrar;
};

class CMacAgentConnectionEvent : public CMacAgentNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 101;
    explicit CMacAgentConnectionEvent(const ConnectionSPtr& connection) : CMacAgentNetworkEvent(connection) {}
    uint16_t GetEventId() const override { return EVENT_ID; }
};

// Bytes read and not yet decoded, per connection: the reader adds what it
// posts, the read handler takes off what it has processed.
typedef std::shared_ptr<std::atomic<std::size_t>> PendingBytesSPtr;

class CMacAgentReadEvent : public CMacAgentNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 102;
    CMacAgentReadEvent(const ConnectionSPtr& connection, const int& status, const std::string& data)
        : CMacAgentNetworkEvent(connection), m_iStatus(status), m_data(data)
    {
    }
    ~CMacAgentReadEvent() override
    {
        if (m_pending)
            m_pending->fetch_sub(m_data.size());
    }
    uint16_t GetEventId() const override { return EVENT_ID; }

    int GetStatus() const { return m_iStatus; }
    const std::string& GetData() const { return m_data; }
    // Counts the data as pending until this event is destroyed.
    void SetPendingCounter(const PendingBytesSPtr& pending)
    {
        m_pending = pending;
        if (m_pending)
            m_pending->fetch_add(m_data.size());
    }

private:
    int m_iStatus; // 0: data read; -1: the connection failed or the peer closed
    std::string m_data;
    PendingBytesSPtr m_pending;
};

class CMacAgentAsyncEvent : public CMacAgentNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 103;
    explicit CMacAgentAsyncEvent(const ConnectionSPtr& connection) : CMacAgentNetworkEvent(connection) {}
    uint16_t GetEventId() const override { return EVENT_ID; }

    const MessageSPtr& GetMessage() const { return m_message; }
    void SetMessage(const MessageSPtr& message) { m_message = message; }

private:
    MessageSPtr m_message;
};

// The reply to a request that ran off the event worker, to be written on its
// connection by the worker, in the order of that connection's requests.
class CMacAgentReplyEvent : public CMacAgentNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 104;
    CMacAgentReplyEvent(const ConnectionSPtr& connection, const JSON_WRAPPER::Message& request,
                        const MessageSPtr& reply)
        : CMacAgentNetworkEvent(connection), m_request(request), m_reply(reply)
    {
    }
    uint16_t GetEventId() const override { return EVENT_ID; }

    const JSON_WRAPPER::Message& GetRequest() const { return m_request; }
    const MessageSPtr& GetReply() const { return m_reply; }

private:
    JSON_WRAPPER::Message m_request;
    MessageSPtr m_reply; // empty: the request's handling produced none
};

} // namespace MAC_AGENT
