// The controller's action handlers: per-interface forwarding to the
// interface managers, the posture-service connection going up and down, the
// wake-up restart of all sessions and the outdated agent. All run on the
// controller thread.
#include <boost/thread/exceptions.hpp>

#include <chrono>
#include <utility>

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

std::string Trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

// Looks the manager up and runs the step on it after the lookup released the
// managers mutex; an interface without manager is logged and dropped.
#define QS_FORWARD_TO_MANAGER(ifName, LOG_MACRO, dropText, step)                                             \
    do {                                                                                                     \
        const std::wstring name_ = (ifName);                                                                 \
        if (CInterfaceManagerSPtr manager = GetInterfaceManager(name_))                                      \
            manager->step;                                                                                   \
        else                                                                                                 \
            LOG_MACRO(s_log, dropText << name_);                                                             \
    } while (false)

void CAgentController::HandleUserCredentials(const std::wstring& ifName, const CUserAuthInfo& info)
{
    QS_LOG_DEBUG(s_log, L"HandleUserCredentials: Handling User Credentials for " << ifName);
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_WARN,
                          L"HandleUserCredentials: Ignore user credentails for unknown interface: ",
                          HandleUserCredentials(CUserAuthInfo(info)));
}

void CAgentController::HandleAuthServers(const std::wstring& ifName, const std::list<std::string>& servers,
                                         VELMAR_COMMON::ServerCommunicationModeType mode)
{
    QS_LOG_DEBUG(s_log, L"HandleAuthServers: Updating authentication servers active for " << ifName);
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_WARN,
                          L"HandleAuthServers: Ignore auth servers active for unknown interface: ",
                          HandleAuthServers(std::list<std::string>(servers), mode));
}

void CAgentController::HandleIfUp(const CClientNetworkInterface& iface)
{
    QS_LOG_DEBUG(s_log, L"HandleIfUp: New Interface Up = " << Widen(iface.ToString()));
    if (CInterfaceManagerSPtr manager = GetOrCreateInterfaceManager(iface))
        manager->HandleIfUp(iface);
}

void CAgentController::HandleIfDown(const std::wstring& ifName)
{
    QS_LOG_DEBUG(s_log, L"HandleIfDown: Interface Name - " << ifName);
    CInterfaceManagerSPtr manager = GetInterfaceManager(ifName);
    if (!manager) {
        QS_LOG_WARN(s_log, L"HandleIfDown: Ignore IfDown for unknown interface: " << ifName);
        return;
    }
    manager->HandleIfDown();
    SendDiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, Formatted(INTERFACE_DOWN_TEXT, ifName), L"");
}

void CAgentController::HandleLogout(const std::wstring& ifName)
{
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR, L"HandleLogout: Ignore Logout for unknown interface: ",
                          HandleLogout());
}

void CAgentController::HandleControlConnectionDown(const std::wstring& ifName)
{
    QS_LOG_DEBUG(s_log, L"HandleControlConnectionDown: Control Connection down for " << ifName);
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR, L"Ignore Control connection down for unknown interface: ",
                          HandleControlConnectionDown());
}

void CAgentController::HandleToggleState(const std::wstring& ifName)
{
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR,
                          L"HandleToggleState: Ignore Toggle State for unknown interface: ",
                          HandleToggleState());
}

void CAgentController::HandleNotification(const std::wstring& ifName, const CNotificationRequestSPtr& request)
{
    if (!request) {
        QS_LOG_WARN(s_log, L"HandleNotification: Ignore Notification for interface: " << ifName);
        return;
    }
    QS_LOG_DEBUG(s_log, L"HandleNotification: Received Notification for " << ifName);
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR,
                          L"HandleNotification: Ignore Notification for unknown interface: ",
                          HandleNotification(request));
}

void CAgentController::HandleBounce(const std::wstring& ifName, const CBounceRequestSPtr& request)
{
    if (!request) {
        QS_LOG_WARN(s_log, L"HandleBounce: Ignore Bounce for interface: " << ifName);
        return;
    }
    QS_LOG_DEBUG(s_log, L"HandleBounce: Recieved Bounce for " << ifName);
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR, L"HandleBounce: Ignore Bounce for unknown interface: ",
                          HandleBounce(request));
}

