/*
 * Serves the local agents' connections from one reactor loop: Start opens and registers the
 * acceptor, retrying while that fails, then alternates between dispatching socket events and
 * counting passes towards the next connection check and ping. An accepted connection gets a
 * reader, which m_readers keeps by connection id while the reactor watches it. m_registrationMutex
 * orders registration against the final teardown, m_readerMapLock guards the map, and
 * m_notificationLock lets pings and notifications go out one at a time. Stop only asks the loop to
 * end; the closing happens as Start returns or unwinds, and Rearm must come before a Start that
 * follows a Stop.
 */
#include "SentrelBackendServer/server/MacAgentMessageHandler.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <list>

#include <ace/Guard_T.h>
#include <ace/INET_Addr.h>
#include <ace/TP_Reactor.h>
#include <boost/thread/exceptions.hpp>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "JSONWrapper/messaging/backend/ReloadSentrelPluginRequest.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "SentrelBackendServer/src/connection/MacAgentConnectionReader.h"
#include "common/Connection/PeerValidator.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using MAC_AGENT::CMacAgentConnectionReader;
using MAC_AGENT::CMacAgentEventRegistry;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentMessageHandler");

// These settings are shared by all handlers in the process. The port, the pass timeout and the
// retry interval are read again at each use, while the number of attempts is read once when
// serving begins.
std::atomic<uint16_t> g_listenPort{CMacAgentMessageHandler::m_defaultPort};
std::atomic<int> g_passTimeoutMs{CMacAgentMessageHandler::REACTOR_MAX_WAIT_TIMEOUT_SEC * 1000};
std::atomic<int> g_listenAttempts{90};
std::atomic<int> g_listenIntervalMs{2000};

// Added to the mask on removal so that the reactor does not call the handler's handle_close; the
// code here closes the connection or acceptor itself.
const unsigned long kDontCall = ACE_Event_Handler::DONT_CALL; // 512

} // namespace

// Loopback address, so only processes on this machine can connect.
const char* const CMacAgentMessageHandler::m_hostAddr = "127.0.0.1";

void CMacAgentMessageHandler::SetListenPort(uint16_t port)
{
    g_listenPort.store(port);
}

// The configured port, which need not be the bound one; WaitUntilListening returns the port the
// acceptor reports.
uint16_t CMacAgentMessageHandler::GetListenPort()
{
    return g_listenPort.load();
}

void CMacAgentMessageHandler::SetPassTimeoutMs(int milliseconds)
{
    // Values below 1 become 1, because a zero wait would make the loop spin without ever sleeping
    // in the reactor.
    g_passTimeoutMs.store(milliseconds < 1 ? 1 : milliseconds);
}

int CMacAgentMessageHandler::GetPassTimeoutMs()
{
    return g_passTimeoutMs.load();
}

void CMacAgentMessageHandler::SetListenRetry(int attempts, int intervalMs)
{
    // At least one attempt is kept. An interval of 0 is allowed and retries without a pause.
    g_listenAttempts.store(attempts < 1 ? 1 : attempts);
    g_listenIntervalMs.store(intervalMs < 0 ? 0 : intervalMs);
}

// Running starts as true, so the first Start needs no Rearm. The processor argument is ignored.
// DELETE_REACTOR_IMPL makes m_reactor own the ACE_TP_Reactor allocated here.
CMacAgentMessageHandler::CMacAgentMessageHandler(CMacAgentMessageProcessorIf* /*processor*/)
    : m_bRunning(true), m_pClientOps(nullptr), m_acceptor(*CMacAgentEventRegistry::GetInstance()),
      m_reactor(new ACE_TP_Reactor(), DELETE_REACTOR_IMPL), m_iPassCount(0), m_bClosed(false),
      m_listeningPort(0)
{
}

// Does nothing more if Start has already closed everything, since m_bClosed is then set.
CMacAgentMessageHandler::~CMacAgentMessageHandler()
{
    CloseEverything();
}

