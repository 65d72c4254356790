// The controller's action handlers, callbacks and state hooks that its core
// dispatches to. Each one so far only logs what reached it.
#include "SentrelPluginManager/agent/AgentController.h"

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentController");

void Unhandled(const wchar_t* operation, const std::wstring& detail = std::wstring())
{
    QS_LOG_INFO(s_log,
                operation << L": not handled in this build" << (detail.empty() ? L"" : L" - ") << detail);
}

} // namespace

void CAgentController::HandleUserCredentials(const std::wstring& ifName, const CUserAuthInfo& /*info*/)
{
    Unhandled(L"HandleUserCredentials", ifName);
}

void CAgentController::HandleAuthServers(const std::wstring& ifName,
                                         const std::list<std::string>& /*servers*/,
                                         VELMAR_COMMON::ServerCommunicationModeType /*mode*/)
{
    Unhandled(L"HandleAuthServers", ifName);
}

void CAgentController::HandleIfUp(const CClientNetworkInterface& iface)
{
    Unhandled(L"HandleIfUp", iface.m_wsIfName);
}

void CAgentController::HandleIfDown(const std::wstring& ifName)
{
    Unhandled(L"HandleIfDown", ifName);
}

void CAgentController::HandleHealthStateChange(bool force)
{
    Unhandled(L"HandleHealthStateChange", force ? L"forced" : L"not forced");
}

void CAgentController::HandleNotification(const std::wstring& ifName,
                                          const CNotificationRequestSPtr& /*request*/)
{
    Unhandled(L"HandleNotification", ifName);
}

void CAgentController::HandleBounce(const std::wstring& ifName, const CBounceRequestSPtr& /*request*/)
{
    Unhandled(L"HandleBounce", ifName);
}

void CAgentController::HandleLogout(const std::wstring& ifName)
{
    Unhandled(L"HandleLogout", ifName);
}

void CAgentController::HandleReconnect(const std::wstring& ifName)
{
    Unhandled(L"HandleReconnect", ifName);
}

void CAgentController::HandleControlConnectionDown(const std::wstring& ifName)
{
    Unhandled(L"HandleControlConnectionDown", ifName);
}

void CAgentController::HandleToggleState(const std::wstring& ifName)
{
    Unhandled(L"HandleToggleState", ifName);
}

void CAgentController::HandleConnectionEstablished()
{
    Unhandled(L"HandleConnectionEstablished");
}

void CAgentController::HandleConnectionClosed()
{
    Unhandled(L"HandleConnectionClosed");
}

void CAgentController::HandleAgentOutdated()
{
    Unhandled(L"HandleAgentOutdated");
}

void CAgentController::HandlePowerStateChange(SystemPowerState state)
{
    Unhandled(L"HandlePowerStateChange", std::to_wstring(static_cast<int>(state)));
}

void CAgentController::HandleRestartSession(const std::wstring& ifName,
                                            const CRestartSessionRequestSPtr& /*request*/)
{
    Unhandled(L"HandleRestartSession", ifName);
}

void CAgentController::HandleStartHealthCheck()
{
    Unhandled(L"HandleStartHealthCheck");
}

void CAgentController::HandleStopHealthCheck()
{
    Unhandled(L"HandleStopHealthCheck");
}

void CAgentController::HandleAgentServiceUp()
{
    Unhandled(L"HandleAgentServiceUp");
}

void CAgentController::HandleAgentServiceDown()
{
    Unhandled(L"HandleAgentServiceDown");
}

void CAgentController::CheckAgentServiceConnection()
{
    QS_LOG_DEBUG(s_log, L"CheckAgentServiceConnection: not handled in this build");
}

void CAgentController::DoStartHealthChecks()
{
    Unhandled(L"DoStartHealthChecks");
}

void CAgentController::DoStopHealthChecks()
{
    Unhandled(L"DoStopHealthChecks");
}

void CAgentController::DoMonitorAgentRunMode()
{
    Unhandled(L"DoMonitorAgentRunMode");
}

void CAgentController::DoMonitorLoggedInUser()
{
    Unhandled(L"DoMonitorLoggedInUser");
}

void CAgentController::DoMonitorHealth()
{
    Unhandled(L"DoMonitorHealth");
}