void CAgentController::HandleRestartSession(const std::wstring& ifName,
                                            const CRestartSessionRequestSPtr& request)
{
    if (!request) {
        QS_LOG_WARN(s_log, L"HandleRestartSession: Ignore RestartSession for interface: " << ifName);
        return;
    }
    QS_LOG_DEBUG(s_log, L"HandleRestartSession: Received RestartSession for " << ifName);
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR,
                          L"HandleRestartSession: Ignore RestartSession for unknown interface: ",
                          HandleRestartSession(request));
}

void CAgentController::StopInterfaceMgr(const std::wstring& ifName)
{
    QS_FORWARD_TO_MANAGER(ifName, QS_LOG_ERROR,
                          L"StopInterfaceMgr: Ignore stop Interfaces for unknown interface: ",
                          HandleTerminate());
}

void CAgentController::HandleHealthStateChange(bool force)
{
    std::lock_guard<std::mutex> lock(m_managersMutex);
    for (const auto& entry : m_mInterfaceManagers)
        if (entry.second)
            entry.second->HandleHealthStateChange(force);
}

void CAgentController::HandleReconnect(const std::wstring& ifName)
{
    std::lock_guard<std::mutex> lock(m_managersMutex);
    for (const auto& entry : m_mInterfaceManagers) {
        if (!entry.second)
            continue;
        QS_LOG_DEBUG(s_log, L"HandleReconnect: Starting Reconnect for : " << ifName);
        entry.second->HandleReconnect();
    }
}

void CAgentController::HandleConnectionEstablished()
{
    QS_LOG_DEBUG(s_log, L"HandleConnectionEstablished: Connection with Backend established");
    std::list<std::wstring> managed;
    int bounceDelay = -1;
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        for (const auto& entry : m_mInterfaceManagers) {
            if (!entry.second || !entry.second->IsSessionActive())
                continue;
            managed.push_back(entry.second->GetInterfaceName());
            const int delay = entry.second->GetLogoutBounceDelay();
            if (delay > 0)
                bounceDelay = delay;
        }
    }
    GetClock().Sleep(std::chrono::milliseconds(CONNECTION_ESTABLISHED_PAUSE_MS));
    QS_LOG_INFO(s_log, L"HandleConnectionEstablished: Number of Managed Interfaces - " << managed.size());
    if (!managed.empty() && m_pComponentFactory) {
        if (IClientInfoCollector* collector = m_pComponentFactory->GetClientInfoCollector())
            collector->StartManaged(managed, bounceDelay);
    }
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        for (const auto& entry : m_mInterfaceManagers)
            if (entry.second && entry.second->IsSessionActive())
                entry.second->HandleConnectionEstablished();
    }
    m_lBackendClosedNoticeTime = 0;
    SendDiagnosticLogMessage(DIAG_LOG_LEVEL_INFO,
                             Formatted(SERVICE_CONNECTION_ESTABLISHED_TEXT, POSTURE_SERVICE_DISPLAY_NAME),
                             L"");
    if (GetAgentControllerType() != AGENT_CONTROLLER_PLUGIN)
        return;
    const std::string current = Trimmed(SystemUtils::GetAgentLibraryVersion());
    const std::string previous = Trimmed(SystemUtils::GetAgentLibraryVersionForCurrentUser(true));
    if (!current.empty() && !previous.empty() && current != previous) {
        QS_LOG_INFO(
            s_log, L"HandleConnectionEstablished: Detected change in Sentrel Agent library version. Previous "
                   L"version - "
                       << Widen(previous) << L" Current Version - " << Widen(current));
        SendDiagnosticLogMessage(DIAG_LOG_LEVEL_INFO,
                                 Formatted(AGENT_LIBRARY_UPDATE_SUCCESS_TEXT, Widen(current)), L"");
    }
}

void CAgentController::NoticeServiceDown(int64_t& noticeTime, const wchar_t* serviceName)
{
    const int64_t now = SystemUtils::GetCurrentTimeInSeconds();
    int32_t text = 0;
    if (noticeTime == 0)
        text = SERVICE_CONNECTION_DISCONNECTED_TEXT;
    else if (now - noticeTime >= NOTICE_REPEAT_SECS)
        text = SERVICE_NOT_CONNECTED_TEXT;
    if (text == 0)
        return;
    SendDiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, Formatted(text, serviceName), L"");
    noticeTime = now;
}

