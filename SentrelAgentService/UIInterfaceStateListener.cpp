#include "SentrelAgentService/UIInterfaceStateListener.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.UIInterfaceStateListener");

std::wstring ModeText(int32_t mode)
{
    return Widen(VELMAR_COMMON::SystemUtils::GetSentrelAgentRunTypeModeAsString(
        static_cast<VELMAR_COMMON::ApplicationRunTypeMode>(mode)));
}

std::wstring HealthText(int32_t state)
{
    return Widen(VELMAR_COMMON::GetHealthStateName(state, "UNKNOWN"));
}

std::string Utf8(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text);
}

bool WorthSending(int32_t healthState)
{
    return healthState != VELMAR_COMMON::NOTSET &&
           healthState != CUIInterfaceStateListener::AUTH_FAILED_HEALTH_STATE;
}

} // namespace

CUIInterfaceStateListener::CUIInterfaceStateListener(CAgentBackendOpsIf* ops) : m_pOps(ops) {}

CUIInterfaceStateListener::~CUIInterfaceStateListener() = default;

bool CUIInterfaceStateListener::CanPush(const wchar_t* operation, const wchar_t* what) const
{
    if (!m_pOps) {
        QS_LOG_INFO(s_log, operation << L": AgentClientOpsIf is NULL. Not sending " << what << L" to UI.");
        return false;
    }
    const int32_t mode = m_iRunAsMode.load();
    if (mode != VELMAR_COMMON::RUN_TYPE_MODE_SERVICE) {
        QS_LOG_INFO(s_log, operation << L": AgentRunAsMode is not Service. Not sending " << what
                                     << L" to UI. RunAsMode - " << ModeText(mode));
        return false;
    }
    return true;
}

bool CUIInterfaceStateListener::IsKnown(const std::wstring& ifName) const
{
    return m_mActionListeners.count(ifName) != 0 || m_mActionListenersByDisplayName.count(ifName) != 0;
}

void CUIInterfaceStateListener::SetAuthState(const std::wstring& ifName, bool authenticated,
                                             int32_t healthState)
{
    InterfaceStatus& status = m_mInterfaceStatus[ifName];
    status.authenticated = authenticated;
    status.healthState = healthState;
}

void CUIInterfaceStateListener::ResetState(const std::wstring& ifName)
{
    SetAuthState(ifName, false, VELMAR_COMMON::NOTSET);
}

IInterfaceActionListener* CUIInterfaceStateListener::GetInterfaceActionListener(const std::wstring& ifName)
{
    auto byName = m_mActionListeners.find(ifName);
    if (byName != m_mActionListeners.end())
        return byName->second;
    auto byDisplay = m_mActionListenersByDisplayName.find(ifName);
    if (byDisplay != m_mActionListenersByDisplayName.end())
        return byDisplay->second;
    QS_LOG_WARN(s_log, L"GetInterfaceActionListener: Action Listener not found for - " << ifName);
    return nullptr;
}

bool CUIInterfaceStateListener::IsAuthenticated(const std::wstring& ifName)
{
    auto it = m_mInterfaceStatus.find(ifName);
    if (it == m_mInterfaceStatus.end()) {
        QS_LOG_WARN(s_log, L"IsAuthenticated: Interface status not found for - " << ifName);
        return false;
    }
    return it->second.authenticated;
}

int32_t CUIInterfaceStateListener::GetHealthState(const std::wstring& ifName)
{
    auto it = m_mInterfaceStatus.find(ifName);
    if (it == m_mInterfaceStatus.end()) {
        QS_LOG_WARN(s_log, L"GetHealthState: Interface status not found for - " << ifName);
        return VELMAR_COMMON::NOTSET;
    }
    return it->second.healthState;
}

void CUIInterfaceStateListener::NewInterface(const CClientNetworkInterface& iface,
                                             IInterfaceActionListener* actionListener)
{
    QS_LOG_INFO(s_log, L"NewInterface: " << Widen(iface.ToString()));
    if (m_mActionListeners.count(iface.m_wsIfName))
        QS_LOG_INFO(s_log, L"NewInterface: Replacing Action Listener entry for - " << iface.m_wsIfName);
    m_mActionListeners[iface.m_wsIfName] = actionListener;
    m_mActionListenersByDisplayName[iface.m_wsDisplayName] = actionListener;
    ResetState(iface.m_wsIfName);
}