// The pointer is only stored here. Serve passes it to the registry once the acceptor is
// registered, so one set later does not reach the registry until the next Serve.
void CMacAgentMessageHandler::SetClientOps(const CBackendServerOpsIf* operations)
{
    m_pClientOps = const_cast<CBackendServerOpsIf*>(operations);
}

// Port 0 stands for "not listening". The change is made under m_stateMutex so that a thread
// between testing the port and going to sleep cannot miss the wake-up.
void CMacAgentMessageHandler::SetListening(unsigned short port)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_listeningPort = port;
    }
    m_stateCond.notify_all();
}

// Returns at once if the server already listens, and 0 if the time runs out first. The predicate
// is needed because Stop signals the same condition variable.
unsigned short CMacAgentMessageHandler::WaitUntilListening(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_stateCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_listeningPort != 0; });
    return m_listeningPort;
}

bool CMacAgentMessageHandler::Start()
{
    // However the loop ends, everything it opened is closed and the
    // registry's reference to this server is given back.
    struct CloseOnExit {
        CMacAgentMessageHandler* server;
        ~CloseOnExit() { server->CloseEverything(); }
    } closeOnExit{this};
    return Serve();
}

// Returns false when stopped before listening or when all attempts failed, and true when Stop
// ended the loop. An interruption of the thread leaves as an exception instead.
bool CMacAgentMessageHandler::Serve()
{
    {
        std::lock_guard<std::mutex> lock(m_registrationMutex);
        // Reopens a handler closed by an earlier run. With the flag still set, new connections
        // would be refused and CloseEverything would return early, leaving the acceptor open.
        m_bClosed = false;
    }
    const int attempts = g_listenAttempts.load();
    int n = 0;
    for (;;) {
        // Tested before each attempt, so a Start after Stop without Rearm returns false and opens
        // nothing.
        if (!m_bRunning.load()) {
            QS_LOG_DEBUG(s_log, L"Message Handler is stopped. Retry Count - " << n);
            QS_LOG_ERROR(s_log, L"Failed to Register ACE Handler after " << n << L" retries.");
            return false;
        }
        QS_LOG_DEBUG(s_log, L"Opening the server connection. Retry Count - " << n);
        ACE_INET_Addr address(g_listenPort.load(), m_hostAddr);
        m_acceptor.Open(address);
        QS_LOG_DEBUG(s_log, L"Registering the connection acceptor");
        // A failed open shows as an invalid handle. That and a refused registration take the same
        // path: the acceptor is closed so that the next attempt opens it afresh.
        if (m_acceptor.get_handle() != ACE_INVALID_HANDLE &&
            RegisterHandler(&m_acceptor, ACE_Event_Handler::ACCEPT_MASK) == 0)
            break;
        QS_LOG_ERROR(s_log, L"Failed to Register ACE Handler. Will try after 2 seconds.");
        m_acceptor.Close();
        ++n;
        // The last failure returns without waiting. With the defaults, 90 attempts have 89 waits
        // of 2000 ms between them, so the pauses add up to at most 178 seconds.
        if (n >= attempts) {
            QS_LOG_ERROR(s_log, L"Failed to Register ACE Handler after " << attempts << L" retries.");
            return false;
        }
        // Stop cuts this pause short through m_stateCond; the test at the top of the loop then
        // returns false.
        std::unique_lock<std::mutex> lock(m_stateMutex);
        m_stateCond.wait_for(lock, std::chrono::milliseconds(g_listenIntervalMs.load()),
                             [this] { return !m_bRunning.load(); });
    }
    QS_LOG_DEBUG(s_log, L"Connection acceptor registered. Retry Count - " << n);
    CMacAgentEventRegistry* registry = CMacAgentEventRegistry::GetInstance();
    // The registry is filled in before SetListening wakes any waiting thread and before the first
    // pass dispatches an accept, so neither finds it without registrar or operations.
    registry->SetConnectionRegistrar(m_self);
    registry->SetClientOps(m_pClientOps);
    SetListening(m_acceptor.GetLocalPort());

    try {
        while (m_bRunning.load()) {
            CheckIfThreadInterrupted();
            WaitAndProcessEvents();
            TriggerOnTimeout();
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Start: Caught thread interrupted exception.");
        // Rethrown so that the caller sees the interruption; the guard in Start closes everything
        // while the exception passes.
        throw;
    }
    QS_LOG_DEBUG(s_log, L"Exiting MacAgentMessageHandler Start()");
    return true;
}

// Does not wait for the loop to end. The serving thread notices the flag, leaves the loop and does
// the closing.
bool CMacAgentMessageHandler::Stop()
{
    {
        // The flag is atomic, yet it is changed under the mutex: otherwise the retry pause in
        // Serve could test it, miss the change and the signal, and sleep its full interval.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bRunning.store(false);
    }
    m_stateCond.notify_all();
    // Wakes a pass that waits in the reactor, so the loop ends now rather
    // than at the end of its wait.
    m_reactor.notify();
    return true;
}

// Undoes Stop's flag. Call it after the stopped Start has returned, because a loop that has not
// yet seen the stop would simply carry on.
void CMacAgentMessageHandler::Rearm()
{
    m_bRunning.store(true);
}

// Holds m_registrationMutex throughout, so a registration running at the same time either finished
// earlier, and its reader is in the map, or sees m_bClosed afterwards and closes its connection
// itself. A second call returns at once.
void CMacAgentMessageHandler::CloseEverything()
{
    std::lock_guard<std::mutex> registration(m_registrationMutex);
    if (m_bClosed)
        return;
    m_bClosed = true;
    SetListening(0);
    std::map<int, ReaderSPtr> readers;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_readerMapLock);
        // The map is emptied in one step so that m_readerMapLock is not held while remove_handler
        // waits for the reactor; a handler running there may need that lock. The local map keeps
        // the readers alive until the reactor has let go of them.
        readers.swap(m_readers);
    }
    CBackendServerOpsIf* operations = CMacAgentEventRegistry::GetInstance()->GetClientOps();
    for (auto& entry : readers) {
        const ConnectionSPtr connection = entry.second->GetConnection();
        m_reactor.remove_handler(entry.second.get(), entry.second->GetMask() | kDontCall);
        connection->SetIsConnected(false);
        connection->SetIsRegistered(false);
        // A posted close forgets the id itself, or the core's end does.
        if (operations && !entry.second->ClosePosted())
            operations->RemoveClientId(connection->GetConnId());
        MAC_AGENT::GetPeerValidator().RemoveConnectionIdFromMap(connection->GetConnId());
    }
    readers.clear();
    // Removed from the reactor before its handle is closed, so the reactor does not go on watching
    // a closed descriptor.
    m_reactor.remove_handler(&m_acceptor, ACE_Event_Handler::ACCEPT_MASK | kDontCall);
    m_acceptor.Close();
    // Covers connections the acceptor lists but that have no reader, so the loop above did not
    // reach them. The list is read before CloseAll.
    for (const ConnectionSPtr& connection : m_acceptor.GetConnectionList())
        MAC_AGENT::GetPeerValidator().RemoveConnectionIdFromMap(connection->GetConnId());
    m_acceptor.CloseAll();
    CMacAgentEventRegistry* registry = CMacAgentEventRegistry::GetInstance();
    // Cleared only if the registry still names this server, so that another server registered
    // since keeps its entry.
    if (registry->GetConnectionRegistrar().get() == this)
        registry->SetConnectionRegistrar(MAC_AGENT::IConnectionRegistrarSPtr());
    m_self = MAC_AGENT::IConnectionRegistrarSPtr();
}

