#include "SentrelBackendServer/src/connection/MacAgentConnectionAcceptor.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <utility>

#include <ace/Guard_T.h>
#include <ace/Refcounted_Auto_Ptr.h>

#include "SentrelBackendServer/src/connection/ConnectionEventSink.h"
#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"
#include "common/Connection/PeerValidator.h"
#include "common/EventProcessor/EventProcessor.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.ConnectionAcceptor");
} // namespace

CMacAgentConnectionAcceptor::CMacAgentConnectionAcceptor(IConnectionEventSink& sink)
    : ACE_Event_Handler(nullptr, 0), m_sink(sink),
      m_logSummary(
          std::chrono::seconds(kLogSummarySeconds), [] { return VELMAR_COMMON::GetClock().SteadyNow(); },
          [] { return VELMAR_COMMON::GetClock().Now(); })
{
}

std::string CMacAgentConnectionAcceptor::Who(long uid)
{
    return uid < 0 ? std::string("an unknown user") : "uid " + std::to_string(uid);
}

void CMacAgentConnectionAcceptor::FlushLogSummaries()
{
    m_logSummary.Flush();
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
    const unsigned int port = GetLocalPort();
    std::string error;
    if (!GetPeerValidator().StartServing(port, &error)) {
        QS_LOG_ERROR(s_log, L"Open: Cannot check the peers of port " << port << L": " << Widen(error));
        m_acceptor.close();
        return -1;
    }
    m_servingPort = port;
    const int rc = m_acceptor.enable(ACE_NONBLOCK);
    StartCheckers();
    return rc;
}

int CMacAgentConnectionAcceptor::Close()
{
    StopCheckers();
    if (m_servingPort != 0)
        GetPeerValidator().StopServing(m_servingPort);
    m_servingPort = 0;
    if (m_acceptor.get_handle() == ACE_INVALID_HANDLE)
        return 0;
    return m_acceptor.close();
}

void CMacAgentConnectionAcceptor::StartCheckers()
{
    std::lock_guard<std::mutex> lock(m_checkMutex);
    m_stopChecks = false;
    while (m_checkers.size() < kCheckerThreads)
        m_checkers.emplace_back([this] { RunChecker(); });
}

void CMacAgentConnectionAcceptor::StopCheckers()
{
    std::vector<std::thread> checkers;
    std::map<long, std::deque<PendingPeer>> pending;
    {
        std::lock_guard<std::mutex> lock(m_checkMutex);
        m_stopChecks = true;
        checkers.swap(m_checkers);
        pending.swap(m_pending);
        m_turns.clear();
        m_pendingCount = 0;
    }
    m_checkCond.notify_all();
    for (std::thread& checker : checkers)
        checker.join();
    for (const auto& user : pending)
        for (const PendingPeer& peer : user.second)
            peer.stream->close();
}

bool CMacAgentConnectionAcceptor::QueueLocked(PendingPeer&& peer, PendingPeer* evicted, bool* didEvict)
{
    *didEvict = false;
    std::deque<PendingPeer>& own = m_pending[peer.uid];
    if (m_pendingCount >= kMaxPendingChecks) {
        // The user with the most waiting gives up its oldest, if it has more
        // than this client's user.
        auto most = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (most == m_pending.end() || it->second.size() > most->second.size())
                most = it;
        if (most == m_pending.end() || most->second.size() <= own.size() + 1) {
            if (own.empty())
                m_pending.erase(peer.uid);
            return false;
        }
        *evicted = std::move(most->second.front());
        most->second.pop_front();
        *didEvict = true;
        --m_pendingCount;
        // Never emptied: it held more than this user's one more.
    }
    if (own.empty())
        m_turns.push_back(peer.uid);
    own.push_back(std::move(peer));
    ++m_pendingCount;
    return true;
}

bool CMacAgentConnectionAcceptor::TakeLocked(PendingPeer* peer)
{
    while (!m_turns.empty()) {
        const long uid = m_turns.front();
        m_turns.pop_front();
        auto it = m_pending.find(uid);
        if (it == m_pending.end() || it->second.empty()) {
            if (it != m_pending.end())
                m_pending.erase(it);
            continue;
        }
        *peer = std::move(it->second.front());
        it->second.pop_front();
        --m_pendingCount;
        if (it->second.empty())
            m_pending.erase(it);
        else
            m_turns.push_back(uid);
        return true;
    }
    return false;
}

void CMacAgentConnectionAcceptor::RunChecker()
{
    for (;;) {
        PendingPeer peer;
        {
            std::unique_lock<std::mutex> lock(m_checkMutex);
            m_checkCond.wait(lock, [this] { return m_stopChecks || m_pendingCount > 0; });
            if (m_stopChecks)
                return;
            if (!TakeLocked(&peer))
                continue;
        }
        try {
            VELMAR_COMMON::Logging::SummaryScope summary(m_logSummary, Who(peer.uid));
            CheckPeer(peer);
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"Peer check of Port = " << peer.port << L" failed: " << Widen(e.what()));
        } catch (...) {
            QS_LOG_ERROR(s_log, L"Peer check of Port = " << peer.port << L" failed");
        }
    }
}