void CAgentController::UpdateActiveAuthServers(const CClientNetworkInterface& iface,
                                               const std::list<std::string>& /*servers*/,
                                               VELMAR_COMMON::ServerCommunicationModeType /*mode*/)
{
    Unhandled(L"UpdateActiveAuthServers", iface.m_wsIfName);
}

void CAgentController::DisplayMessage(const std::string& level, const std::string& /*message*/)
{
    Unhandled(L"DisplayMessage", Widen(level));
}

void CAgentController::HealthInfoChanged(bool force)
{
    Unhandled(L"HealthInfoChanged", force ? L"forced" : L"not forced");
}

void CAgentController::InterfaceUp(const CClientNetworkInterface& iface)
{
    Unhandled(L"InterfaceUp", iface.m_wsIfName);
}

void CAgentController::InterfaceDown(const std::wstring& ifName, bool /*flag*/)
{
    Unhandled(L"InterfaceDown", ifName);
}

void CAgentController::AgentHealthStatus(const std::wstring& ifName,
                                         const CHealthEvaluationResponse& /*response*/)
{
    Unhandled(L"AgentHealthStatus", ifName);
}

void CAgentController::AgentNotifyMessage(const std::wstring& ifName, const std::wstring& /*message*/,
                                          const std::string& /*url*/)
{
    Unhandled(L"AgentNotifyMessage", ifName);
}

void CAgentController::AgentUpgradeInfo(const std::wstring& ifName, const std::string& /*agentVersion*/,
                                        const std::string& /*upgradeAction*/,
                                        const std::string& /*installerUrl*/)
{
    Unhandled(L"AgentUpgradeInfo", ifName);
}

void CAgentController::AgentButtonsState(const std::wstring& ifName, unsigned int /*state*/)
{
    Unhandled(L"AgentButtonsState", ifName);
}

void CAgentController::AgentDiagnosticLogMessage(int level, const std::wstring& /*message*/)
{
    Unhandled(L"AgentDiagnosticLogMessage", std::to_wstring(level));
}

void CAgentController::AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& /*settings*/)
{
    Unhandled(L"AgentUpdateAgentSettings", ifName);
}

void CAgentController::AgentUpdateStatus(const StatusUpdateInfo& /*info*/)
{
    Unhandled(L"AgentUpdateStatus");
}

void CAgentController::ReloadSentrelPlugin(int waitSeconds)
{
    Unhandled(L"ReloadSentrelPlugin", std::to_wstring(waitSeconds));
}

void CAgentController::ConnectionClosed(BackendClientType type, const std::string& clientName)
{
    Unhandled(L"ConnectionClosed",
              Widen(clientName) + L" (" + std::to_wstring(static_cast<int>(type)) + L")");
}

void CAgentController::ConnectionEstablished(BackendClientType type, const std::string& clientName)
{
    Unhandled(L"ConnectionEstablished",
              Widen(clientName) + L" (" + std::to_wstring(static_cast<int>(type)) + L")");
}

void CAgentController::ControlChannelClosed(std::wstring ifName)
{
    Unhandled(L"ControlChannelClosed", ifName);
}

void CAgentController::Bounce(const std::wstring& ifName, const JSON_WRAPPER::CBounceRequest& /*request*/)
{
    Unhandled(L"Bounce", ifName);
}

void CAgentController::Notification(const std::wstring& ifName,
                                    const JSON_WRAPPER::CNotificationRequest& /*request*/)
{
    Unhandled(L"Notification", ifName);
}

void CAgentController::RestartSession(const std::wstring& ifName,
                                      const JSON_WRAPPER::CRestartSessionRequest& /*request*/)
{
    Unhandled(L"RestartSession", ifName);
}

CUserAuthInfo CAgentController::GetCachedCredentials()
{
    std::lock_guard<std::mutex> lock(m_credentialsMutex);
    return m_CachedCredentials;
}

void CAgentController::SetCachedCredentials(const std::wstring& ifName, const CUserAuthInfo& /*info*/)
{
    Unhandled(L"SetCachedCredentials", ifName);
}

void CAgentController::SetCachedCredentialsValidity(int days)
{
    Unhandled(L"SetCachedCredentialsValidity", std::to_wstring(days));
}
