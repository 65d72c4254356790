#include "SentrelAgentService/server/AgentBackendConnectionAcceptor.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "SentrelAgentService/server/AgentBackendEventRegistry.h"
#include "SentrelAgentService/server/AgentBackendNetworkEvents.h"
#include "common/Connection/PeerValidator.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendConnectionAcceptor");

std::wstring PeerText(const std::string& ip, unsigned int port)
{
    return Widen(ip) + L", Port = " + std::to_wstring(port);
}

} // namespace

CAgentBackendConnectionAcceptor::CAgentBackendConnectionAcceptor() : ACE_Event_Handler(nullptr, 0) {}

CAgentBackendConnectionAcceptor::~CAgentBackendConnectionAcceptor()
{
    Close();
}

int CAgentBackendConnectionAcceptor::Open(ACE_INET_Addr& address)
{
    if (m_acceptor.open(address, 1, address.get_type(), 200) == -1) {
        QS_LOG_ERROR(s_log,
                     L"Open: Failed to listen on port " << address.get_port_number() << L". Errno=" << errno);
        m_acceptor.close();
        return -1;
    }
    const unsigned int port = GetLocalPort();
    std::string error;
    if (!MAC_AGENT::GetPeerValidator().StartServing(port, &error)) {
        QS_LOG_ERROR(s_log, L"Open: Cannot check the peers of port " << port << L": " << Widen(error));
        m_acceptor.close();
        return -1;
    }
    m_servingPort = port;
    return m_acceptor.enable(ACE_NONBLOCK);
}

int CAgentBackendConnectionAcceptor::Close()
{
    if (m_servingPort != 0)
        MAC_AGENT::GetPeerValidator().StopServing(m_servingPort);
    m_servingPort = 0;
    if (m_acceptor.get_handle() == ACE_INVALID_HANDLE)
        return 0;
    return m_acceptor.close();
}

void CAgentBackendConnectionAcceptor::Close(const ConnectionSPtr& connection)
{
    if (connection.null())
        return;
    std::lock_guard<std::mutex> lock(m_listLock);
    QS_LOG_INFO(s_log, L"Close: Closing the connection for ConnId=" << connection->GetConnId());
    m_connections.remove_if([&](const ConnectionSPtr& c) { return c.get() == connection.get(); });
    connection->Close();
}

unsigned short CAgentBackendConnectionAcceptor::GetLocalPort() const
{
    ACE_INET_Addr local;
    if (m_acceptor.get_handle() == ACE_INVALID_HANDLE || m_acceptor.get_local_addr(local) == -1)
        return 0;
    return local.get_port_number();
}

ACE_HANDLE CAgentBackendConnectionAcceptor::get_handle() const
{
    return m_acceptor.get_handle();
}

int CAgentBackendConnectionAcceptor::handle_input(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"handle_input: " << L"handle=" << handle);
    ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream());
    ACE_INET_Addr peer;
    if (m_acceptor.accept(*stream, &peer, nullptr, 1) == -1) {
        QS_LOG_DEBUG(s_log, L"handle_input: Accept Error: Client IP = "
                                << Widen(peer.get_host_addr() ? peer.get_host_addr() : ""));
        return 0;
    }
    const std::string ip = peer.get_host_addr() ? peer.get_host_addr() : "";
    const unsigned int port = peer.get_port_number();
    QS_LOG_INFO(s_log, L"handle_input: Incoming connection: Client IP = " << PeerText(ip, port));
    unsigned long pid = 0;
    MAC_AGENT::IPeerValidator& validator = MAC_AGENT::GetPeerValidator();
    const bool valid = validator.ValidateTCPClient(ip, port, GetLocalPort(), pid) && pid > 0;
    QS_LOG_INFO(s_log, L"handle_input: Validation result for client - "
                           << PeerText(ip, port) << L", ProcessId = " << pid
                           << (valid ? L" - Pass" : L" - Failed"));
    if (valid && validator.GetConnectionIdFromMap(pid) > 0) {
        QS_LOG_ERROR(s_log, L"handle_input: Validation result for client - "
                                << PeerText(ip, port) << L", ProcessId = " << pid << L" - Failed");
    } else if (valid) {
        ProcessConnection(stream, pid);
        QS_LOG_INFO(s_log, L"handle_input: Accept Success: Client IP = " << PeerText(ip, port));
        return 0;
    }
    QS_LOG_ERROR(s_log, L"handle_input: Closing connection for Client IP = " << PeerText(ip, port));
    stream->close();
    return 0;
}

