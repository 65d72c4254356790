// The controller's entry points for other threads: the local-service
// clients' connection notices and messages, the control channels' requests,
// the cached credentials, power notices, the reconnect of Service mode and
// the shutdown. Each one queues an action or passes a presentation message
// straight on to the interface-state listener.
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <list>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/agent/AgentControllerTexts.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace agent_controller;
using VELMAR_COMMON::GetClock;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentController");

// Time stamps at or above this bound are never chosen for a display message.
constexpr int64_t kAuthTimeBound = 0x7FFFFFFFFLL;
// Longest wait for the controller thread to carry out the logouts queued by
// another thread.
constexpr std::chrono::milliseconds kLogoutHandOverLimit{10000};

IInterfaceStateListener* Listener(const wchar_t* operation)
{
    IInterfaceStateListener* listener = CAgentController::GetInterfaceStateListener();
    if (!listener)
        QS_LOG_ERROR(s_log, operation << L": Interface State Listener is NULL.");
    return listener;
}

CActionSPtr MakeAction(tagActionType type, const std::wstring& ifName)
{
    return std::make_shared<CAction>(type, ifName);
}

} // namespace

bool CAgentController::QueueAction(tagActionType type, const std::wstring& ifName, const wchar_t* caller)
{
    CActionSPtr action;
    try {
        action = MakeAction(type, ifName);
    } catch (const std::bad_alloc&) {
        QS_LOG_ERROR(s_log, caller << L": Failed to create Action object for - "
                                   << Widen(CAction::GetActionTypeAsString(type)));
        return false;
    }
    Enqueue(action);
    return true;
}

namespace {

// The action of a connection change of one client type; NO_OP for a type
// that is not ours (logged).
tagActionType ConnectionAction(BackendClientType type, tagActionType backend, tagActionType agentService,
                               const wchar_t* caller)
{
    if (type == BACKEND_CLIENT_POSTURE_SERVICE)
        return backend;
    if (type == BACKEND_CLIENT_AGENT_SERVICE)
        return agentService;
    QS_LOG_WARN(s_log, caller << L": Ignoring unknown client type " << static_cast<int>(type));
    return NO_OP;
}

} // namespace

void CAgentController::ConnectionEstablished(BackendClientType type, const std::string& clientName)
{
    QS_LOG_DEBUG(s_log, L"ConnectionEstablished: Connection to Agent Backend established. Client Name - "
                            << Widen(clientName) << L". ClientType - " << static_cast<int>(type));
    const tagActionType action =
        ConnectionAction(type, BACKEND_UP, AGENT_SERVICE_UP, L"ConnectionEstablished");
    if (action != NO_OP)
        QueueAction(action, L"", L"ConnectionEstablished");
}

void CAgentController::ConnectionClosed(BackendClientType type, const std::string& clientName)
{
    QS_LOG_DEBUG(s_log, L"ConnectionClosed: Connection to Agent Backend Closed. Client Name - "
                            << Widen(clientName) << L". ClientType - " << static_cast<int>(type));
    const tagActionType action =
        ConnectionAction(type, BACKEND_DOWN, AGENT_SERVICE_DOWN, L"ConnectionClosed");
    if (action != NO_OP)
        QueueAction(action, L"", L"ConnectionClosed");
}

void CAgentController::DisplayMessage(const std::string& level, const std::string& message)
{
    QS_LOG_INFO(s_log, L"DisplayMessage: Level:" << Widen(level) << L" Message:" << Widen(message));
    auto request = std::make_shared<JSON_WRAPPER::CNotificationRequest>(message, std::string());
    std::wstring chosen;
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        int64_t oldest = kAuthTimeBound;
        for (const auto& entry : m_mInterfaceManagers) {
            if (!entry.second || !entry.second->IsSessionActive())
                continue;
            const int64_t time = entry.second->GetLastAuthSessionTime();
            if (time < oldest) {
                oldest = time;
                chosen = entry.first;
            }
        }
    }
    if (chosen.empty())
        return;
    auto action = MakeAction(NOTIFICATION, chosen);
    action->SetNotificationRequest(request);
    Enqueue(action);
}