void CMacAgentMessageHandler::CheckIfThreadInterrupted()
{
    try {
        VELMAR_COMMON::SystemUtils::CheckIfThreadInterrupted();
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"CheckIfThreadInterrupted: Thread interrupted.");
        throw;
    }
}

// One pass: sleeps in the reactor until an event, a notify from Stop or the timeout. An error is
// logged and the loop goes on.
void CMacAgentMessageHandler::WaitAndProcessEvents()
{
    ACE_Time_Value wait;
    wait.msec(static_cast<long>(g_passTimeoutMs.load()));
    const int rc = m_reactor.handle_events(wait);
    if (rc < 0)
        QS_LOG_ERROR(s_log, L"Reactor.handle_events returned " << rc << L" Errno=" << errno);
}

// Counts passes, not time, and a pass ends early when events arrive, so busy periods bring the
// check sooner. With a limit of 3, calls 1 to 3 raise the count to 3, call 4 checks and leaves it
// at 1, and call 7 checks again.
void CMacAgentMessageHandler::TriggerOnTimeout()
{
    if (m_iPassCount >= CONN_TRACK_INT_MAX_COUNT) {
        CheckConnections();
        m_iPassCount = 0;
    }
    ++m_iPassCount;
}

void CMacAgentMessageHandler::CheckConnections()
{
    // A copy of the list, because UnregisterConnection closes connections through the acceptor
    // while this loop runs.
    const std::list<ConnectionSPtr> connections = m_acceptor.GetConnectionList();
    QS_LOG_DEBUG(s_log, L"Number of Active Connections = " << connections.size());
    for (const ConnectionSPtr& connection : connections) {
        if (connection->IsConnected()) {
            QS_LOG_DEBUG(s_log, L"Connection status active for ConnId=" << connection->GetConnId());
        } else {
            QS_LOG_WARN(s_log, L"Connection status is inactive for ConnId= " << connection->GetConnId());
            QS_LOG_INFO(s_log,
                        L"Unregistering and closing the connection for ConnId=" << connection->GetConnId());
            // The connection is already down, so UnregisterConnection skips its wait in the
            // reactor.
            UnregisterConnection(connection);
        }
    }
    // Pings go out after the dead connections have been dropped.
    PingConnectedClients();
    m_acceptor.FlushLogSummaries();
}

