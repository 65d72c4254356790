#include "SentrelPluginManager/client/socket/SocketClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <ace/Reactor.h>
#include <ace/TP_Reactor.h>
#include <ace/Time_Value.h>
#include <boost/thread/thread_only.hpp>

#include "SentrelPluginManager/messaging/MessageHandler.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.SocketClient");
const unsigned long kReadMask = ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK;

ACE_Reactor* NewReactor()
{
    return new ACE_Reactor(new ACE_TP_Reactor(nullptr, nullptr, true, ACE_Select_Reactor_Token::FIFO), true);
}

} // namespace

CSocketClient::CSocketClient(const std::string& serverAddress, int serverPort, const std::string& name,
                             CMessageHandler* handler)
    : CAgentThread(name), m_sName(name), m_sServerAddress(serverAddress), m_iServerPort(serverPort),
      m_pReactor(NewReactor()), m_pHandler(handler)
{
}

CSocketClient::~CSocketClient()
{
    if (HasThread())
        Stop();
    CloseConnection();
    m_pReactor->end_reactor_event_loop();
}

int CSocketClient::ConnectTimeoutSecs()
{
    return static_cast<int>(qs_settings::GetNumber("AgentConnectTimeoutSecs", 10));
}

void CSocketClient::SetLocalAddress(const VELMAR_COMMON::IpAddress& address)
{
    m_localAddress = address;
}

VELMAR_COMMON::IpAddress CSocketClient::GetLocalAddress()
{
    return m_localAddress;
}

bool CSocketClient::AcceptServer(const ConnectionSPtr& /*connection*/)
{
    return true;
}

bool CSocketClient::Connect(const CAgentConnectionReaderSPtr& reader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return DoConnect(reader);
}

bool CSocketClient::Connect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return DoConnect(CAgentConnectionReaderSPtr());
}

bool CSocketClient::DoConnect(const CAgentConnectionReaderSPtr& reader)
{
    try {
        ACE_INET_Addr remote(static_cast<u_short>(m_iServerPort), m_sServerAddress.c_str(), AF_UNSPEC);
        int rc;
        if (!m_localAddress.IsUnset()) {
            QS_LOG_INFO(s_log, L"Connect: " << Widen(m_sName) << L" - Connecting from "
                                            << Widen(m_localAddress.toString()) << L", to server="
                                            << Widen(m_sServerAddress) << L" on port=" << m_iServerPort);
            ACE_INET_Addr local(static_cast<u_short>(0), m_localAddress.toString().c_str(),
                                m_localAddress.IsIPv4() ? AF_INET : AF_INET6);
            rc = m_connector.Connect(remote, local, ConnectTimeoutSecs());
        } else {
            QS_LOG_INFO(s_log, L"Connect: " << Widen(m_sName) << L" - Connecting to server="
                                            << Widen(m_sServerAddress) << L" on port= " << m_iServerPort);
            rc = m_connector.Connect(remote, ConnectTimeoutSecs());
        }
        if (rc != 0) {
            QS_LOG_ERROR(s_log,
                         L"Connect: " << Widen(m_sName) << L" - Failed to connect. Returned value = " << rc);
            return false;
        }
        ConnectionSPtr connection = m_connector.GetConnection();
        if (!AcceptServer(connection)) {
            QS_LOG_ERROR(s_log,
                         L"Connect: " << Widen(m_sName) << L" - Server failed the peer check. Closing.");
            m_connector.Close();
            return false;
        }
        QS_LOG_INFO(s_log, L"Connect: "
                               << Widen(m_sName)
                               << L" - Successfully connected to server. Registring the connection.");
        if (m_pHandler)
            m_pHandler->ResetStream();
        if (reader) {
            reader->SetConnection(connection);
            if (RegisterConnection(reader) != 0) {
                QS_LOG_ERROR(s_log, L"Connect: " << Widen(m_sName) << L" - Failed to Register ACE Handler");
                m_connector.Close();
                reader->SetConnection(ConnectionSPtr());
                return false;
            }
        } else if (RegisterConnection(connection) != 0) {
            QS_LOG_ERROR(s_log, L"Connect: " << Widen(m_sName) << L" - Failed to Register ACE Handler");
            m_connector.Close();
            return false;
        }
        return true;
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"Connect: " << Widen(m_sName) << L" - Thread interrupted");
    } catch (const std::exception& e) {
        QS_LOG_WARN(s_log, L"Connect: " << Widen(m_sName) << L" - Caught exception -" << Widen(e.what()));
    }
    return false;
}

