#include "SentrelBackendServer/src/connection/MacAgentConnectionAcceptor.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <ace/Guard_T.h>
#include <ace/Refcounted_Auto_Ptr.h>

#include "SentrelBackendServer/src/connection/ConnectionEventSink.h"
#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"
#include "SentrelBackendServer/src/connection/PeerValidator.h"
#include "common/EventProcessor/EventProcessor.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.ConnectionAcceptor");
} // namespace

CMacAgentConnectionAcceptor::CMacAgentConnectionAcceptor(IConnectionEventSink& sink)
    : ACE_Event_Handler(nullptr, 0), m_sink(sink)
{
}

CMacAgentConnectionAcceptor::~CMacAgentConnectionAcceptor()
{
    Close();
}

int CMacAgentConnectionAcceptor::Open(ACE_INET_Addr& address)
{
    if (m_acceptor.open(address, 1, address.get_type(), 200) == -1) {
        QS_LOG_ERROR(s_log,
                     L"Open: Failed to listen on port " << address.get_port_number() << L". Errno=" << errno);
        m_acceptor.close();
        return -1;
    }
    return m_acceptor.enable(ACE_NONBLOCK);
}

int CMacAgentConnectionAcceptor::Close()
{
    if (m_acceptor.get_handle() == ACE_INVALID_HANDLE)
        return 0;
    return m_acceptor.close();
}

void CMacAgentConnectionAcceptor::Close(const ConnectionSPtr& connection)
{
    if (connection.null())
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
    QS_LOG_INFO(s_log, L"Closing the connection for ConnId=" << connection->GetConnId());
    m_connections.remove_if([&](const ConnectionSPtr& c) { return c.get() == connection.get(); });
    connection->Close();
}

void CMacAgentConnectionAcceptor::CloseAll()
{
    std::list<ConnectionSPtr> connections;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
        connections.swap(m_connections);
    }
    for (const ConnectionSPtr& connection : connections) {
        connection->SetIsConnected(false);
        connection->Close();
    }
}

unsigned short CMacAgentConnectionAcceptor::GetLocalPort() const
{
    if (m_acceptor.get_handle() == ACE_INVALID_HANDLE)
        return 0;
    ACE_INET_Addr local;
    if (m_acceptor.get_local_addr(local) == -1)
        return 0;
    return local.get_port_number();
}

ACE_HANDLE CMacAgentConnectionAcceptor::get_handle() const
{
    const ACE_HANDLE handle = m_acceptor.get_handle();
    QS_LOG_DEBUG(s_log, L"CMacAgentConnectionAcceptor::get_handle() handle=" << handle);
    return handle;
}

int CMacAgentConnectionAcceptor::handle_input(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"handle_input:" << L"handle=" << handle);
    ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream());
    ACE_INET_Addr peer;
    if (m_acceptor.accept(*stream, &peer, nullptr, 1) == -1) {
        QS_LOG_DEBUG(s_log, L"handle_input: Accept Error: Client IP = "
                                << Widen(peer.get_host_addr() ? peer.get_host_addr() : "") << L", Port = "
                                << peer.get_port_number());
        return 0;
    }
    const std::string ip = peer.get_host_addr() ? peer.get_host_addr() : "";
    const unsigned int port = peer.get_port_number();
    QS_LOG_INFO(s_log, L"handle_input: Validating Client IP = " << Widen(ip) << L", Port = " << port);
    unsigned long pid = 0;
    IPeerValidator& validator = GetPeerValidator();
    if (!validator.ValidateTCPClient(ip, port, GetLocalPort(), pid) || pid == 0) {
        QS_LOG_ERROR(s_log, L"handle_input: Validation result for client - " << Widen(ip) << L", Port = "
                                                                             << port << L" - Failed");
        QS_LOG_ERROR(s_log, L"handle_input: Closing connection for Client IP = " << Widen(ip) << L", Port = "
                                                                                 << port);
        stream->close();
        return 0;
    }
    QS_LOG_DEBUG(s_log, L"handle_input: Validation result for client - " << Widen(ip) << L", Port = " << port
                                                                         << L" - Pass");
    if (validator.GetConnectionIdFromMap(pid) > 0) {
        QS_LOG_ERROR(s_log, L"handle_input: Validation result for client - "
                                << Widen(ip) << L", Port = " << port << L", ProcessId = " << pid
                                << L" - Failed");
        QS_LOG_ERROR(s_log, L"handle_input: Closing connection for Client IP = " << Widen(ip) << L", Port = "
                                                                                 << port);
        stream->close();
        return 0;
    }
    ProcessConnection(stream, pid);
    QS_LOG_INFO(s_log, L"handle_input: Accept Success: Client IP = " << Widen(ip) << L", Port = " << port);
    return 0;
}