void CMacAgentMessageHandler::PingConnectedClients()
{
    MessageSPtr ping = CMacAgentEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(
        JSON_WRAPPER::MT_PING_REQUEST);
    // Without a message this round of pings is skipped; the next check tries again.
    if (ping.null())
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(m_notificationLock);
    m_acceptor.PostAsyncPingMessage(ping, true);
}

// Returns 0 on success and 1 on failure, not ACE's -1. A null handler fails before the reactor is
// touched.
int CMacAgentMessageHandler::RegisterHandler(ACE_Event_Handler* handler, unsigned long mask)
{
    const ACE_HANDLE handle = handler ? handler->get_handle() : ACE_INVALID_HANDLE;
    QS_LOG_DEBUG(s_log, L"Registering ACE event handler=" << handle);
    if (!handler || m_reactor.register_handler(handler, mask) == -1) {
        QS_LOG_ERROR(s_log, L"ACE register_handler failed. Errno=" << errno << L". Handler fd=" << handle);
        return 1;
    }
    return 0;
}

// Returns 0 or 1 like RegisterHandler. Only the reactor's watch ends here; closing the connection
// is left to the caller.
int CMacAgentMessageHandler::UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask)
{
    const ACE_HANDLE handle = handler ? handler->get_handle() : ACE_INVALID_HANDLE;
    QS_LOG_DEBUG(s_log, L"Unregistering ACE event handler=" << handle);
    QS_LOG_DEBUG(s_log, L"CMacAgentMessageHandler::UnregisterHandler() fd =" << handle);
    if (!handler || m_reactor.remove_handler(handler, mask | kDontCall) == -1) {
        QS_LOG_ERROR(s_log, L"CMacAgentMessageHandler::UnregisterHandler() ACE remove_handler failed. Errno="
                                << errno << L". fd=" << handle);
        return 1;
    }
    return 0;
}

int CMacAgentMessageHandler::RegisterConnection(const ConnectionSPtr& connection)
{
    return RegisterGreetedConnection(connection, [] {});
}

