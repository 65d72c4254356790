// The handlers of the three network events and their base, which numbers and
// sends what the service writes to the agents.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentMessageDriver.h"
#include "common/Connection/Connection.h"
#include "common/EventProcessor/Event.h"

class CBackendServerOpsIf;

namespace MAC_AGENT {

class CMacAgentMessageFactory;

class CMacAgentEventHandler {
public:
    virtual ~CMacAgentEventHandler() {}
    // Takes the event over; 0 when it was handled.
    virtual int ProcessEvent(VELMAR_COMMON::Event* event) = 0;
    virtual void CleanupEvent(VELMAR_COMMON::Event* event) { delete event; }

    // Frames the message's last serialized envelope and writes it; the
    // connection keeps frames whole and in order, and a peer that does not
    // read holds up only its own connection.
    void SendMessage(const ConnectionSPtr& connection, const MessageSPtr& message);
    // The next id of the service's own messages: 3, 5, 7, ...
    static int GetNextId(int step);

    static std::atomic<int> m_sMessageId;

protected:
    JSON_WRAPPER::CAgentJSONTransformer m_transformer;
};

// 101: register the new connection's reader, send the Banner, record the id.
class CMacAgentConnEvHandler : public CMacAgentEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
};

// 102: decode what a connection sent, answer each request, or react to the
// connection's end.
class CMacAgentReadEvHandler : public CMacAgentEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
    // False exactly for the types 32 to 35.
    static bool IsResponseExpected(const JSON_WRAPPER::Message& message);
    // Drops every connection's undecoded input.
    void Reset();
    std::size_t DriverCount() const { return m_drivers.size(); }

private:
    // Hands one request to its handler and sends the reply.
    void HandleMessage(const JSON_WRAPPER::Message& message, const ConnectionSPtr& connection,
                       CMacAgentMessageFactory& factory, CBackendServerOpsIf* operations);

    // One driver per connection id: partial frames never mix across
    // connections. Used only on the event worker.
    std::map<int, std::unique_ptr<CMacAgentMessageDriver>> m_drivers;
};

// 103: send a message the service originates.
class CMacAgentAsyncEvHandler : public CMacAgentEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
};

} // namespace MAC_AGENT