void CUIInterfaceStateListener::RemoveInterface(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"RemoveInterface: " << ifName);
    if (!IsKnown(ifName)) {
        QS_LOG_WARN(s_log,
                    L"RemoveInterface: Action Listetener entry not found in map for - " << ifName << L".");
        return;
    }
    ResetState(ifName);
}

void CUIInterfaceStateListener::InterfaceUp(const std::wstring& ifName, const CClientNetworkInterface& iface)
{
    QS_LOG_INFO(s_log, L"InterfaceUp: " << ifName << L" - " << Widen(iface.ToString()));
    if (!IsKnown(ifName)) {
        QS_LOG_WARN(s_log, L"InterfaceUp: Action Listetener entry not found in map for - " << ifName << L".");
        return;
    }
    ResetState(ifName);
}

void CUIInterfaceStateListener::InterfaceDown(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"InterfaceDown: " << ifName);
    if (!IsKnown(ifName)) {
        QS_LOG_WARN(s_log,
                    L"InterfaceDown: Action Listetener entry not found in map for - " << ifName << L".");
        return;
    }
    ResetState(ifName);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        if (ifName.empty() || ifName == m_lastHealthCheckResult.m_sIfName) {
            QS_LOG_INFO(s_log, L"InterfaceDown: Clearing previous health check results.");
            m_lastHealthCheckResult.Reset();
        } else {
            QS_LOG_INFO(s_log, L"InterfaceDown: Not clearing previous health check results.");
        }
    }
    if (CanPush(L"InterfaceDown", L"interface down"))
        m_pOps->SendInterfaceDownNotification(ifName);
}

void CUIInterfaceStateListener::SessionActive(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"SessionActive: " << ifName);
    if (!IsKnown(ifName))
        QS_LOG_WARN(s_log,
                    L"SessionActive: Action Listetener entry not found in map for - " << ifName << L".");
}

void CUIInterfaceStateListener::StartNewSession(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"StartNewSession: " << ifName);
    if (!m_mActionListeners.count(ifName))
        QS_LOG_WARN(s_log,
                    L"StartNewSession: Action Listetener entry not found in map for - " << ifName << L".");
}

void CUIInterfaceStateListener::AuthServerAvailable(const std::wstring& ifName, const std::string& server)
{
    QS_LOG_INFO(s_log, L"AuthServerAvailable: " << ifName << L" - " << Widen(server));
}

void CUIInterfaceStateListener::ReadyForAuth(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"ReadyForAuth: " << ifName);
    ResetState(ifName);
}

void CUIInterfaceStateListener::WaitingForUserCredentials(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"WaitingForUserCredentials: " << ifName << L". Handing over empty credentials.");
    if (IInterfaceActionListener* listener = GetInterfaceActionListener(ifName))
        listener->SetUserAuthInfo(std::string(), std::string(), std::wstring());
    ResetState(ifName);
}

void CUIInterfaceStateListener::UpdateAgentSettings(const std::wstring& ifName,
                                                    const tagAgentSettings& settings)
{
    QS_LOG_INFO(s_log, L"UpdateAgentSettings: "
                           << ifName << L" HealthOnly - " << settings.m_bIsHealthOnly << L", UsernameLabel - "
                           << Widen(settings.m_sUsernameLabel) << L", PasswordLabel - "
                           << Widen(settings.m_sPasswordLabel) << L", CacheCredentialsForDays - "
                           << settings.m_iCacheCredentialsForDays << L", SupportEmail - "
                           << Widen(settings.m_sSupportEmailAddress) << L", AgentRunAsMode - "
                           << ModeText(settings.m_iAgentRunAsMode));
    if (CanPush(L"UpdateAgentSettings", L"agent settings") &&
        m_pOps->SendUpdateAgentSettingsNotification(ifName, settings))
        QS_LOG_INFO(s_log, L"UpdateAgentSettings: AgentUpdateAgentSettings message sent.");
}