// Returns 0 once the reactor watches the connection, otherwise 1. If the server is closed or the
// reactor refuses, the connection has been closed here; a null one is just rejected. The greeting
// runs with m_registrationMutex held, so it must not register another connection or reach
// CloseEverything on the same thread, which would deadlock.
int CMacAgentMessageHandler::RegisterGreetedConnection(const ConnectionSPtr& connection,
                                                       const std::function<void()>& greet)
{
    if (connection.null())
        return 1;
    std::lock_guard<std::mutex> registration(m_registrationMutex);
    QS_LOG_DEBUG(s_log, L"Registering the connection, ConnId=" << connection->GetConnId());
    // Closed here because the teardown has already run and returns early if called again, so a
    // reader added now would stay behind.
    if (m_bClosed) {
        QS_LOG_ERROR(s_log,
                     L"RegisterConnection: Server is stopped. Closing ConnId=" << connection->GetConnId());
        m_acceptor.Close(connection);
        return 1;
    }
    ReaderSPtr reader(new CMacAgentConnectionReader(connection, *CMacAgentEventRegistry::GetInstance()));
    unsigned long mask = ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK;
    // The mask is kept in the reader because removal passes the same bits back to the reactor.
    reader->SetMask(mask);
    // A read that finds no data must return at once, or it would hold up the loop that serves the
    // other connections.
    connection->SetNonBlocking(true);
    // The reader is in the map before the reactor can call it, so a close
    // from its first readiness always finds it.
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_readerMapLock);
        m_readers[connection->GetConnId()] = reader;
    }
    // Registered (pings timed, notifications sent) before the greeting, which
    // goes out before the wait for the reactor's turn that watching takes.
    connection->SetIsRegistered(true);
    greet();
    // On refusal the flag, the map entry and the connection are undone in turn. The greeting has
    // already run by then, so the agent may see it followed by a close.
    if (RegisterHandler(reader.get(), mask) != 0) {
        QS_LOG_ERROR(s_log, L"CMacAgentConnEvHandler::ProcessEvent(), Failed to register ConnectionReader");
        connection->SetIsRegistered(false);
        {
            ACE_Guard<ACE_Thread_Mutex> guard(m_readerMapLock);
            m_readers.erase(connection->GetConnId());
        }
        m_acceptor.Close(connection);
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Adding ConnectionReader into map for ConnId=" << connection->GetConnId());
    return 0;
}

// Returns 0 only if a reader was found and the reactor removed it. In the other cases, except for
// a null connection, it returns 1 but still clears the registered flag and closes the connection.
int CMacAgentMessageHandler::UnregisterConnection(const ConnectionSPtr& connection)
{
    if (connection.null())
        return 1;
    const int connId = connection->GetConnId();
    QS_LOG_DEBUG(s_log, L"Unregistering the connection, ConnId=" << connId);
    ReaderSPtr reader;
    {
        // Only the lookup runs under the lock. The copied smart pointer keeps the reader alive
        // during the removal and the reactor calls below, whose handlers may need the lock
        // themselves.
        ACE_Guard<ACE_Thread_Mutex> guard(m_readerMapLock);
        auto it = m_readers.find(connId);
        if (it != m_readers.end())
            reader = it->second;
    }
    int result = 1;
    if (reader.null()) {
        QS_LOG_WARN(s_log, L"No ConnectionReader found for ConnId=" << connId);
    } else {
        QS_LOG_DEBUG(s_log, L"Removing ConnectionReader from map for ConnId=" << connId);
        result = UnregisterHandler(reader.get(), reader->GetMask());
        QS_LOG_DEBUG(s_log, L"UnregisterConnection: Waiting until connection is closed.");
        if (connection->IsConnected()) {
            // Only a connection that is still up reaches here from outside the
            // connection check; its readiness is given one budget to show.
            ACE_Time_Value budget(REACTOR_MAX_WAIT_TIMEOUT_SEC);
            // handle_events subtracts the time it used from the budget, so all rounds together
            // stay within REACTOR_MAX_WAIT_TIMEOUT_SEC instead of each getting that long.
            while (connection->IsConnected() && budget > ACE_Time_Value::zero) {
                const int rc = m_reactor.handle_events(budget);
                if (rc < 0) {
                    QS_LOG_ERROR(s_log, L"UnregisterConnection: Reactor.handle_events returned "
                                            << rc << L" Errno=" << errno);
                    break;
                }
                // Zero means the remaining time passed without an event, so the connection is
                // closed below even though it still counts as connected.
                if (rc == 0)
                    break;
            }
        }
        ACE_Guard<ACE_Thread_Mutex> guard(m_readerMapLock);
        // Erasing by id does no harm if the entry was already removed while events were dispatched
        // above.
        m_readers.erase(connId);
    }
    connection->SetIsRegistered(false);
    m_acceptor.Close(connection);
    return result;
}