int CSocketClient::RegisterConnection(const CAgentConnectionReaderSPtr& reader)
{
    if (!reader || reader->GetConnection().null()) {
        QS_LOG_ERROR(s_log, L"RegisterConnection: " << Widen(m_sName)
                                                    << L" - Failed to register ConnectionReader. Null "
                                                       L"ConnectionReade object passed.");
        return 1;
    }
    const int id = reader->GetConnection()->GetConnId();
    QS_LOG_DEBUG(s_log, L"RegisterConnection: " << Widen(m_sName) << L" - Registering the connection, ConnId="
                                                << id);
    unsigned long mask = kReadMask;
    reader->SetMask(mask);
    reader->SetNonBlocking(true);
    if (RegisterHandler(reader.get(), mask) != 0) {
        QS_LOG_ERROR(s_log,
                     L"RegisterConnection: " << Widen(m_sName) << L" - Failed to register ConnectionReader");
        m_connector.Close();
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"RegisterConnection: " << Widen(m_sName)
                                                << L" - Adding ConnectionReader into map for ConnId=" << id);
    m_readers[id] = reader;
    return 0;
}

int CSocketClient::RegisterConnection(const ConnectionSPtr& connection)
{
    if (connection.null())
        return RegisterConnection(CAgentConnectionReaderSPtr());
    return RegisterConnection(std::make_shared<CAgentConnectionReader>(connection, m_pHandler));
}

int CSocketClient::RegisterHandler(ACE_Event_Handler* handler, unsigned long mask)
{
    QS_LOG_DEBUG(s_log, L"RegisterHandler: " << Widen(m_sName) << L" - Registering ACE event handler="
                                             << handler->get_handle());
    if (m_pReactor->register_handler(handler, mask) != 0) {
        QS_LOG_ERROR(s_log, L"RegisterHandler: " << Widen(m_sName)
                                                 << L" - ACE register_handler failed. Errno=" << errno
                                                 << L". handle=" << handler->get_handle());
        return 1;
    }
    return 0;
}

int CSocketClient::UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask)
{
    const ACE_HANDLE handle = handler->get_handle();
    QS_LOG_DEBUG(s_log, L"UnregisterHandler: " << Widen(m_sName)
                                               << L" - Unregistering ACE event handler. handle=" << handle);
    if (m_pReactor->remove_handler(handler, mask) != 0) {
        QS_LOG_ERROR(s_log, L"UnregisterHandler: " << Widen(m_sName)
                                                   << L" - ACE remove_handler failed. Errno=" << errno
                                                   << L". handle=" << handle);
        return 1;
    }
    if (m_pReactor->purge_pending_notifications(handler, mask) < 0) {
        QS_LOG_ERROR(s_log, L"UnregisterHandler: " << Widen(m_sName)
                                                   << L" - ACE purge_pending_notifications failed. Errno="
                                                   << errno << L". handle=" << handle);
        return 1;
    }
    if (m_pReactor->cancel_timer(handler, 1) < 0) {
        QS_LOG_ERROR(s_log, L"UnregisterHandler: " << Widen(m_sName) << L" - ACE cancel_timer failed. Errno="
                                                   << errno << L". handle=" << handle);
        return 1;
    }
    return 0;
}

