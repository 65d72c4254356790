#include "SentrelPluginManager/connection/AgentConnectionConnector.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <ace/Guard_T.h>
#include <ace/Time_Value.h>

#include "common/Logging/Log.h"
#include "platform/PeerClaim/PeerClaim.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.ConnectionConnector");

std::wstring HostText(const ACE_INET_Addr& address)
{
    const char* text = address.get_host_addr();
    return Widen(text ? text : "");
}

} // namespace

CAgentConnectionConnector::CAgentConnectionConnector() {}

CAgentConnectionConnector::~CAgentConnectionConnector() {}

int CAgentConnectionConnector::Connect(const ACE_INET_Addr& remote, int timeoutSecs)
{
    QS_LOG_DEBUG(s_log, L"Connect: Trying to connect to " << HostText(remote) << L" at port - "
                                                          << remote.get_port_number());
    return DoConnect(remote, nullptr, timeoutSecs);
}

int CAgentConnectionConnector::Connect(const ACE_INET_Addr& remote, const ACE_INET_Addr& local,
                                       int timeoutSecs)
{
    if (IsConnected()) {
        QS_LOG_WARN(s_log,
                    L"Connect: Previous Connection still active. Closing it before trying new connection");
        Close();
    }
    QS_LOG_DEBUG(s_log, L"Connect: Trying to connect from " << HostText(local) << L" to " << HostText(remote)
                                                            << L" at port - " << remote.get_port_number());
    return DoConnect(remote, &local, timeoutSecs);
}

int CAgentConnectionConnector::DoConnect(const ACE_INET_Addr& remote, const ACE_INET_Addr* local,
                                         int timeoutSecs)
{
    ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream());
    ACE_Time_Value timeout(timeoutSecs < 0 ? 0 : timeoutSecs, 0);
    if (remote.get_ip_address() == INADDR_LOOPBACK) {
        // A loopback server knows its peer by the claim its maker makes first.
        char localText[INET_ADDRSTRLEN] = {0};
        if (local)
            local->get_host_addr(localText, sizeof localText);
        std::string error;
        const int fd =
            qs_platform::ConnectClaimed(remote.get_port_number(), localText,
                                        std::chrono::seconds(timeoutSecs < 0 ? 0 : timeoutSecs), &error);
        if (fd < 0) {
            QS_LOG_ERROR(s_log, L"Connect: Failed to connect to Remote Server. Error - " << Widen(error));
            return -1;
        }
        stream->set_handle(fd);
    } else {
        const int rc = local ? m_connector.connect(*stream, remote, &timeout, *local)
                             : m_connector.connect(*stream, remote, &timeout);
        if (rc != 0) {
            QS_LOG_ERROR(s_log, L"Connect: Failed to connect to Remote Server. Error - " << errno);
            stream->close();
            return -1;
        }
    }
    ACE_INET_Addr peer;
    if (stream->get_remote_addr(peer) == -1) {
        QS_LOG_WARN(s_log, L"Connect: Failed to get remote address.");
        QS_LOG_DEBUG(s_log, L"Connect: Successfully connected to " << HostText(remote));
    } else {
        QS_LOG_DEBUG(s_log, L"Connect: Successfully connected to " << HostText(remote) << L". Server IP = "
                                                                   << HostText(peer) << L", Port = "
                                                                   << peer.get_port_number());
    }
    // Requests are small frames, often two in a row: without this the second
    // waits for the server's delayed acknowledgement of the first.
    int noDelay = 1;
    if (stream->set_option(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) == -1)
        QS_LOG_WARN(s_log, L"Connect: Failed to set TCP no-delay. Error - " << errno);
    ConnectionSPtr connection(new Connection(stream));
    connection->SetNonBlocking(true);
    connection->SetIsConnected(true);
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_connection = connection;
    return 0;
}

void CAgentConnectionConnector::Close()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    if (m_connection.null())
        return;
    QS_LOG_INFO(s_log, L"Close: Closing the connection for ConnId="
                           << m_connection->GetConnId() << L" handle = " << m_connection->GetHandle());
    m_connection->Close();
    m_connection = ConnectionSPtr();
}

ConnectionSPtr CAgentConnectionConnector::GetConnection()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_connection;
}

bool CAgentConnectionConnector::IsConnected()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return !m_connection.null() && m_connection->IsConnected();
}