void CAgentController::HealthInfoChanged(bool force)
{
    QS_LOG_DEBUG(s_log, L"HealthInfoChanged: Health information changed. Force - " << (force ? 1 : 0));
    auto action = MakeAction(HEALTH_STATE_CHANGE, L"");
    action->SetForceHealthCheck(force);
    Enqueue(action);
}

void CAgentController::InterfaceUp(const CClientNetworkInterface& iface)
{
    QS_LOG_DEBUG(s_log, L"InterfaceUp: Interface up - " << Widen(iface.ToString()));
    if (iface.m_wsIfName.empty()) {
        QS_LOG_WARN(s_log, L"InterfaceUp: Ignoring an interface without name");
        return;
    }
    auto action = MakeAction(IF_UP, iface.m_wsIfName);
    action->SetClientNetworkInterface(iface);
    Enqueue(action);
    SendDiagnosticLogMessage(DIAG_LOG_LEVEL_INFO, Formatted(INTERFACE_UP_TEXT, Widen(iface.ToString())), L"");
}

void CAgentController::InterfaceDown(const std::wstring& ifName, bool /*flag*/)
{
    QS_LOG_DEBUG(s_log, L"InterfaceDown: Interface down - " << ifName);
    if (ifName.empty()) {
        QS_LOG_WARN(s_log, L"InterfaceDown: Ignoring a notice without interface name");
        return;
    }
    QueueAction(IF_DOWN, ifName, L"InterfaceDown");
}

void CAgentController::AgentHealthStatus(const std::wstring& ifName,
                                         const CHealthEvaluationResponse& response)
{
    QS_LOG_DEBUG(s_log, L"AgentHealthStatus: Health status for " << ifName << L" success - "
                                                                 << (response.IsSuccess() ? 1 : 0));
    IInterfaceStateListener* listener = Listener(L"AgentHealthStatus");
    if (!listener)
        return;
    const std::vector<std::wstring> messages = response.GetMessages();
    if (response.IsSuccess())
        listener->RemediationResult(ifName, std::list<std::wstring>(messages.begin(), messages.end()),
                                    response.GetHealthState(), Widen(response.GetRemediationURL()));
    else
        listener->AuthFail(ifName, messages.empty() ? std::wstring() : messages.front(), false);
}

void CAgentController::AgentNotifyMessage(const std::wstring& ifName, const std::wstring& message,
                                          const std::string& url)
{
    QS_LOG_DEBUG(s_log, L"AgentNotifyMessage: Notify message for " << ifName << L" - " << message);
    if (IInterfaceStateListener* listener = Listener(L"AgentNotifyMessage"))
        listener->Notify(ifName, message, Widen(url));
}

void CAgentController::AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                        const std::string& upgradeAction, const std::string& installerUrl)
{
    QS_LOG_DEBUG(s_log, L"AgentUpgradeInfo: Upgrade info for " << ifName << L" version - "
                                                               << Widen(agentVersion) << L" action - "
                                                               << Widen(upgradeAction));
    if (IInterfaceStateListener* listener = Listener(L"AgentUpgradeInfo"))
        listener->AgentUpgradeInfo(ifName, agentVersion, upgradeAction, installerUrl);
}

void CAgentController::AgentButtonsState(const std::wstring& ifName, unsigned int state)
{
    QS_LOG_DEBUG(s_log, L"AgentButtonsState: Buttons state for " << ifName << L" - " << state);
    if (IInterfaceStateListener* listener = Listener(L"AgentButtonsState"))
        listener->SetButtonStates(ifName, state);
}