int CSocketClient::UnregisterConnection(const ConnectionSPtr& connection)
{
    int result = 1;
    if (connection.null()) {
        m_connector.Close();
        return result;
    }
    const int id = connection->GetConnId();
    QS_LOG_DEBUG(s_log, L"UnregisterConnection: " << Widen(m_sName)
                                                  << L" - Unregistering the connection, ConnId=" << id
                                                  << L" handle=" << connection->GetHandle());
    auto it = m_readers.find(id);
    if (it == m_readers.end()) {
        QS_LOG_WARN(s_log, L"UnregisterConnection: " << Widen(m_sName)
                                                     << L" -  No ConnectionReader found for ConnId=" << id);
        m_connector.Close();
        return result;
    }
    QS_LOG_DEBUG(s_log, L"UnregisterConnection: " << Widen(m_sName)
                                                  << L" - Found ConnectionReader in map for ConnId=" << id);
    CAgentConnectionReaderSPtr reader = it->second;
    result = UnregisterHandler(reader.get(), reader->GetMask());
    QS_LOG_DEBUG(s_log, L"UnregisterConnection: Waiting until connection is closed. handle= "
                            << connection->GetHandle());
    // One budget for all passes, on the clock seam; once used up, the
    // connection is closed by force.
    VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
    const auto deadline = clock.SteadyNow() + std::chrono::seconds(m_iWaitSliceSecs);
    for (auto now = clock.SteadyNow(); connection->IsConnected() && now < deadline; now = clock.SteadyNow()) {
        QS_LOG_DEBUG(s_log, L"UnregisterConnection: Inside Waiting until connection is closed loop. handle= "
                                << connection->GetHandle());
        CheckIfThreadInterrupted();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        ACE_Time_Value slice;
        slice.msec(static_cast<long>(std::min<std::chrono::milliseconds::rep>(left.count(), 200)));
        const int rc = m_pReactor->handle_events(slice);
        if (rc < 0)
            QS_LOG_ERROR(s_log, L"UnregisterConnection: " << Widen(m_sName)
                                                          << L" - Reactor.handle_events returned " << rc
                                                          << L" Errno=" << errno);
    }
    if (connection->IsConnected()) {
        QS_LOG_WARN(s_log, L"UnregisterConnection: "
                               << Widen(m_sName)
                               << L" - Connection still open after the wait. Closing it. ConnId=" << id);
        connection->SetIsConnected(false);
    }
    QS_LOG_DEBUG(s_log, L"UnregisterConnection: Wait over. Connection is closed. handle= "
                            << connection->GetHandle());
    QS_LOG_DEBUG(s_log, L"UnregisterConnection: "
                            << Widen(m_sName) << L" - Removing ConnectionReader from map for ConnId=" << id);
    m_readers.erase(id);
    m_connector.Close();
    return result;
}

void CSocketClient::CloseConnection()
{
    QS_LOG_INFO(s_log, L"CloseConnection: " << Widen(m_sName) << L" - Closing Connection.");
    std::lock_guard<std::mutex> lock(m_mutex);
    ConnectionSPtr connection = m_connector.GetConnection();
    if (connection.null()) {
        // Closed already (a stop closes once more): nothing to do.
        QS_LOG_INFO(s_log, L"CloseConnection: " << Widen(m_sName) << L" - Connection Object is null.");
        return;
    }
    QS_LOG_INFO(s_log, L"CloseConnection: "
                           << Widen(m_sName) << L" - Unregistering and closing the connection for ConnId="
                           << connection->GetConnId() << L" handle= " << connection->GetHandle());
    try {
        if (UnregisterConnection(connection) != 0)
            QS_LOG_ERROR(s_log,
                         L"CloseConnection: " << Widen(m_sName) << L" - Failed to Unregister ACE Handler");
    } catch (const boost::thread_interrupted&) {
        m_readers.erase(connection->GetConnId());
        m_connector.Close();
        throw;
    }
}

bool CSocketClient::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connector.IsConnected();
}

ConnectionSPtr CSocketClient::GetConnectionObject()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connector.GetConnection();
}

