// CAgentBackendConnectionAcceptor: the listening socket of the agent
// service's local server. It admits a client only when the peer policy traces
// its exact 4-tuple to a process with the maker's signature that holds no
// other connection, lists it in accept order and posts its connection event;
// everyone else is closed with nothing sent. It also fans pushes and pings
// out to the listed connections.
#pragma once

#include <list>
#include <mutex>

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/Connection.h"

namespace AGENT_SERVICE {

class CAgentBackendConnectionAcceptor : public ACE_Event_Handler {
public:
    CAgentBackendConnectionAcceptor();
    ~CAgentBackendConnectionAcceptor() override;

    // Address reuse on, backlog 200, non-blocking; 0 when listening, else -1.
    int Open(ACE_INET_Addr& address);
    int Close();
    // Leaves the list and closes the connection's socket.
    void Close(const ConnectionSPtr& connection);

    ACE_HANDLE get_handle() const override;
    int handle_input(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    void ProcessConnection(const ACE_SOCK_Stream_SPtr& stream, unsigned long peerProcessId);
    std::list<ConnectionSPtr> GetConnectionList() const;
    // Writes the message at once (now) or queues it for every connected and
    // registered connection in accept order, or for the first of them only.
    // True when at least one was written (now) or queued.
    bool PostAsyncNotification(const MessageSPtr& message, bool now, bool firstOnly);
    // To every connection registered more than 60 s ago.
    void PostAsyncPingMessage(const MessageSPtr& message, bool now);
    unsigned short GetLocalPort() const;

private:
    ACE_SOCK_Acceptor m_acceptor;
    unsigned int m_servingPort = 0; // the port whose peers' checks were started
    std::list<ConnectionSPtr> m_connections;
    mutable std::mutex m_listLock;
};

} // namespace AGENT_SERVICE
