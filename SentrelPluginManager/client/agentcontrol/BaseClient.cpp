#include "SentrelPluginManager/client/agentcontrol/BaseClient.h"

#include <boost/thread/exceptions.hpp>

#include "SentrelPluginManager/auth/AuthSessionControl.h"
#include "SentrelPluginManager/client/agentcontrol/ControlChannelMessageHandler.h"
#include "common/Connection/Connection.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.BaseClient");
} // namespace

CBaseClient::CBaseClient(const VELMAR_COMMON::IpAddress& localAddress, const std::string& serverAddress,
                         int port, const std::wstring& ifName, CMessageHandler* handler,
                         IControlChannelCloseListener* listener)
    : CSocketClient(serverAddress, port, "BaseClient", handler), m_wsIfName(ifName),
      m_sServerAddress(serverAddress), m_pListener(listener),
      m_reader(std::make_shared<CAgentConnectionReader>(handler))
{
    SetLocalAddress(localAddress);
    // The handler checks the info URLs of requests against this server.
    if (auto* control = dynamic_cast<CControlChannelMessageHandler*>(handler))
        control->SetServerHost(serverAddress);
}

CBaseClient::~CBaseClient()
{
    StopForDestruction();
    // Every stop passes here: information, not an error.
    QS_LOG_INFO(s_log, L"~CBaseClient: Closing connection.");
    CloseConnection();
    m_reader->SetConnection(ConnectionSPtr());
}

void CBaseClient::StopForDestruction()
{
    if (HasThread()) {
        QS_LOG_INFO(s_log, L"~CBaseClient: Stopping thread.");
        Stop();
    }
}

ConnectionSPtr CBaseClient::GetConnection()
{
    return GetConnectionObject();
}

void CBaseClient::GiveUpConnection()
{
    if (!GetConnectionObject().null())
        CloseConnection();
    m_reader->SetConnection(ConnectionSPtr());
}

bool CBaseClient::Connect()
{
    try {
        {
            std::lock_guard<std::mutex> lock(m_reactorMutex);
            SetReactorActive(true);
        }
        if (!CSocketClient::Connect(m_reader))
            return false;
        QS_LOG_INFO(s_log, L"Connect: Connection to server established");
        if (!m_bStartReactor)
            return true;
        if (Start()) {
            QS_LOG_INFO(s_log, L"Connect: Started thread to handle reactor events");
            return true;
        }
        // Nothing would read the connection: give it up.
        QS_LOG_WARN(s_log, L"Connect: Failed to start Thread to handle reactor events");
    } catch (const boost::thread_interrupted&) {
        QS_LOG_WARN(s_log, L"Connect: Client interrupted");
    } catch (const std::exception& e) {
        QS_LOG_WARN(s_log, L"Connect: Caught exception -" << Widen(e.what()));
    }
    GiveUpConnection();
    return false;
}

void CBaseClient::Run()
{
    try {
        VELMAR_COMMON::Logging::ClearContext();
        VELMAR_COMMON::Logging::ThreadContext context;
        QS_LOG_DEBUG(s_log, L"Run: BaseClient Thread starting");
        for (;;) {
            if (!IsRunning())
                return;
            if (WaitUntilConnectionIsActive())
                break;
        }
        QS_LOG_WARN(s_log, L"Run: Control channel is closed.");
        GiveUpConnection();
        {
            std::lock_guard<std::mutex> lock(m_reactorMutex);
            ResetReactor();
        }
        if (m_pListener != nullptr && IsRunning()) {
            QS_LOG_WARN(s_log, L"Run: Notifying Listener that control channel is close.");
            m_pListener->ControlChannelClosed(m_wsIfName);
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"Run: Thread interrupted");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"Run: Caught exception. " << Widen(e.what()));
    }
}

void CBaseClient::Close()
{
    CloseConnection();
    std::lock_guard<std::mutex> lock(m_reactorMutex);
    SetReactorActive(false);
}
