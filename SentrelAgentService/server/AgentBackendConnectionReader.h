// CAgentBackendConnectionReader: the reactor handler of one registered
// connection of the agent service's local server. A readable socket is
// drained into a read event; a closed or failed one posts a read event with
// status -1, and its close routine marks the connection closed and drops the
// connection's client id and process entry.
#pragma once

#include <atomic>

#include <ace/Event_Handler.h>

#include "common/Connection/Connection.h"

namespace AGENT_SERVICE {

class CAgentBackendConnectionReader : public ACE_Event_Handler {
public:
    explicit CAgentBackendConnectionReader(const ConnectionSPtr& connection);
    ~CAgentBackendConnectionReader() override;

    int SetNonBlocking(bool on);
    void SetMask(unsigned long mask) { m_mask = mask; }
    unsigned long GetMask() const { return m_mask; }
    const ConnectionSPtr& GetConnection() const { return m_connection; }
    // True once the reactor has run its close routine.
    bool IsClosed() const { return m_bClosed.load(); }

    ACE_HANDLE get_handle() const override;
    int handle_input(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

private:
    ConnectionSPtr m_connection;
    unsigned long m_mask = 0;
    std::atomic<bool> m_bFailed{false};
    std::atomic<bool> m_bClosed{false};
};

} // namespace AGENT_SERVICE
