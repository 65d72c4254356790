// The three event handlers of the agent service's local server: a new
// connection is registered and greeted (banner with its client id, then the
// service status), a read is decoded and dispatched to the message factory,
// and a push is written. Every message the service originates takes the next
// odd id of one process-wide sequence (3, 5, 7, ...).
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageSPtr.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "common/Connection/Connection.h"
#include "common/EventProcessor/Event.h"

class CMacAgentMessageDriver;

namespace AGENT_SERVICE {

class CAgentBackendEventHandler {
public:
    virtual ~CAgentBackendEventHandler() {}
    virtual int ProcessEvent(VELMAR_COMMON::Event* event) = 0;
    virtual void CleanupEvent(VELMAR_COMMON::Event* event) { delete event; }

    // Adds step to the last id and returns it, atomically.
    static int GetNextId(int step);
    // Starts the sequence again, as in a new process (tests).
    static void ResetIdsForTests();
    // Writes the message's last serialised envelope as one frame; true once
    // every byte went out (a failed write shuts the connection down).
    bool SendMessage(const ConnectionSPtr& connection, const MessageSPtr& message);

private:
    static std::atomic<int> m_sMessageId;
    JSON_WRAPPER::CAgentJSONTransformer m_transformer;
};

class CAgentBackendConnEvHandler : public CAgentBackendEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
};

// Each connection has a frame decoder of its own, made at its first read and
// dropped when its peer closes: bytes of two connections never mix.
class CAgentBackendReadEvHandler : public CAgentBackendEventHandler {
public:
    CAgentBackendReadEvHandler();
    ~CAgentBackendReadEvHandler() override;
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
    // False only for start-reconnect (77).
    static bool IsResponseExpected(const JSON_WRAPPER::Message& message);
    // Connections with a decoder; for tests.
    std::size_t DriverCount() const { return m_drivers.size(); }

private:
    std::map<int, std::unique_ptr<CMacAgentMessageDriver>> m_drivers;
};

class CAgentBackendAsyncEvHandler : public CAgentBackendEventHandler {
public:
    int ProcessEvent(VELMAR_COMMON::Event* event) override;
};

} // namespace AGENT_SERVICE