void CMacAgentConnectionAcceptor::ProcessConnection(const ACE_SOCK_Stream_SPtr& stream, unsigned long pid)
{
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor = m_sink.GetEventProcessor();
    if (!processor) {
        QS_LOG_ERROR(s_log, L"Null EventProcessor instance in ProcessConnection()");
        stream->close();
        return;
    }
    // Replies and notifications are small frames written one by one: without
    // this each would wait for the peer's delayed acknowledgement of the last.
    int noDelay = 1;
    stream->set_option(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    ConnectionSPtr connection(new Connection(stream));
    connection->SetNonBlocking(true);
    connection->SetIsConnected(true);
    QS_LOG_DEBUG(s_log, L"Creating new connection for ConnId=" << connection->GetConnId());
    GetPeerValidator().AddConnectionIdInMap(connection->GetConnId(), pid);
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
        m_connections.push_back(connection);
    }
    auto* event = new CMacAgentConnectionEvent(connection);
    event->SetConnectionRegistrar(m_sink.GetConnectionRegistrar());
    QS_LOG_DEBUG(s_log, L"Posting ConnectionEvent with Id=" << CMacAgentConnectionEvent::EVENT_ID);
    processor->PostEvent(event);
}

int CMacAgentConnectionAcceptor::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask)
{
    QS_LOG_DEBUG(s_log,
                 L"CMacAgentConnectionAcceptor::handle_close() handle=" << handle << L", closeMask=" << mask);
    Close();
    return 0;
}

void CMacAgentConnectionAcceptor::PostAsyncNotification(const MessageSPtr& message, bool now)
{
    FanOut(message, now, false);
}

void CMacAgentConnectionAcceptor::PostAsyncPingMessage(const MessageSPtr& message, bool now)
{
    FanOut(message, now, true);
}

void CMacAgentConnectionAcceptor::FanOut(const MessageSPtr& message, bool now, bool ping)
{
    const std::wstring prefix = ping ? L"PostAsyncPingMessage: " : L"";
    QS_LOG_DEBUG(s_log, prefix << L"Received Async Notification for message="
                               << (message.null() ? -1 : static_cast<int>(message->m_type)) << L" now= "
                               << (now ? 1 : 0));
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor = m_sink.GetEventProcessor();
    if (!processor) {
        QS_LOG_ERROR(s_log, prefix << L"Null EventProcessor instance in PostAsyncNotification()");
        return;
    }
    const std::list<ConnectionSPtr> connections = GetConnectionList();
    QS_LOG_DEBUG(s_log, prefix << L"Number of active connections = " << connections.size());
    for (const ConnectionSPtr& connection : connections) {
        const bool ready = connection->IsRegistered() && (!ping || connection->IsReadyForPing());
        if (!ready) {
            if (ping)
                QS_LOG_DEBUG(s_log, L"PostAsyncPingMessage: Not Posting AsyncEvent (Ping) to the Connection="
                                        << connection->GetConnId()
                                        << L" as connection is not yet ready for ping.");
            else
                QS_LOG_DEBUG(s_log, L"Not Posting AsyncEvent to the Connection="
                                        << connection->GetConnId()
                                        << L" as connection is not yet registered.");
            continue;
        }
        auto* event = new CMacAgentAsyncEvent(connection);
        event->SetMessage(message);
        if (ping)
            QS_LOG_DEBUG(s_log, L"PostAsyncPingMessage: Posting AsyncEvent (Ping) with Id="
                                    << CMacAgentAsyncEvent::EVENT_ID << L"|to the Connection="
                                    << connection->GetConnId());
        else
            QS_LOG_DEBUG(s_log, L"Posting AsyncEvent with Id=" << CMacAgentAsyncEvent::EVENT_ID
                                                               << L"|to the Connection="
                                                               << connection->GetConnId());
        if (now)
            processor->ProcessAsyncEvent(event);
        else
            processor->PostEvent(event);
    }
}

std::list<ConnectionSPtr> CMacAgentConnectionAcceptor::GetConnectionList()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
    return m_connections;
}

} // namespace MAC_AGENT