// Counts what the acceptor lists, which can include a connection that is already down but not yet
// dropped by CheckConnections.
int CMacAgentMessageHandler::GetNumberOfConnectedClients()
{
    const int count = static_cast<int>(m_acceptor.GetConnectionList().size());
    QS_LOG_DEBUG(s_log, L"GetNumberOfConnectedClients: Number of Active Connections = " << count);
    return count;
}

void CMacAgentMessageHandler::ReloadSentrelPlugin(int waitSeconds, bool now)
{
    QS_LOG_DEBUG(s_log,
                 L"ReloadSentrelPlugin: WaitTime (seconds)=" << waitSeconds << L" now= " << (now ? 1 : 0));
    MessageSPtr message = CMacAgentEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(
        JSON_WRAPPER::MT_RELOAD_SENTREL_PLUGIN);
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"NULL Message.  Failed to notify ReloadSentrelPlugin");
        return;
    }
    // The cast is unchecked: it relies on the factory creating the class that belongs to the
    // requested message type. The other notifications here do the same.
    static_cast<JSON_WRAPPER::CReloadSentrelPluginRequest*>(message.get())->SetWaitTime(waitSeconds);
    PostToAll(message, now);
}

// The lock keeps notifications from different threads, and the loop's pings, from being posted at
// the same time.
void CMacAgentMessageHandler::PostToAll(const MessageSPtr& message, bool now)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_notificationLock);
    m_acceptor.PostAsyncNotification(message, now);
}

// False means that the factory gave no message. True means that the message was posted, not that
// an agent received it.
bool CMacAgentMessageHandler::NotifyInterface(JSON_WRAPPER::MessageType type,
                                              const CClientNetworkInterface& record)
{
    MessageSPtr message = CMacAgentEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(type);
    if (message.null())
        return false;
    static_cast<JSON_WRAPPER::CInterfaceRequest*>(message.get())->SetNetworkInterfaceInfo(record);
    PostToAll(message, true);
    return true;
}

// Each change is handled on its own, so an invalid address or a failed conversion skips that
// element and the rest still go out. A changed address is sent as two messages, down for the first
// record and then up for the second.
void CMacAgentMessageHandler::NetworkInterfaceChangeNotification(
    const std::list<NetworkIfInfoStatus>& changes)
{
    QS_LOG_DEBUG(s_log, L"Received NetworkInterfaceChangeNotification");
    for (const NetworkIfInfoStatus& change : changes) {
        const std::string& ip = change.first.m_szIpAddress;
        if (!VELMAR_COMMON::NetworkIfHelper::IsValidIp(ip)) {
            QS_LOG_WARN(s_log, L"Ignoring the NetworkInterfaceChangeNotification as the IP Address = {"
                                   << Widen(ip) << L"} is invalid");
            continue;
        }
        // Both records are converted first, so a malformed one sends nothing
        // for its element.
        CClientNetworkInterface first;
        CClientNetworkInterface second;
        try {
            first = NetworkIfInfoStatus::ConvertToClientNetworkInterface(change.first);
            if (change.kind == NetworkIfInfoStatus::ADDRESS_CHANGED)
                second = NetworkIfInfoStatus::ConvertToClientNetworkInterface(change.second);
        } catch (const std::exception& e) {
            QS_LOG_WARN(s_log, L"Ignoring the NetworkInterfaceChangeNotification for "
                                   << Widen(change.first.m_szIfName) << L" - " << Widen(e.what()));
            continue;
        }
        bool sent = true;
        switch (change.kind) {
        case NetworkIfInfoStatus::GONE:
            sent = NotifyInterface(JSON_WRAPPER::MT_INTERFACE_DOWN, first);
            break;
        case NetworkIfInfoStatus::NEW:
            sent = NotifyInterface(JSON_WRAPPER::MT_INTERFACE_UP, first);
            break;
        case NetworkIfInfoStatus::ADDRESS_CHANGED:
            // A failed "down" is logged at once because sent is about to take the result of the
            // "up", which is still tried.
            if (!NotifyInterface(JSON_WRAPPER::MT_INTERFACE_DOWN, first))
                QS_LOG_ERROR(s_log, L"NULL Message. Failed to notify NetworkInterfaceChangeNotification");
            sent = NotifyInterface(JSON_WRAPPER::MT_INTERFACE_UP, second);
            break;
        default:
            sent = false;
            break;
        }
        if (!sent)
            QS_LOG_ERROR(s_log, L"NULL Message. Failed to notify NetworkInterfaceChangeNotification");
    }
}

