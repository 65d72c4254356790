// CMacAgentConnectionAcceptor: the listening socket of the loopback server. It
// accepts a client, lets the peer policy check the client's process, allows
// one connection per process, wraps the socket in a Connection, lists it and
// posts a connection event. It also fans a message out to the registered
// connections as async events.
#pragma once

#include <list>

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "common/Connection/Connection.h"

namespace MAC_AGENT {

class IConnectionEventSink;

class CMacAgentConnectionAcceptor : public ACE_Event_Handler {
public:
    // The sink receives the connection and async events; it outlives the
    // acceptor.
    explicit CMacAgentConnectionAcceptor(IConnectionEventSink& sink);
    ~CMacAgentConnectionAcceptor() override;

    // Address reuse on, backlog 200, non-blocking. Unlike a bare mode switch
    // the result tells whether the socket is listening: 0, or -1.
    int Open(ACE_INET_Addr& address);
    int Close();
    // Leaves the list and closes the connection's socket.
    void Close(const ConnectionSPtr& connection);
    // Closes and forgets every listed connection.
    void CloseAll();

    ACE_HANDLE get_handle() const override;
    int handle_input(ACE_HANDLE handle) override;
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    void ProcessConnection(const ACE_SOCK_Stream_SPtr& stream, unsigned long pid);
    void PostAsyncNotification(const MessageSPtr& message, bool now);
    void PostAsyncPingMessage(const MessageSPtr& message, bool now);
    std::list<ConnectionSPtr> GetConnectionList();
    // The port the socket listens on, 0 when closed.
    unsigned short GetLocalPort() const;

private:
    void FanOut(const MessageSPtr& message, bool now, bool ping);

    IConnectionEventSink& m_sink;
    ACE_SOCK_Acceptor m_acceptor;
    std::list<ConnectionSPtr> m_connections;
    ACE_Thread_Mutex m_listLock;
};

} // namespace MAC_AGENT
