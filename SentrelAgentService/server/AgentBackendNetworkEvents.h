// The events of the agent service's local server: a new connection (101),
// bytes read or a failed read (102), and a message to push (103). The poster
// creates an event, the handler of its id processes and deletes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/Connection.h"
#include "common/Connection/ConnectionRegistrar.h"
#include "common/EventProcessor/Event.h"

typedef std::shared_ptr<IConnectionRegistrar> AgentBackendRegistrarSPtr;

class CAgentBackendNetworkEvent : public VELMAR_COMMON::Event {
public:
    explicit CAgentBackendNetworkEvent(const ConnectionSPtr& connection) : m_connection(connection) {}

    const ConnectionSPtr& GetConnection() const { return m_connection; }
    const AgentBackendRegistrarSPtr& GetConnectionRegistrar() const { return m_registrar; }
    void SetConnectionRegistrar(const AgentBackendRegistrarSPtr& registrar) { m_registrar = registrar; }

private:
    ConnectionSPtr m_connection;
    AgentBackendRegistrarSPtr m_registrar;
};

class CAgentBackendConnectionEvent : public CAgentBackendNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 101;
    using CAgentBackendNetworkEvent::CAgentBackendNetworkEvent;
    uint16_t GetEventId() const override { return EVENT_ID; }
};

class CAgentBackendReadEvent : public CAgentBackendNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 102;
    CAgentBackendReadEvent(const ConnectionSPtr& connection, int status, const std::string& data)
        : CAgentBackendNetworkEvent(connection), m_iStatus(status), m_data(data)
    {
    }
    uint16_t GetEventId() const override { return EVENT_ID; }

    // 0: data read; -1: the peer closed or the read failed.
    int GetStatus() const { return m_iStatus; }
    const std::string& GetData() const { return m_data; }

private:
    int m_iStatus;
    std::string m_data;
};

class CAgentBackendAsyncEvent : public CAgentBackendNetworkEvent {
public:
    static constexpr uint16_t EVENT_ID = 103;
    using CAgentBackendNetworkEvent::CAgentBackendNetworkEvent;
    uint16_t GetEventId() const override { return EVENT_ID; }

    const MessageSPtr& GetMessage() const { return m_message; }
    void SetMessage(const MessageSPtr& message) { m_message = message; }
    // Set true by the handler once the whole frame was written; the poster
    // keeps its own reference, since the handler deletes the event.
    const std::shared_ptr<std::atomic<bool>>& GetWritten() const { return m_written; }
    // Set by a poster that serialised the message for this push already: the
    // handler only gives it the connection's own id.
    bool IsContentSerialized() const { return m_bContentSerialized; }
    void SetContentSerialized(bool serialized) { m_bContentSerialized = serialized; }

private:
    MessageSPtr m_message;
    bool m_bContentSerialized = false;
    std::shared_ptr<std::atomic<bool>> m_written = std::make_shared<std::atomic<bool>>(false);
};