void CAgentController::AgentDiagnosticLogMessage(int level, const std::wstring& message)
{
    QS_LOG_DEBUG(s_log, L"AgentDiagnosticLogMessage: Level - " << level << L" Message - " << message);
    if (IInterfaceStateListener* listener = Listener(L"AgentDiagnosticLogMessage"))
        listener->DiagnosticLogMessage(static_cast<tagDiagnosticLogLevel>(level), message);
}

void CAgentController::AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& settings)
{
    QS_LOG_DEBUG(s_log, L"AgentUpdateAgentSettings: Agent settings for " << ifName);
    if (IInterfaceStateListener* listener = Listener(L"AgentUpdateAgentSettings"))
        listener->UpdateAgentSettings(ifName, settings);
}

void CAgentController::AgentUpdateStatus(const StatusUpdateInfo& info)
{
    QS_LOG_DEBUG(s_log, L"AgentUpdateStatus: Level - " << info.m_iLevelTextId << L" Message - "
                                                       << info.m_iMessageTextId << L" "
                                                       << info.m_wsMessageText);
    if (IInterfaceStateListener* listener = Listener(L"AgentUpdateStatus"))
        listener->UpdateStatus(info);
}

void CAgentController::ReloadSentrelPlugin(int waitSeconds)
{
    if (GetAgentControllerType() == AGENT_CONTROLLER_SERVICE)
        return;
    QS_LOG_DEBUG(s_log, L"ReloadSentrelPlugin: Reload Sentrel Plugin message received. Wait time (seconds) - "
                            << waitSeconds);
    if (!SystemUtils::SaveAgentLibraryVersionForCurrentUser())
        QS_LOG_ERROR(s_log, L"ReloadSentrelPlugin: Failed to save Agent Library version for current user.");
    QS_LOG_DEBUG(s_log, L"ReloadSentrelPlugin: Forwarding Reload Sentrel Plugin message to UI.");
    if (IInterfaceStateListener* listener = Listener(L"ReloadSentrelPlugin"))
        listener->ReloadSentrelPlugin(waitSeconds);
}

void CAgentController::ControlChannelClosed(std::wstring ifName)
{
    QS_LOG_INFO(s_log, L"ControlChannelClosed: Control channel closed for interface=" << ifName);
    QueueAction(CONTROL_CONNECTION_DOWN, ifName, L"ControlChannelClosed");
}

void CAgentController::Bounce(const std::wstring& ifName, const JSON_WRAPPER::CBounceRequest& request)
{
    QS_LOG_INFO(s_log,
                L"Bounce: Received Bounce for interface=" << ifName << L" : " << Widen(request.ToString()));
    auto action = MakeAction(BOUNCE, ifName);
    action->SetBounceRequest(std::make_shared<JSON_WRAPPER::CBounceRequest>(request));
    Enqueue(action);
}

void CAgentController::Notification(const std::wstring& ifName,
                                    const JSON_WRAPPER::CNotificationRequest& request)
{
    QS_LOG_INFO(s_log, L"Notification: Received Notification for interface=" << ifName << L" : "
                                                                             << Widen(request.ToString()));
    auto action = MakeAction(NOTIFICATION, ifName);
    action->SetNotificationRequest(std::make_shared<JSON_WRAPPER::CNotificationRequest>(request));
    Enqueue(action);
}

void CAgentController::RestartSession(const std::wstring& ifName,
                                      const JSON_WRAPPER::CRestartSessionRequest& request)
{
    QS_LOG_INFO(s_log, L"RestartSession: Received RestartSession for interface="
                           << ifName << L" : " << Widen(request.ToString()));
    auto action = MakeAction(RESTARTSESSION, ifName);
    action->SetRestartSessionRequest(std::make_shared<JSON_WRAPPER::CRestartSessionRequest>(request));
    Enqueue(action);
}

namespace {

// Caching is on only when the user preference says "true" in any case.
bool CredentialCacheEnabled(CAgentComponentFactory* factory)
{
    CAgentResourceHolder* holder = factory ? factory->GetAgentResouceHolder() : nullptr;
    if (!holder)
        return false;
    std::string value = holder->GetUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "true";
}

} // namespace

