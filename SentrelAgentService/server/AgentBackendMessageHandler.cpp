#include "SentrelAgentService/server/AgentBackendMessageHandler.h"

#include <cerrno>

#include <ace/INET_Addr.h>
#include <ace/TP_Reactor.h>
#include <ace/Time_Value.h>
#include <boost/thread/thread.hpp>

#include "SentrelAgentService/server/AgentBackendConnectionReader.h"
#include "SentrelAgentService/server/AgentBackendEventRegistry.h"
#include "common/Connection/PeerValidator.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendMessageHandler");

} // namespace

CAgentBackendMessageHandler::CAgentBackendMessageHandler(const std::string& host, int port)
    : m_sHost(host.empty() ? "127.0.0.1" : host), m_iPort(port), m_reactor(new ACE_TP_Reactor(), true)
{
}

CAgentBackendMessageHandler::~CAgentBackendMessageHandler()
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        CloseReactor();
    }
    m_acceptor.Close();
}

bool CAgentBackendMessageHandler::Start()
{
    QS_LOG_INFO(s_log, L"Start: Opening the server connection");
    ACE_INET_Addr address(static_cast<u_short>(m_iPort), m_sHost.c_str());
    m_acceptor.Open(address);
    QS_LOG_INFO(s_log, L"Start: Registering the connection acceptor");
    if (RegisterHandler(&m_acceptor, ACE_Event_Handler::ACCEPT_MASK) != 0) {
        QS_LOG_ERROR(s_log, L"Start: Failed to Register ACE Handler");
        m_acceptor.Close();
        return false;
    }
    CAgentBackendEventRegistry* registry = CAgentBackendEventRegistry::GetInstance();
    registry->SetConnectionRegistrar(shared_from_this());
    registry->SetClientOps(m_pClientOps);
    // The event worker runs while this server does; its Stop ends it.
    registry->Resume();
    m_bWorkerResumed.store(true);
    m_bRunning.store(true);
    return true;
}

void CAgentBackendMessageHandler::Run()
{
    QS_LOG_INFO(s_log, L"Run: Executing...");
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        if (!m_bRunning.load() || m_bReactorClosed) {
            QS_LOG_INFO(s_log, L"Run: Exiting AgentBackendMessageHandler Run()");
            return;
        }
        m_bLooping = true;
    }
    struct LoopEnd {
        CAgentBackendMessageHandler* self;
        ~LoopEnd()
        {
            bool stopped;
            {
                std::lock_guard<std::mutex> lock(self->m_loopMutex);
                self->m_bLooping = false;
                stopped = !self->m_bRunning.load();
                if (stopped)
                    self->CloseReactor();
            }
            // Nothing more is posted once the loop is over.
            if (stopped)
                self->SuspendWorker();
        }
    } end{this};
    try {
        while (m_bRunning.load() && !m_bEndLoop.load()) {
            CheckIfThreadInterrupted();
            WaitAndProcessEvents();
            TriggerOnTimeout();
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"Run: Caught thread interrupted exception.");
        throw;
    }
    QS_LOG_INFO(s_log, L"Run: Exiting AgentBackendMessageHandler Run()");
}

bool CAgentBackendMessageHandler::Stop()
{
    m_bRunning.store(false);
    bool looping;
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        looping = m_bLooping;
        if (looping) {
            // The loop closes the reactor and suspends the event worker when
            // its current pass ends.
            if (!m_bReactorClosed)
                m_reactor.notify();
        } else {
            CloseReactor();
        }
    }
    CAgentBackendEventRegistry::GetInstance()->ClearIf(this, m_pClientOps);
    if (!looping)
        SuspendWorker();
    return true;
}

void CAgentBackendMessageHandler::SuspendWorker()
{
    if (m_bWorkerResumed.exchange(false))
        CAgentBackendEventRegistry::GetInstance()->Suspend();
}

void CAgentBackendMessageHandler::EndLoop()
{
    m_bEndLoop.store(true);
    std::lock_guard<std::mutex> lock(m_loopMutex);
    if (m_bLooping && !m_bReactorClosed)
        m_reactor.notify();
}

void CAgentBackendMessageHandler::CloseReactor()
{
    if (m_bReactorClosed)
        return;
    m_bReactorClosed = true;
    QS_LOG_INFO(s_log, L"Stop: Closing reactor.");
    m_reactor.close();
    QS_LOG_INFO(s_log, L"Stop: Reactor closed.");
}

void CAgentBackendMessageHandler::CheckIfThreadInterrupted()
{
    try {
        boost::this_thread::interruption_point();
    } catch (const boost::thread_interrupted&) {
        QS_LOG_INFO(s_log, L"CheckIfThreadInterrupted: Thread interrupted.");
        throw;
    }
}

void CAgentBackendMessageHandler::WaitAndProcessEvents()
{
    ACE_Time_Value timeout;
    timeout.msec(static_cast<long>(m_iTimeoutMs));
    const int result = m_wait ? m_wait(m_reactor, timeout) : m_reactor.handle_events(timeout);
    if (result < 0)
        QS_LOG_ERROR(s_log, L"WaitAndProcessEvents: Reactor.handle_events returned " << result << L" Errno="
                                                                                     << errno);
}