void CUIInterfaceStateListener::AuthInProgress(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"AuthInProgress: " << ifName);
    SetAuthState(ifName, false, VELMAR_COMMON::PENDING);
}

void CUIInterfaceStateListener::UpdateStatus(const tagStatusUpdateInfo& info)
{
    QS_LOG_INFO(s_log, L"UpdateStatus: " << info.m_wsLevelText << L" - " << info.m_wsMessageText);
    if (CanPush(L"UpdateStatus", L"update status"))
        m_pOps->SendUpdateStatusNotification(info.m_wsLevelText, info.m_wsMessageText);
}

void CUIInterfaceStateListener::Notify(const std::wstring& source, const std::wstring& message,
                                       const std::wstring& url)
{
    QS_LOG_INFO(s_log, L"Notify: " << source << L" - " << message << L" - " << url);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_notifyMessage.Reset();
        m_notifyMessage.m_sIfName = source;
        m_notifyMessage.m_sMessage = message;
        m_notifyMessage.m_sInfoURL = Utf8(url);
    }
    if (CanPush(L"Notify", L"notify message"))
        m_pOps->SendAgentNotifyNotification(source, message, url);
}

void CUIInterfaceStateListener::StoreHealthResult(const wchar_t* operation, const std::wstring& ifName,
                                                  const std::list<std::wstring>& messages,
                                                  VELMAR_COMMON::tagHealthState health,
                                                  const std::wstring& url, bool isError)
{
    const std::list<std::wstring> copy = messages;
    QS_LOG_INFO(s_log, operation << L": " << ifName << L" HealthState - " << HealthText(health)
                                 << L", Messages - " << copy.size() << L", URL - " << url);
    std::vector<std::wstring> lines;
    for (const std::wstring& line : copy) {
        QS_LOG_DEBUG(s_log, operation << L": Message - " << line);
        if (!line.empty())
            lines.push_back(line);
    }
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_lastHealthCheckResult.Reset();
        m_lastHealthCheckResult.m_bIsError = isError;
        m_lastHealthCheckResult.m_eHealthState = health;
        m_lastHealthCheckResult.m_sRemediationURL = Utf8(url);
        m_lastHealthCheckResult.m_messages = lines;
        m_lastHealthCheckResult.m_sIfName = ifName;
        QS_LOG_DEBUG(s_log, operation << L": " << m_lastHealthCheckResult.ToString());
    }
    if (CanPush(operation, L"health check result"))
        m_pOps->SendHealthCheckResultNotification();
    SetAuthState(ifName, true, health);
}

void CUIInterfaceStateListener::AuthSuccess(const std::wstring& ifName,
                                            const std::list<std::wstring>& messages,
                                            VELMAR_COMMON::tagHealthState health,
                                            const std::wstring& remediationUrl)
{
    StoreHealthResult(L"AuthSuccess", ifName, messages, health, remediationUrl, false);
}

void CUIInterfaceStateListener::RemediationResult(const std::wstring& ifName,
                                                  const std::list<std::wstring>& messages,
                                                  VELMAR_COMMON::tagHealthState health,
                                                  const std::wstring& remediationUrl)
{
    StoreHealthResult(L"RemediationResult", ifName, messages, health, remediationUrl, true);
}

void CUIInterfaceStateListener::AuthFail(const std::wstring& ifName, const std::wstring& message,
                                         bool isError)
{
    QS_LOG_INFO(s_log, L"AuthFail: " << ifName << L" - " << message << L", IsError - " << isError);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_lastHealthCheckResult.Reset();
        m_lastHealthCheckResult.m_sIfName = ifName;
        m_lastHealthCheckResult.m_bIsError = true;
        m_lastHealthCheckResult.m_eHealthState = VELMAR_COMMON::QUARANTINE;
        m_lastHealthCheckResult.m_sErrorMessage = message;
    }
    if (CanPush(L"AuthFail", L"health check result"))
        m_pOps->SendHealthCheckResultNotification();
    SetAuthState(ifName, false, AUTH_FAILED_HEALTH_STATE);
}

