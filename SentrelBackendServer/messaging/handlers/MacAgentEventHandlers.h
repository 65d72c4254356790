// The handlers of the three network events and their base, which numbers and
// sends what the service writes to the agents.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentMessageDriver.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentRequestPool.h"
#include "common/Connection/Connection.h"
#include "common/EventProcessor/Event.h"

class CBackendServerOpsIf;

namespace MAC_AGENT {

class AgentMessageHandler;
class CMacAgentMessageFactory;
class CMacAgentReadEvent;
class CMacAgentReplyEvent;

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

// 101: record the new connection's id and register it, sending the Banner
// before its reader is watched.
class CMacAgentConnEvHandler : public CMacAgentEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
};

// 102: decode what a connection sent, answer each request, or react to the
// connection's end. A request that may run long (an agent script) is
// answered on the request pool; until its reply (104) is written, the
// connection's later requests wait, so its replies keep their order, while
// other connections are served.
class CMacAgentReadEvHandler : public CMacAgentEventHandler {
public:
    CMacAgentReadEvHandler();
    ~CMacAgentReadEvHandler() override;
    // Events 102 and 104.
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
    // False exactly for the types 32 to 35.
    static bool IsResponseExpected(const JSON_WRAPPER::Message& message);
    // Drops every connection's undecoded input and waiting requests.
    void Reset();
    std::size_t DriverCount() const { return m_drivers.size(); }
    // Ends the requests running on the pool (their commands as at their
    // time-out) and joins its threads; StartRequests takes requests again.
    void StopRequests();
    void StartRequests();

    // Threads of the request pool.
    static constexpr std::size_t kRequestThreads = 4;

private:
    // What came on a connection after its request that runs on the pool.
    struct Waiting {
        ConnectionSPtr connection;
        std::list<JSON_WRAPPER::Message> messages; // the rest of that request's read
        // Later reads, undecoded; still counted against the reader's cap.
        std::deque<std::unique_ptr<CMacAgentReadEvent>> reads;
    };

    int ProcessData(const ConnectionSPtr& connection, const std::string& data);
    // Answers the messages in order, up to one that goes to the pool; that
    // one's successors then wait.
    void Answer(const ConnectionSPtr& connection, std::list<JSON_WRAPPER::Message>& messages);
    bool StartOnPool(const ConnectionSPtr& connection, const JSON_WRAPPER::Message& message,
                     const std::shared_ptr<AgentMessageHandler>& handler);
    void Reply(const ConnectionSPtr& connection, const JSON_WRAPPER::Message& message,
               const MessageSPtr& reply);
    int ProcessReply(std::unique_ptr<CMacAgentReplyEvent> event);

    // One driver per connection id: partial frames never mix across
    // connections. Used only on the event worker.
    std::map<int, std::unique_ptr<CMacAgentMessageDriver>> m_drivers;
    // Connections with a request on the pool, by id. Worker only.
    std::map<int, Waiting> m_waiting;
    CMacAgentRequestPool m_pool;
};

// 103: send a message the service originates.
class CMacAgentAsyncEvHandler : public CMacAgentEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
};

} // namespace MAC_AGENT