void CMacAgentConnectionAcceptor::Close(const ConnectionSPtr& connection)
{
    if (connection.null())
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
    QS_LOG_INFO(s_log, L"Closing the connection for ConnId=" << connection->GetConnId());
    m_connections.remove_if([&](const ConnectionSPtr& c) { return c.get() == connection.get(); });
    // A connection closed before its reader was watched (a refused
    // registration) has no close hook to free its process's place.
    GetPeerValidator().RemoveConnectionIdFromMap(connection->GetConnId());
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
    const unsigned int serverPort = GetLocalPort();
    FlushLogSummaries();
    IPeerValidator& validator = GetPeerValidator();
    // Everything waiting in the backlog, then back to the reactor.
    std::vector<PendingPeer> accepted;
    std::vector<IPeerValidator::ClientEnd> ends;
    for (size_t n = 0; n < kMaxPendingChecks; ++n) {
        ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream());
        ACE_INET_Addr peer;
        if (m_acceptor.accept(*stream, &peer, nullptr, 1) == -1) {
            if (n == 0)
                QS_LOG_DEBUG(s_log, L"handle_input: Accept Error: Client IP = "
                                        << Widen(peer.get_host_addr() ? peer.get_host_addr() : "")
                                        << L", Port = " << peer.get_port_number());
            break;
        }
        PendingPeer pending;
        pending.stream = stream;
        pending.ip = peer.get_host_addr() ? peer.get_host_addr() : "";
        pending.port = peer.get_port_number();
        pending.serverPort = serverPort;
        ends.emplace_back(pending.ip, pending.port);
        accepted.push_back(std::move(pending));
    }
    // Whose they are, all at once: under a flood the backlog is full.
    const std::vector<long> uids = validator.ClientUids(ends, serverPort);
    for (size_t i = 0; i < accepted.size(); ++i) {
        PendingPeer& pending = accepted[i];
        pending.uid = i < uids.size() ? uids[i] : -1;
        const ACE_SOCK_Stream_SPtr stream = pending.stream;
        const std::string ip = pending.ip;
        const unsigned int port = pending.port;
        VELMAR_COMMON::Logging::SummaryScope summary(m_logSummary, Who(pending.uid));
        QS_LOG_INFO(s_log, L"handle_input: Validating Client IP = " << Widen(ip) << L", Port = " << port);
        bool queued = false;
        bool evicted = false;
        PendingPeer displaced;
        {
            std::lock_guard<std::mutex> lock(m_checkMutex);
            if (!m_stopChecks && !m_checkers.empty())
                queued = QueueLocked(std::move(pending), &displaced, &evicted);
        }
        if (evicted) {
            VELMAR_COMMON::Logging::SummaryScope displacedSummary(m_logSummary, Who(displaced.uid));
            QS_LOG_ERROR(s_log, L"handle_input: Too many clients of "
                                    << Widen(Who(displaced.uid))
                                    << L" waiting for their check; closing connection for Client IP = "
                                    << Widen(displaced.ip) << L", Port = " << displaced.port);
            displaced.stream->close();
        }
        if (!queued) {
            QS_LOG_ERROR(s_log, L"handle_input: Server closing or too many clients waiting for their check; "
                                L"closing connection for Client IP = "
                                    << Widen(ip) << L", Port = " << port);
            stream->close();
            continue;
        }
        m_checkCond.notify_one();
    }
    return 0;
}

void CMacAgentConnectionAcceptor::CheckPeer(const PendingPeer& peer)
{
    const auto ip = [&] { return Widen(peer.ip); }; // only for lines that are written
    unsigned long pid = 0;
    IPeerValidator& validator = GetPeerValidator();
    if (!validator.ValidateTCPClient(peer.ip, peer.port, peer.serverPort, pid) || pid == 0) {
        QS_LOG_ERROR(s_log, L"handle_input: Validation result for client - " << ip() << L", Port = "
                                                                             << peer.port << L" - Failed");
        QS_LOG_ERROR(s_log, L"handle_input: Closing connection for Client IP = " << ip() << L", Port = "
                                                                                 << peer.port);
        peer.stream->close();
        return;
    }
    QS_LOG_DEBUG(s_log, L"handle_input: Validation result for client - " << ip() << L", Port = " << peer.port
                                                                         << L" - Pass");
    std::lock_guard<std::mutex> admit(m_admitMutex);
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(m_checkMutex);
        stopping = m_stopChecks;
    }
    if (stopping) {
        peer.stream->close();
        return;
    }
    if (validator.GetConnectionIdFromMap(pid) > 0) {
        QS_LOG_ERROR(s_log, L"handle_input: Validation result for client - "
                                << ip() << L", Port = " << peer.port << L", ProcessId = " << pid
                                << L" - Failed");
        QS_LOG_ERROR(s_log, L"handle_input: Closing connection for Client IP = " << ip() << L", Port = "
                                                                                 << peer.port);
        peer.stream->close();
        return;
    }
    ProcessConnection(peer.stream, pid);
    QS_LOG_INFO(s_log, L"handle_input: Accept Success: Client IP = " << ip() << L", Port = " << peer.port);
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
        // A closed connection waits only for the next check to be forgotten.
        const bool ready = connection->IsRegistered() && connection->IsConnected() &&
                           (!ping || connection->IsReadyForPing());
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