void CUIInterfaceStateListener::SetManagedState(const std::wstring& ifName, bool managed)
{
    QS_LOG_INFO(s_log, L"SetManagedState: " << ifName << L" - " << managed);
}

void CUIInterfaceStateListener::ShowManagedAction(const std::wstring& ifName, bool show)
{
    QS_LOG_INFO(s_log, L"ShowManagedAction: " << ifName << L" - " << show);
}

void CUIInterfaceStateListener::InitiateLogout(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"InitiateLogout: " << ifName);
}

void CUIInterfaceStateListener::WaitForAuthServer(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"WaitForAuthServer: " << ifName);
}

void CUIInterfaceStateListener::UsingCachedCredentials(const std::wstring& ifName, const std::string&,
                                                       const std::string&)
{
    QS_LOG_INFO(s_log, L"UsingCachedCredentials: " << ifName);
}

void CUIInterfaceStateListener::AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                                 const std::string& upgradeAction,
                                                 const std::string& installerUrl)
{
    QS_LOG_INFO(s_log, L"AgentUpgradeInfo: " << ifName << L" Version - " << Widen(agentVersion)
                                             << L", Action - " << Widen(upgradeAction) << L", URL - "
                                             << Widen(installerUrl));
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_upgradeInfo.Reset();
        m_upgradeInfo.m_sIfName = ifName;
        m_upgradeInfo.m_sAgentVersion = agentVersion;
        m_upgradeInfo.m_sUpgradeAction = upgradeAction;
        m_upgradeInfo.m_sInstallerURL = installerUrl;
    }
    if (CanPush(L"AgentUpgradeInfo", L"agent upgrade info") &&
        m_pOps->SendAgentUpgradeInfoNotification(ifName, agentVersion, upgradeAction, installerUrl)) {
        QS_LOG_INFO(s_log, L"AgentUpgradeInfo: AgentUpgradeInfo message sent. Resetting AgentUpgradeInfo");
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_upgradeInfo.Reset();
    }
}

void CUIInterfaceStateListener::SetButtonStates(const std::wstring& ifName, unsigned int bits)
{
    using JSON_WRAPPER::CAgentButtonsState;
    QS_LOG_INFO(s_log, L"SetButtonStates: "
                           << ifName << L" - " << bits << L" HideRetry - "
                           << ((bits & CAgentButtonsState::kHideRetry) != 0) << L", HideLogout - "
                           << ((bits & CAgentButtonsState::kHideLogout) != 0) << L", HideQuit - "
                           << ((bits & CAgentButtonsState::kHideQuit) != 0));
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_buttonsState.Reset();
        m_buttonsState.m_sIfName = ifName;
        m_buttonsState.m_iButtonsState = bits;
    }
    if (CanPush(L"SetButtonStates", L"buttons state"))
        m_pOps->SendAgentButtonsStateNotification(ifName, static_cast<int>(bits));
}

void CUIInterfaceStateListener::DiagnosticLogMessage(const tagDiagnosticLogLevel& level,
                                                     const std::wstring& message)
{
    QS_LOG_DEBUG(s_log, L"DiagnosticLogMessage: " << static_cast<int>(level) << L" - " << message);
    if (CanPush(L"DiagnosticLogMessage", L"diagnostic log message"))
        m_pOps->SendDiagnosticLogMsgNotification(static_cast<int>(level), message);
}

void CUIInterfaceStateListener::ReloadSentrelPlugin(int)
{
    QS_LOG_INFO(s_log, L"ReloadSentrelPlugin: Ignoring ReloadSentrelPlugin in service mode.");
}

void CUIInterfaceStateListener::UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode& mode)
{
    QS_LOG_INFO(s_log, L"UpdateAgentRunAsMode: " << ModeText(mode));
    m_iRunAsMode.store(static_cast<int32_t>(mode));
}