CUserAuthInfo CAgentController::GetCachedCredentials()
{
    if (!CredentialCacheEnabled(m_pComponentFactory))
        return CUserAuthInfo::EmptyAuthInfo;
    std::lock_guard<std::mutex> lock(m_credentialsMutex);
    return m_CachedCredentials;
}

void CAgentController::SetCachedCredentials(const std::wstring& ifName, const CUserAuthInfo& info)
{
    const bool enabled = CredentialCacheEnabled(m_pComponentFactory);
    std::lock_guard<std::mutex> lock(m_credentialsMutex);
    if (!enabled) {
        QS_LOG_INFO(s_log,
                    L"SetCachedCredentials: Credentials cache is disabled; not caching credentials for "
                    L"interface="
                        << ifName);
        // Whatever was cached before is wiped.
        m_CachedCredentials.Clear();
        return;
    }
    QS_LOG_INFO(s_log, L"SetCachedCredentials: Setting cache user credentials "
                           << Widen(info.GetUsername()) << L" for interface=" << ifName);
    m_CachedCredentials = info;
}

void CAgentController::SetCachedCredentialsValidity(int /*days*/) {}

void CAgentController::SystemPowerStateChange(SystemPowerState state)
{
    QS_LOG_DEBUG(s_log,
                 L"SystemPowerStateChange: Received System Power Change - " << static_cast<int>(state));
    const bool sleeping = state == SYSTEM_WILL_SLEEP || state == SYSTEM_WILL_HIBERNATE;
    const bool resumed = state == SYSTEM_DID_WAKE_FROM_SLEEP || state == SYSTEM_DID_WAKE_FROM_HIBERNATE;
    if (!sleeping && !resumed) {
        QS_LOG_ERROR(s_log,
                     L"SystemPowerStateChange: Ignoring unknown power state - " << static_cast<int>(state));
        return;
    }
    const std::wstring line = sleeping ? L"SystemPowerStateChange: System going to Sleep or Hibernate."
                                       : L"SystemPowerStateChange: System resumed from Sleep or Hibernate. "
                                         L"Adding Power State Change event";
    QS_LOG_DEBUG(s_log, line);
    std::lock_guard<std::mutex> lock(m_managersMutex);
    for (const auto& entry : m_mInterfaceManagers)
        if (entry.second)
            entry.second->SetSystemPowerState(state);
    if (resumed) {
        auto action = MakeAction(POWER_STATE_CHANGE, L"");
        action->SetPowerState(state);
        Enqueue(action);
    }
}

bool CAgentController::StartReconnect(const std::wstring& ifName)
{
    QS_LOG_DEBUG(s_log, L"StartReconnect: Reconnect requested for - " << ifName);
    const int runMode = GetAgentRunMode();
    if (runMode != VELMAR_COMMON::RUN_TYPE_MODE_SERVICE) {
        QS_LOG_WARN(s_log,
                    L"StartReconnect: Ignoring StartReconnect as AgentRunMode is not Service - " << runMode);
        return false;
    }
    const tagAgentControllerType type = GetAgentControllerType();
    if (type == AGENT_CONTROLLER_SERVICE) {
        QS_LOG_DEBUG(s_log, L"StartReconnect: Adding RECONNECT action to queue");
        return QueueAction(RECONNECT, ifName, L"StartReconnect");
    }
    if (type != AGENT_CONTROLLER_PLUGIN) {
        QS_LOG_WARN(s_log, L"StartReconnect: Ignoring StartReconnect for controller type " << type);
        return false;
    }
    if (!m_pComponentFactory) {
        QS_LOG_ERROR(s_log, L"StartReconnect: Failed to get Agent Component Factory Object");
        return false;
    }
    CBackendAgentComponent* component = m_pComponentFactory->GetAgentServiceComponent();
    if (!component) {
        QS_LOG_ERROR(s_log, L"StartReconnect: Failed to get Agent Service Component Object");
        return false;
    }
    if (!component->IsActive()) {
        QS_LOG_ERROR(s_log, L"StartReconnect: Agent Service Component is not active");
        return false;
    }
    IClientInfoCollector* collector = component->GetClientInfoCollector();
    if (!collector) {
        QS_LOG_ERROR(s_log, L"StartReconnect: Client Info Collector is NULL");
        return false;
    }
    const bool sent = collector->StartReconnnect(ifName);
    QS_LOG_DEBUG(s_log, L"StartReconnect: Sent StartReconnect for - " << ifName);
    return sent;
}

