#include "SentrelPluginManager/client/backend/BackendClient.h"

#include <mutex>

#include <ace/INET_Addr.h>
#include <ace/Reactor.h>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/thread_only.hpp>

#include "common/Connection/Connection.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.BackendClient");

std::mutex g_checkMutex;
ServerPeerCheck& CheckSlot()
{
    static ServerPeerCheck check;
    return check;
}

} // namespace

const std::string CBackendClient::m_sHostAddr = "127.0.0.1";

CBackendClient::CBackendClient(int port, CMessageHandler* handler, const std::string& name,
                               BackendClientType type)
    : CSocketClient(m_sHostAddr, port, name, handler), m_type(type),
      m_reader(std::make_shared<CAgentConnectionReader>(handler))
{
}

CBackendClient::~CBackendClient()
{
    // Every stop passes here: information, not an error.
    if (HasThread()) {
        QS_LOG_INFO(s_log, L"~CBackendClient: Stopping thread.");
        Stop();
    }
    QS_LOG_INFO(s_log, L"~CBackendClient: Closing connection.");
    CloseConnection();
    m_reader.reset();
}

void CBackendClient::SetServerPeerCheck(ServerPeerCheck check)
{
    std::lock_guard<std::mutex> lock(g_checkMutex);
    CheckSlot() = std::move(check);
}

bool CBackendClient::CheckServerSignature(const std::string& localAddress, unsigned int localPort,
                                          const std::string& serverAddress, unsigned int serverPort)
{
    unsigned long pid = 0;
    // The "peer" of the check is the server: the process that confirmed the
    // claim of this connection.
    return VELMAR_COMMON::SystemUtils::ValidateTCPServer(serverAddress, serverPort, localAddress, localPort,
                                                         pid);
}

bool CBackendClient::AcceptServer(const ConnectionSPtr& connection)
{
    ACE_INET_Addr local;
    ACE_INET_Addr remote;
    ACE_SOCK_Stream_SPtr stream = connection->GetSockStream();
    if (stream->get_local_addr(local) != 0 || stream->get_remote_addr(remote) != 0) {
        QS_LOG_ERROR(s_log, L"AcceptServer: Cannot read the connection's addresses.");
        return false;
    }
    char localText[64] = {0};
    char remoteText[64] = {0};
    local.get_host_addr(localText, sizeof(localText));
    remote.get_host_addr(remoteText, sizeof(remoteText));
    ServerPeerCheck check;
    {
        std::lock_guard<std::mutex> lock(g_checkMutex);
        check = CheckSlot();
    }
    const bool ok = check ? check(localText, local.get_port_number(), remoteText, remote.get_port_number())
                          : CheckServerSignature(localText, local.get_port_number(), remoteText,
                                                 remote.get_port_number());
    if (!ok)
        QS_LOG_ERROR(s_log, L"AcceptServer: The process listening on port "
                                << remote.get_port_number() << L" failed the signature check.");
    return ok;
}

void CBackendClient::Run()
{
    QS_LOG_DEBUG(s_log,
                 L"Run: Backend Client Thread starting. Connecting to server on port=" << GetServerPort());
    int failures = 0;
    int attempt = 0;
    try {
        while (IsRunning()) {
            BeforeConnectAttempt(attempt++);
            if (!IsRunning())
                break;
            const bool connected = Connect(m_reader);
            if (!IsRunning()) {
                QS_LOG_DEBUG(s_log, L"Run: Thread stopped. Stopping retry to Server Connection");
                break;
            }
            if (connected) {
                QS_LOG_DEBUG(s_log, L"Run: Connection to Agent Backend established");
                if (m_pListener)
                    m_pListener->ConnectionEstablished(m_type, GetName());
                if (WaitUntilConnectionIsActive()) {
                    CloseConnection();
                    m_reader->SetConnection(ConnectionSPtr());
                    ResetReactor();
                    QS_LOG_WARN(s_log, L"Run: Backend connection closed. Will reconnect after "
                                           << kRetrySeconds << L" seconds ...");
                    failures = 1;
                    VELMAR_COMMON::SystemUtils::SleepFor(boost::posix_time::seconds(kRetrySeconds));
                }
            } else {
                QS_LOG_ERROR(s_log, L"Run: Backend connection failed. Will retry after " << kRetrySeconds
                                                                                         << L" seconds...");
                VELMAR_COMMON::SystemUtils::SleepFor(boost::posix_time::seconds(kRetrySeconds));
                if (failures > 0) {
                    if (failures == kNotifyAfterFailures) {
                        QS_LOG_DEBUG(s_log, L"Run: Notifying ConnectionClosed after " << kNotifyAfterFailures
                                                                                      << L" tries");
                        failures = 0;
                        if (m_pListener)
                            m_pListener->ConnectionClosed(m_type, GetName());
                    }
                    ++failures;
                }
            }
        }
        QS_LOG_DEBUG(s_log, L"Run: Thread stopped");
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Run: Thread interrupted");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log,
                     L"Run: Caught exception while trying to connect to Agent Backend. " << Widen(e.what()));
    }
    QS_LOG_INFO(s_log, L"Run: Backend client exiting");
}