void CAgentBackendConnectionAcceptor::ProcessConnection(const ACE_SOCK_Stream_SPtr& stream, unsigned long pid)
{
    CAgentBackendEventRegistry* registry = CAgentBackendEventRegistry::GetInstance();
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor = registry->GetEventProcessor();
    if (!processor) {
        QS_LOG_ERROR(s_log, L"ProcessConnection: Null EventProcessor instance");
        stream->close();
        return;
    }
    // Pushes are small frames written one by one: without this each would
    // wait for the peer's delayed acknowledgement of the last.
    int noDelay = 1;
    stream->set_option(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    ConnectionSPtr connection(new Connection(stream));
    connection->SetNonBlocking(true);
    connection->SetIsConnected(true);
    QS_LOG_DEBUG(s_log, L"ProcessConnection: Creating new connection for ConnId=" << connection->GetConnId());
    MAC_AGENT::GetPeerValidator().AddConnectionIdInMap(connection->GetConnId(), pid);
    auto* event = new CAgentBackendConnectionEvent(connection);
    event->SetConnectionRegistrar(registry->GetConnectionRegistrar());
    QS_LOG_DEBUG(s_log, L"ProcessConnection: Posting ConnectionEvent with Id="
                            << CAgentBackendConnectionEvent::EVENT_ID);
    {
        // Listed before its event can run, so a refusal finds it to remove.
        std::lock_guard<std::mutex> lock(m_listLock);
        m_connections.push_back(connection);
    }
    processor->PostEvent(event);
}

int CAgentBackendConnectionAcceptor::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask)
{
    QS_LOG_DEBUG(s_log, L"handle_close: handle=" << handle << L", closeMask=" << mask);
    Close();
    return 0;
}

std::list<ConnectionSPtr> CAgentBackendConnectionAcceptor::GetConnectionList() const
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return m_connections;
}

bool CAgentBackendConnectionAcceptor::PostAsyncNotification(const MessageSPtr& message, bool now,
                                                            bool firstOnly)
{
    QS_LOG_DEBUG(s_log, L"PostAsyncNotification: Received Async Notification for message="
                            << (message.null() ? -1 : static_cast<int>(message->m_type)) << L" now= " << now);
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor =
        CAgentBackendEventRegistry::GetInstance()->GetEventProcessor();
    if (!processor || message.null()) {
        QS_LOG_ERROR(s_log, L"PostAsyncNotification: Null EventProcessor instance or message");
        return false;
    }
    const std::list<ConnectionSPtr> connections = GetConnectionList();
    QS_LOG_DEBUG(s_log, L"PostAsyncNotification: Number of active connections = " << connections.size());
    bool delivered = false;
    bool serialized = false;
    for (const ConnectionSPtr& connection : connections) {
        // A peer that closed is skipped: the push goes to a live plug-in.
        if (!connection->IsRegistered() || !connection->IsConnected()) {
            QS_LOG_DEBUG(s_log, L"PostAsyncNotification: Not Posting AsyncEvent to the Connection="
                                    << connection->GetConnId() << L" as connection is not yet registered.");
            continue;
        }
        // The body is built and enciphered once for the push; each
        // connection's event then only stamps its own id.
        if (!serialized) {
            if (message->Serialize(0) != 0) {
                QS_LOG_ERROR(s_log, L"PostAsyncNotification: Failed to serialize the message "
                                        << Widen(message->m_name) << L". Not sending message");
                return false;
            }
            serialized = true;
        }
        auto* event = new CAgentBackendAsyncEvent(connection);
        event->SetMessage(message);
        event->SetContentSerialized(true);
        const std::shared_ptr<std::atomic<bool>> written = event->GetWritten();
        QS_LOG_DEBUG(s_log, L"PostAsyncNotification: Posting AsyncEvent with Id="
                                << CAgentBackendAsyncEvent::EVENT_ID << L"|to the Connection="
                                << connection->GetConnId());
        if (now) {
            processor->ProcessAsyncEvent(event);
            delivered = written->load() || delivered;
        } else {
            processor->PostEvent(event);
            delivered = true;
        }
        if (firstOnly) {
            QS_LOG_DEBUG(s_log, L"PostAsyncNotification: Posted AsyncEvent only to the Connection="
                                    << connection->GetConnId() << L" .");
            break;
        }
    }
    return delivered;
}

void CAgentBackendConnectionAcceptor::PostAsyncPingMessage(const MessageSPtr& message, bool now)
{
    QS_LOG_DEBUG(s_log, L"PostAsyncPingMessage: message="
                            << (message.null() ? -1 : static_cast<int>(message->m_type)) << L" now= " << now);
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor =
        CAgentBackendEventRegistry::GetInstance()->GetEventProcessor();
    if (!processor || message.null()) {
        QS_LOG_ERROR(s_log, L"PostAsyncPingMessage: Null EventProcessor instance or message");
        return;
    }
    const std::list<ConnectionSPtr> connections = GetConnectionList();
    QS_LOG_DEBUG(s_log, L"PostAsyncPingMessage: Number of active connections = " << connections.size());
    for (const ConnectionSPtr& connection : connections) {
        if (!connection->IsRegistered() || !connection->IsReadyForPing()) {
            QS_LOG_DEBUG(s_log, L"PostAsyncPingMessage: Not Posting AsyncEvent (Ping) to the Connection="
                                    << connection->GetConnId()
                                    << L" as connection is not yet ready for ping.");
            continue;
        }
        auto* event = new CAgentBackendAsyncEvent(connection);
        event->SetMessage(message);
        QS_LOG_DEBUG(s_log, L"PostAsyncPingMessage: Posting AsyncEvent (Ping) with Id="
                                << CAgentBackendAsyncEvent::EVENT_ID << L"|to the Connection="
                                << connection->GetConnId());
        if (now)
            processor->ProcessAsyncEvent(event);
        else
            processor->PostEvent(event);
    }
}

} // namespace AGENT_SERVICE