VELMAR_COMMON::ServerCertWarningSelection
CUIInterfaceStateListener::ShowServerCertificateWarning(const std::wstring& server, const void*)
{
    QS_LOG_WARN(s_log, L"ShowServerCertificateWarning: No user to ask in service mode. Not proceeding with - "
                           << server);
    return VELMAR_COMMON::SERVER_CERT_WARNING_DO_NOT_PROCEED;
}

void CUIInterfaceStateListener::RemoteDesktopSessionNotAllowed(const std::wstring& ifName)
{
    QS_LOG_INFO(s_log, L"RemoteDesktopSessionNotAllowed: RDP Session not allowed for - " << ifName);
}

bool CUIInterfaceStateListener::GetAgentServiceStatus(JSON_WRAPPER::CAgentServiceStatusMessage* message)
{
    const int32_t mode = m_iRunAsMode.load();
    if (mode != VELMAR_COMMON::RUN_TYPE_MODE_SERVICE) {
        QS_LOG_INFO(s_log, L"GetAgentServiceStatus: AgentRunAsMode is not Service. Not filling "
                           L"AgentServiceStatusMessage. RunAsMode - "
                               << ModeText(mode));
        return false;
    }
    if (!message)
        return false;
    std::lock_guard<std::mutex> lock(m_recordLock);
    const bool worthSending = WorthSending(m_lastHealthCheckResult.m_eHealthState);
    if (!m_lastHealthCheckResult.m_sIfName.empty())
        message->SetAgentHealthStatus(m_lastHealthCheckResult);
    else
        QS_LOG_INFO(s_log, L"GetAgentServiceStatus: Interface Name is empty for last health check result.");
    if (!m_upgradeInfo.m_sIfName.empty()) {
        message->SetAgentUpgradeInfo(m_upgradeInfo);
        if (worthSending) {
            QS_LOG_INFO(s_log, L"GetAgentServiceStatus: AgentUpgradeInfo message set in AgentServiceStatus. "
                               L"Resetting AgentUpgradeInfo");
            m_upgradeInfo.Reset();
        } else {
            QS_LOG_INFO(s_log, L"GetAgentServiceStatus: AgentUpgradeInfo message set in AgentServiceStatus. "
                               L"Keeping AgentUpgradeInfo, the status message is not sent.");
        }
    } else {
        QS_LOG_INFO(s_log, L"GetAgentServiceStatus: Interface Name is empty for upgrade info.");
    }
    if (!m_buttonsState.m_sIfName.empty())
        message->SetAgentButtonsState(m_buttonsState);
    else
        QS_LOG_INFO(s_log, L"GetAgentServiceStatus: Interface Name is empty for buttons state.");
    if (!m_notifyMessage.m_sIfName.empty()) {
        message->SetAgentNotifyMessage(m_notifyMessage);
        QS_LOG_INFO(s_log, L"GetAgentServiceStatus: AgentNotifyMessage message set in AgentServiceStatus.");
    }
    return worthSending;
}

bool CUIInterfaceStateListener::GetLastHealthCheckResult(JSON_WRAPPER::CAgentHealthStatus* record)
{
    const int32_t mode = m_iRunAsMode.load();
    if (mode != VELMAR_COMMON::RUN_TYPE_MODE_SERVICE) {
        QS_LOG_INFO(s_log, L"GetLastHealthCheckResult: AgentRunAsMode is not Service. Not filling "
                           L"AgentHealthStatus. RunAsMode - "
                               << ModeText(mode));
        return false;
    }
    if (!record)
        return false;
    std::lock_guard<std::mutex> lock(m_recordLock);
    record->m_eHealthState = m_lastHealthCheckResult.m_eHealthState;
    record->m_sRemediationURL = m_lastHealthCheckResult.m_sRemediationURL;
    record->m_sIfName = m_lastHealthCheckResult.m_sIfName;
    record->m_bIsError = m_lastHealthCheckResult.m_bIsError;
    record->m_sErrorMessage = m_lastHealthCheckResult.m_sErrorMessage;
    record->m_messages = m_lastHealthCheckResult.m_messages;
    QS_LOG_DEBUG(s_log, L"GetLastHealthCheckResult: " << record->ToString());
    return WorthSending(record->m_eHealthState);
}

} // namespace AGENT_SERVICE