void CAgentBackendMessageHandler::TriggerOnTimeout()
{
    if (m_iPassCount >= CONN_TRACK_INT_MAX_COUNT) {
        CheckConnections();
        m_iPassCount = 0;
    }
    ++m_iPassCount;
}

void CAgentBackendMessageHandler::CheckConnections()
{
    const std::list<ConnectionSPtr> connections = m_acceptor.GetConnectionList();
    QS_LOG_INFO(s_log, L"CheckConnections: Number of Active Connections = " << connections.size());
    for (const ConnectionSPtr& connection : connections) {
        if (connection->IsConnected()) {
            QS_LOG_DEBUG(s_log, L"CheckConnections: Connection status active for ConnId="
                                    << connection->GetConnId());
            continue;
        }
        QS_LOG_INFO(s_log, L"CheckConnections: Connection status is inactive for ConnId= "
                               << connection->GetConnId());
        QS_LOG_INFO(s_log, L"CheckConnections: Unregistering and closing the connection for ConnId="
                               << connection->GetConnId());
        UnregisterConnection(connection);
    }
    PingConnectedClients();
}

void CAgentBackendMessageHandler::PingConnectedClients()
{
    MessageSPtr ping = CAgentBackendEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(
        JSON_WRAPPER::MT_PING_REQUEST);
    if (ping.null())
        return;
    std::lock_guard<std::mutex> lock(m_notificationLock);
    m_acceptor.PostAsyncPingMessage(ping, true);
}

int CAgentBackendMessageHandler::GetNumberOfConnectedClients() const
{
    return static_cast<int>(m_acceptor.GetConnectionList().size());
}

int CAgentBackendMessageHandler::RegisterHandler(ACE_Event_Handler* handler, unsigned long mask)
{
    QS_LOG_DEBUG(s_log, L"RegisterHandler: Registering ACE event handler=" << handler->get_handle());
    if (m_reactor.register_handler(handler, mask) == -1) {
        QS_LOG_ERROR(s_log, L"RegisterHandler: ACE register_handler failed. Errno="
                                << errno << L". Handler fd=" << handler->get_handle());
        return 1;
    }
    return 0;
}

int CAgentBackendMessageHandler::UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask)
{
    QS_LOG_DEBUG(s_log, L"UnregisterHandler: Unregistering ACE event handler=" << handler->get_handle());
    if (m_reactor.remove_handler(handler, mask | ACE_Event_Handler::DONT_CALL) == -1) {
        QS_LOG_ERROR(s_log, L"UnregisterHandler: CAgentBackendMessageHandler::UnregisterHandler() ACE "
                            L"remove_handler failed. Errno="
                                << errno << L". fd=" << handler->get_handle());
        return 1;
    }
    return 0;
}

int CAgentBackendMessageHandler::RegisterConnection(const ConnectionSPtr& connection)
{
    if (connection.null())
        return 1;
    const int connId = connection->GetConnId();
    QS_LOG_DEBUG(s_log, L"RegisterConnection: Registering the connection, ConnId=" << connId);
    auto reader = std::make_shared<CAgentBackendConnectionReader>(connection);
    reader->SetMask(READER_MASK);
    reader->SetNonBlocking(true);
    std::lock_guard<std::mutex> lock(m_readerLock);
    if (!m_bRunning.load() || RegisterHandler(reader.get(), READER_MASK) != 0) {
        QS_LOG_ERROR(s_log, L"RegisterConnection: Failed to register ConnectionReader");
        m_acceptor.Close(connection);
        // The process may connect again: its refused connection holds nothing.
        MAC_AGENT::GetPeerValidator().RemoveConnectionIdFromMap(connId);
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"RegisterConnection: Adding ConnectionReader into map for ConnId=" << connId);
    m_readers[connId] = reader;
    connection->SetIsRegistered(true);
    return 0;
}

int CAgentBackendMessageHandler::UnregisterConnection(const ConnectionSPtr& connection)
{
    if (connection.null())
        return 1;
    const int connId = connection->GetConnId();
    QS_LOG_DEBUG(s_log, L"UnregisterConnection: Unregistering the connection, ConnId=" << connId);
    int result = 1;
    std::shared_ptr<CAgentBackendConnectionReader> reader;
    {
        std::lock_guard<std::mutex> lock(m_readerLock);
        auto it = m_readers.find(connId);
        if (it == m_readers.end()) {
            QS_LOG_WARN(s_log, L"UnregisterConnection: No ConnectionReader found for ConnId=" << connId);
        } else {
            QS_LOG_DEBUG(s_log,
                         L"UnregisterConnection: Removing ConnectionReader from map for ConnId=" << connId);
            reader = it->second;
            m_readers.erase(it);
        }
    }
    if (reader) {
        // A reader whose peer closed has left the reactor for reading only,
        // and is taken off for the rest; one still registered leaves it now
        // and runs its close routine here.
        if (reader->IsClosed()) {
            m_reactor.remove_handler(reader.get(), reader->GetMask() | ACE_Event_Handler::DONT_CALL);
            result = 0;
        } else {
            result = UnregisterHandler(reader.get(), reader->GetMask());
            reader->handle_close(reader->get_handle(), reader->GetMask());
        }
    }
    connection->SetIsRegistered(false);
    m_acceptor.Close(connection);
    return result;
}

} // namespace AGENT_SERVICE