void CAgentController::ShutDown()
{
    int bounceDelay = -1;
    QS_LOG_INFO(s_log, L"ShutDown: Controller shutdown initiated");
    LogoutAllSessions(bounceDelay);
    QS_LOG_DEBUG(s_log, L"ShutDown: Logout Bounce Delay - " << bounceDelay);
    // Only a client that exists can carry the request: none is made here.
    CBackendAgentComponent* backend =
        m_pComponentFactory ? m_pComponentFactory->FindBackendAgentComponent() : nullptr;
    IClientInfoCollector* collector = backend ? backend->GetClientInfoCollector() : nullptr;
    if (!collector)
        return;
    QS_LOG_DEBUG(s_log, L"ShutDown: Bouncing Managed Interfaces");
    collector->BounceManaged(false, bounceDelay);
}

void CAgentController::LogoutAllSessions(int& bounceDelay)
{
    QS_LOG_DEBUG(s_log, L"LogoutAllSessions: Trigger logout from all sessions");
    std::vector<std::wstring> names;
    std::vector<CInterfaceManagerSPtr> managers;
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        for (const auto& entry : m_mInterfaceManagers) {
            names.push_back(entry.first);
            if (!entry.second)
                continue;
            entry.second->SetIsClosing(true);
            const int delay = entry.second->GetLogoutBounceDelay();
            if (delay < 1) {
                QS_LOG_DEBUG(s_log, L"LogoutAllSessions: Ignoring Logout Bounce Delay for "
                                        << entry.first << L" - " << delay);
            } else {
                bounceDelay = delay;
                QS_LOG_DEBUG(s_log, L"LogoutAllSessions: Logout Bounce Delay for " << entry.first << L" - "
                                                                                   << delay);
            }
            managers.push_back(entry.second);
        }
    }
    // The managers run on the controller thread only: another thread hands
    // the logouts to it and waits until they are done, so that no session is
    // left behind when the thread stops.
    if (OnControllerThread() || !IsRunning()) {
        for (const CInterfaceManagerSPtr& manager : managers) {
            try {
                manager->HandleReconnect();
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (...) {
                QS_LOG_ERROR(s_log, L"LogoutAllSessions: Logout of " << manager->GetInterfaceName()
                                                                     << L" failed. Exception - "
                                                                     << ErrorText(std::current_exception()));
            }
        }
    } else if (!names.empty()) {
        for (size_t i = 0; i < names.size(); ++i) {
            CActionSPtr action = MakeAction(RECONNECT, names[i]);
            if (i + 1 == names.size())
                AwaitHandling(action);
            Enqueue(action);
        }
        if (!WaitHandled(kLogoutHandOverLimit))
            QS_LOG_ERROR(s_log,
                         L"LogoutAllSessions: The controller thread did not carry out the logouts in time");
    }
    // The pause holds no lock: the controller thread may handle what arrives
    // meanwhile (the user interface's credentials among it), and the closing
    // flag keeps every manager from starting a round again.
    try {
        GetClock().Sleep(std::chrono::seconds(LOGOUT_PAUSE_SECS));
    } catch (const boost::thread_interrupted&) {
        QS_LOG_DEBUG(s_log, L"LogoutAllSessions: Pause interrupted");
    }
}