bool CSocketClient::WaitUntilConnectionIsActive()
{
    try {
        for (;;) {
            if (!IsRunning()) {
                QS_LOG_WARN(s_log,
                            L"WaitUntilConnectionIsActive: " << Widen(m_sName) << L" - Thread stopped");
                return false;
            }
            if (!m_connector.IsConnected()) {
                ConnectionSPtr connection = m_connector.GetConnection();
                if (connection.null())
                    QS_LOG_WARN(s_log, L"WaitUntilConnectionIsActive: "
                                           << Widen(m_sName) << L" - Connection status is inactive");
                else
                    QS_LOG_WARN(s_log, L"WaitUntilConnectionIsActive: "
                                           << Widen(m_sName)
                                           << L" - Connection status is inactive for ConnId= "
                                           << connection->GetConnId());
                return true;
            }
            CheckIfThreadInterrupted();
            // Each pass waits its own slice: one shared budget would leave a
            // long-lived connection's passes polling.
            ACE_Time_Value slice;
            slice.msec(static_cast<long>(m_waitSlice.count()));
            const auto before = std::chrono::steady_clock::now();
            const int rc = HandleEventsFor(slice);
            if (rc < 0)
                QS_LOG_ERROR(s_log, L"WaitUntilConnectionIsActive: "
                                        << Widen(m_sName) << L" - Reactor.handle_events returned " << rc
                                        << L" Errno=" << errno);
            // A pass that came back at once without events (an error, or a
            // deactivated reactor): do not spin.
            if (rc <= 0 && std::chrono::steady_clock::now() - before < std::chrono::milliseconds(1))
                boost::this_thread::sleep_for(boost::chrono::milliseconds(300));
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"WaitUntilConnectionIsActive: " << Widen(m_sName) << L" - Thread interrupted");
        throw;
    }
}

int CSocketClient::HandleEventsFor(ACE_Time_Value& slice)
{
    return m_pReactor->handle_events(slice);
}

void CSocketClient::CheckIfThreadInterrupted()
{
    try {
        VELMAR_COMMON::SystemUtils::CheckIfThreadInterrupted();
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"CheckIfThreadInterrupted: " << Widen(m_sName) << L" Thread interrupted.");
        throw;
    }
}

bool CSocketClient::Start()
{
    if (HasThread()) {
        QS_LOG_WARN(s_log, L"Start: " << Widen(m_sName)
                                      << L" Client Thread already running. Stopping it and restarting");
        CAgentThread::Stop(true);
    }
    if (CAgentThread::Start()) {
        QS_LOG_DEBUG(s_log, L"Start: " << Widen(m_sName) << L" Client Thread created");
        return true;
    }
    QS_LOG_ERROR(s_log, L"Start: Failed to create the " << Widen(m_sName) << L" Client Thread!");
    return false;
}

bool CSocketClient::Stop()
{
    QS_LOG_DEBUG(s_log, L"Stop: " << Widen(m_sName) << L" - Signalling stop threads");
    // A reactor pass does not see an interruption: clear the flag and wake it.
    SetRunFlag(false);
    {
        std::lock_guard<std::mutex> lock(m_reopenMutex);
        m_pReactor->notify();
    }
    if (CAgentThread::Stop(true))
        QS_LOG_DEBUG(s_log, L"Stop: " << Widen(m_sName) << L" Client Thread stopped");
    else
        QS_LOG_ERROR(s_log, L"Stop: Failed to stop " << Widen(m_sName) << L" Client Thread!");
    QS_LOG_INFO(s_log, L"Stop: " << Widen(m_sName) << L" Client stopped");
    return true;
}

void CSocketClient::ResetReactor()
{
    std::lock_guard<std::mutex> lock(m_reopenMutex);
    m_pReactor->close();
    m_pReactor->open(1024);
}

void CSocketClient::SetReactorActive(bool active)
{
    if (active)
        m_pReactor->reset_reactor_event_loop();
    else
        m_pReactor->end_reactor_event_loop();
}