void CAgentController::StopAndRemoveAllInterfaces(const wchar_t* caller)
{
    std::vector<std::wstring> names;
    {
        std::lock_guard<std::mutex> lock(m_managersMutex);
        for (const auto& entry : m_mInterfaceManagers)
            names.push_back(entry.first);
    }
    for (const std::wstring& name : names) {
        StopInterfaceMgr(name);
        if (m_pUIAgentComponent)
            m_pUIAgentComponent->RemoveInterface(name);
        else
            QS_LOG_ERROR(s_log, caller << L": UI Agent Component object is NULL.");
    }
}

void CAgentController::EraseAllInterfaceManagers(const wchar_t* caller)
{
    std::lock_guard<std::mutex> lock(m_managersMutex);
    while (!m_mInterfaceManagers.empty()) {
        const auto first = m_mInterfaceManagers.begin();
        if (m_pUIAgentComponent)
            m_pUIAgentComponent->RemoveInterface(first->first);
        else
            QS_LOG_ERROR(s_log, caller << L": UI Agent Component object is NULL.");
        m_mInterfaceManagers.erase(first);
    }
}

void CAgentController::HandleConnectionClosed()
{
    QS_LOG_DEBUG(s_log, L"HandleConnectionClosed: Connection with Backend closed");
    StopAndRemoveAllInterfaces(L"HandleConnectionClosed");
    NoticeServiceDown(m_lBackendClosedNoticeTime, POSTURE_SERVICE_DISPLAY_NAME);
}

void CAgentController::HandleAgentOutdated()
{
    StopAndRemoveAllInterfaces(L"HandleAgentOutdated");
    std::lock_guard<std::mutex> lock(m_managersMutex);
    m_mInterfaceManagers.clear();
}

void CAgentController::HandlePowerStateChange(SystemPowerState state)
{
    QS_LOG_DEBUG(s_log, L"HandlePowerStateChange: Received System Power Change - "
                            << static_cast<int>(state) << L". Restarting all Sessions");
    RestartAllSessions();
    QS_LOG_DEBUG(s_log, L"HandlePowerStateChange: Finished restarting all Sessions");
}

void CAgentController::RestartAllSessions()
{
    QS_LOG_DEBUG(s_log, L"RestartAllSessions: Resetting Agent State");
    ResetAgentState();
    std::lock_guard<std::mutex> lock(m_managersMutex);
    for (const auto& entry : m_mInterfaceManagers) {
        if (!entry.second)
            continue;
        QS_LOG_DEBUG(s_log, L"RestartAllSessions: Restarting session for " << entry.first);
        if (entry.second->RestartSession())
            QS_LOG_DEBUG(s_log, L"RestartAllSessions: Session for " << entry.first << L" restarted.");
    }
}

void CAgentController::ResetAgentState()
{
    QS_LOG_DEBUG(s_log, L"ResentAgentState: Reset agent state");
    if (!m_pComponentFactory) {
        QS_LOG_ERROR(s_log, L"ResentAgentState: Failed to get Agent Component Factory Object");
        throw std::string("Failed to Resent Agent State");
    }
    IClientInfoCollector* collector = m_pComponentFactory->GetClientInfoCollector();
    if (!collector) {
        QS_LOG_ERROR(s_log, L"ResetAgentState: Failed to get Client Info Collector Object");
        throw std::string("Failed to Reset Agent State ");
    }
    unsigned long disabled = 0;
    if (SystemUtils::GetDisableBounceAfterWakeupValue(disabled) && disabled == 1) {
        QS_LOG_DEBUG(s_log, L"ResentAgentState: DisableBounceAfterWakeup is enabled. Not bouncing managed "
                            L"interfaces after wakeup from sleep.");
        return;
    }
    QS_LOG_DEBUG(s_log, L"ResentAgentState: Bouncing managed interfaces after wakeup from sleep.");
    collector->BounceManaged(true, -1);
}

void CAgentController::UpdateActiveAuthServers(const CClientNetworkInterface& iface,
                                               const std::list<std::string>& servers,
                                               VELMAR_COMMON::ServerCommunicationModeType mode)
{
    auto action = std::make_shared<CAction>(AUTH_SERVERS, iface.m_wsIfName);
    action->SetAuthServerList(servers);
    action->SetServerCommunicationMode(mode);
    Enqueue(action);
}