void CMacAgentMessageHandler::HealthStatusChangeNotification()
{
    QS_LOG_DEBUG(s_log, L"Received HealthStatusChangeNotification");
    MessageSPtr message = CMacAgentEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(
        JSON_WRAPPER::MT_NOTIFY_HEALTH_STATUS_CHANGE);
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"NULL Message.  Failed to notify HealthStatusChangeNotification");
        return;
    }
    PostToAll(message, false);
}

// Returns false, leaving the request untouched, if there are no messages or no request. Otherwise
// the messages are joined with newlines into one text, and success selects the info level, failure
// the warning level.
bool CMacAgentMessageHandler::BuildDisplayMessage(REZHealthEvaluationResponse outcome,
                                                  JSON_WRAPPER::CDisplayMessageRequest* request)
{
    if (outcome.messages.empty() || !request)
        return false;
    std::wstring joined;
    StringUtils::join(&joined, std::list<std::wstring>(outcome.messages.begin(), outcome.messages.end()),
                      '\n');
    std::string bytes;
    bytes.reserve(joined.size() * 4);
    for (wchar_t c : joined) {
        const uint32_t point = static_cast<uint32_t>(c);
        // Writes each character as four bytes, lowest first, whatever the machine's byte order.
        // U+20AC becomes AC 20 00 00. The result contains zero bytes, so its end is given by the
        // string's length and not by a terminator.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((point >> shift) & 0xFF));
    }
    request->SetMessageContent(bytes);
    request->SetLevel(outcome.success ? JSON_WRAPPER::MessageConstants::MK_LEVEL_INFO
                                      : JSON_WRAPPER::MessageConstants::MK_LEVEL_WARNING);
    QS_LOG_DEBUG(s_log, L"BuildDisplayMessage: msg Content- " << joined);
    return true;
}

void CMacAgentMessageHandler::AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome)
{
    QS_LOG_DEBUG(s_log, L"Received AutoRemediationStatusNotification");
    JSON_WRAPPER::CDisplayMessageRequest built;
    // Built in a local request first, so an outcome without messages returns before a message is
    // asked of the factory.
    if (!BuildDisplayMessage(outcome, &built)) {
        QS_LOG_WARN(s_log, L"Message list in healthResponse is empty. returning without sending notfication "
                           L"to client.");
        return;
    }
    MessageSPtr message = CMacAgentEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(
        JSON_WRAPPER::MT_DISPLAY_MESSAGE);
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"NULL Message.  Failed to notify AutoRemediationStatusChangeNotification");
        return;
    }
    auto* display = static_cast<JSON_WRAPPER::CDisplayMessageRequest*>(message.get());
    display->SetLevel(built.GetLevel());
    display->SetMessageContent(built.GetMessageContent());
    PostToAll(message, false);
}

// Only logs the new state; nothing is posted to the agents.
void CMacAgentMessageHandler::HandleAuthServerReachable(const std::string& nwType, bool reachable)
{
    QS_LOG_DEBUG(s_log, L"NwType=" << Widen(nwType) << L"|ReachabilityStatus=" << (reachable ? 1 : 0));
}
