#include "SentrelPluginManager/auth/AuthSession.h"

#include "SentrelPluginManager/agent/ActionQueue.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/client/agentcontrol/AgentControllerClient.h"
#include "SentrelPluginManager/client/agentcontrol/ControlChannelMessageHandler.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;
using namespace session_texts;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

std::wstring JoinLines(const std::list<std::wstring>& messages)
{
    std::wstring joined;
    StringUtils::join(&joined, messages, '\n');
    return joined;
}

} // namespace

const int32_t CAuthSession::AUTH_RETRY_COUNT = 4;
const int32_t CAuthSession::AUTH_RETRY_DELAY_SECS = 10;
const int32_t CAuthSession::KEEPALIVE_TIME_SECS = 60;
const int32_t CAuthSession::HCQP_VALIDITY_CHECK_INTERVAL_SECS = 600;

CAuthSession::CAuthSession(CClientNetworkInterface iface, CAuthChannelComponentSPtr channel,
                           IClientInfoCollector* collector, IInterfaceStateListener* listener,
                           IControllerNotification* controller, CInterfaceManager* manager)
    : m_spAuthChannel(std::move(channel)), m_pClientInfoCollector(collector),
      m_pControllerNotification(controller),
      m_spSessionHelper(std::make_shared<CInterfaceSessionHelper>(collector)), m_pInterfaceManager(manager),
      m_pInterfaceStateListener(listener),
      m_spWebAuthMessageFactory(std::make_shared<CWebAuthMessageFactory>()),
      m_NetworkInterface(std::move(iface)),
      m_spControlChannelHandler(std::make_shared<CControlChannelMessageHandler>(this))
{
    const std::string name = StringUtils::convertWideStringToString(m_NetworkInterface.m_wsIfName, false);
    m_pRegisterAckQueue = std::make_unique<CActionQueue>("RegisterAckMsgQueue-" + name);
    m_pKeepAliveAckQueue = std::make_unique<CActionQueue>("KeepAliveAckMsgQueue-" + name);
}

CAuthSession::~CAuthSession()
{
    m_pInterfaceManager = nullptr;
    try {
        CloseControlChannel();
    } catch (...) {
        QS_LOG_ERROR(s_log, L"~CAuthSession: Failed to close the control channel");
    }
}

void CAuthSession::UpdateNetworkInterfaceInfo(CClientNetworkInterface iface)
{
    QS_LOG_DEBUG(s_log, L"UpdateNetworkInterfaceInfo: Update interface info: " << Widen(iface.ToString()));
    m_NetworkInterface.Update(iface);
}

void CAuthSession::SetInterfaceState(CInterfaceStateSPtr state)
{
    if (state)
        state->SetAuthComplete(false);
    m_spInterfaceState = std::move(state);
}

void CAuthSession::Progress(int32_t levelId, int32_t messageId)
{
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->UpdateStatus(session_texts::Progress(levelId, messageId));
}

void CAuthSession::Diagnostic(int32_t level, const std::wstring& text)
{
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->DiagnosticLogMessage(static_cast<tagDiagnosticLogLevel>(level), text);
}

// Completion of a round, refused or not: the flag, the time, and the posture
// service and listener told that the interface is managed.
void CAuthSession::ReportManaged()
{
    const std::wstring ifName = GetName();
    m_lLastAuthSessionTime = SystemUtils::GetCurrentTimeInSeconds();
    if (m_spInterfaceState)
        m_spInterfaceState->SetAuthComplete(true);
    if (m_pClientInfoCollector) {
        const int delay = m_pInterfaceManager ? m_pInterfaceManager->GetLogoutBounceDelay() : -1;
        m_pClientInfoCollector->StartManaged({ifName}, delay);
        m_pClientInfoCollector->UpdateAuthStatus(
            ifName, GetAuthStatus(), IsStatusHealthy() ? VELMAR_COMMON::HEALTHY : VELMAR_COMMON::QUARANTINE);
    }
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->ShowManagedAction(ifName, true);
}

bool CAuthSession::Authenticate(CUserAuthInfo credentials, std::list<CNetworkInterfaceInfo> interfaces,
                                bool& isError)
{
    isError = false;
    std::string opaqueState;
    if (!m_spInterfaceState || !m_spInterfaceState->GetSettings() ||
        m_spInterfaceState->GetAuthServer().empty()) {
        QS_LOG_WARN(s_log, L"Authenticate: Authentication settings not identified");
        return false;
    }
    if (!m_pInterfaceStateListener) {
        QS_LOG_ERROR(s_log, L"Authenticate: Listener is null");
        return false;
    }
    const std::wstring ifName = GetName();
    CloseSession();
    m_pInterfaceStateListener->AuthInProgress(ifName);
    m_spInterfaceState->UpdateAuthInfo(credentials);
    credentials.Clear();
    m_spInterfaceState->SetNwIfList(interfaces);

    CStatusSPtr status;
    if (InHealthCheckQuietPeriod(opaqueState)) {
        QS_LOG_DEBUG(s_log,
                     L"Authenticate: In HealthCheckQuietPeriod. Not performing health checks. Opaque Auth "
                     L"State - "
                         << opaqueState.size() << L" bytes");
        status = CStatus::Success(VELMAR_COMMON::HEALTHY, std::wstring());
        m_spInterfaceState->SetOpaqueAuthState(opaqueState);
        m_spInterfaceState->SetAuthSuccess(true);
        m_spInterfaceState->SetHealthState(VELMAR_COMMON::HEALTHY);
        m_pInterfaceStateListener->AuthSuccess(ifName, std::list<std::wstring>(), VELMAR_COMMON::HEALTHY,
                                               std::wstring());
        Diagnostic(DIAG_LOG_LEVEL_INFO, ForInterface(ifName, Text(TEXT_SUCCESS_AUTH)));
        Diagnostic(DIAG_LOG_LEVEL_INFO, Formatted(TEXT_INTERFACE_STATUS_HEALTHY, ifName));
        ReportManaged();
        m_lNextQuietPeriodCheckTime = auth_runtime::SteadySecs() + HCQP_VALIDITY_CHECK_INTERVAL_SECS;
        UpdateButtonStates();
    } else {
        if (!auth_runtime::IsServiceController()) {
            std::string consoleUser;
            std::string processUser;
            if (!SystemUtils::IsCurrentProcessUserActive(consoleUser, processUser)) {
                QS_LOG_DEBUG(s_log, L"Authenticate: Another user ("
                                        << Widen(consoleUser)
                                        << L") is currently Active. Not performing "
                                           L"full Auth for "
                                        << Widen(processUser));
                return false;
            }
        }
        QS_LOG_DEBUG(s_log,
                     L"Authenticate: Not In HealthCheckQuietPeriod. Performing full Auth with health check");
        status = DoAuth();
        if (!status) {
            QS_LOG_ERROR(s_log, L"Authenticate: DoAuth failed.");
            return false;
        }
        if (status->IsSuccess() && m_spSessionHelper->IsHealthStateChanged(m_spInterfaceState)) {
            QS_LOG_INFO(s_log, L"Authenticate: Health state has changed after first submit");
            Progress(TEXT_LEVEL_INFO, TEXT_HEALTH_CHANGE_RETRY);
            status = DoAuth();
            if (!status) {
                QS_LOG_ERROR(s_log, L"Authenticate: DoAuth failed for health state change.");
                return false;
            }
        } else if (status->IsSuccess()) {
            QS_LOG_INFO(s_log, L"Authenticate: No health state change after first submit");
        }
        if (!m_spInterfaceState) {
            QS_LOG_WARN(s_log, L"Authenticate: Authentication settings not identified");
            return false;
        }
        CAgentSettingsSPtr settings = m_spInterfaceState->GetSettings();
        const bool skip = settings && settings->SkipHealthCheck();
        if (status->IsSuccess()) {
            VELMAR_COMMON::tagHealthState health = status->GetHealthState();
            if (skip) {
                health = VELMAR_COMMON::HEALTHY;
            } else {
                if (health == VELMAR_COMMON::HEALTHY) {
                    opaqueState = m_spInterfaceState->GetOpaqueAuthState();
                    QS_LOG_DEBUG(s_log, L"Authenticate: " << ifName << L" is healthy. Opaque Auth state - "
                                                          << opaqueState.size() << L" bytes");
                } else {
                    opaqueState.clear();
                    QS_LOG_DEBUG(s_log, L"Authenticate: " << ifName << L" is Unhealthy.");
                }
                if (UpdateHealthStateInfo(opaqueState, health == VELMAR_COMMON::HEALTHY))
                    QS_LOG_DEBUG(s_log, L"Authenticate: Updated health state info for " << ifName);
                else
                    QS_LOG_DEBUG(s_log, L"Authenticate: Failed to update health state info for " << ifName);
            }
            m_pInterfaceStateListener->AuthSuccess(ifName, status->GetMsgList(), health,
                                                   status->GetRemediationUrl());
            Diagnostic(DIAG_LOG_LEVEL_INFO, ForInterface(ifName, Text(TEXT_SUCCESS_AUTH)));
            if (health == VELMAR_COMMON::HEALTHY)
                Diagnostic(DIAG_LOG_LEVEL_INFO, Formatted(TEXT_INTERFACE_STATUS_HEALTHY, ifName));
            else
                Diagnostic(DIAG_LOG_LEVEL_WARN, Formatted(TEXT_INTERFACE_STATUS_UNHEALTHY, ifName));
        } else {
            const std::wstring messages = JoinLines(status->GetMsgList());
            isError = status->IsError();
            QS_LOG_DEBUG(s_log, L"Authenticate: Auth Failed. IsError - " << isError);
            m_pInterfaceStateListener->AuthFail(ifName, messages, isError);
        }
        UpdateButtonStates();
        ReportManaged();
        if (status->IsSuccess()) {
            DoEnforcementActions(m_spInterfaceState->GetEnfAttrs());
        } else if (CEnfProfileAttrsSPtr attrs = m_spInterfaceState->GetEnfAttrs()) {
            // A refusal still shows the server's enforcement messages.
            Notify(attrs->GetMessage(), std::wstring());
        }
    }
    opaqueState.assign(opaqueState.size(), '\0');
    if (status->IsSuccess())
        EstablishControlChannel();
    return status->IsSuccess();
}

CStatusSPtr CAuthSession::DoAuth()
{
    std::list<std::wstring> messages;
    std::string soh;
    std::string sdkType;
    std::string sdkVersion;
    std::string machineType;
    const std::wstring ifName = GetName();
    if (auth_runtime::IsServiceController()) {
        QS_LOG_INFO(s_log, L"DoAuth: Not skipping health checks as Agent is running in health only mode");
        soh = m_spSessionHelper->CollectHealth(ifName, messages, m_pInterfaceStateListener, sdkType,
                                               sdkVersion, machineType);
    } else if (m_spInterfaceState) {
        CAgentSettingsSPtr settings = m_spInterfaceState->GetSettings();
        if (!settings || settings->SkipHealthCheck())
            QS_LOG_INFO(s_log, L"DoAuth: Skip health checks for " << ifName);
        else
            soh = m_spSessionHelper->CollectHealth(ifName, messages, m_pInterfaceStateListener, sdkType,
                                                   sdkVersion, machineType);
    }
    return SubmitRequest(soh, sdkType, sdkVersion, machineType, JoinLines(messages));
}

bool CAuthSession::CloseSession()
{
    CloseControlChannel();
    return DoControllerLogout(true) != nullptr;
}

bool CAuthSession::ResetSession()
{
    const bool result = CloseSession();
    m_spInterfaceState.reset();
    m_lLastKeepAliveTime = 0;
    m_lSessionExpiryTime = 0;
    return result;
}

bool CAuthSession::Logout()
{
    return ResetSession();
}

bool CAuthSession::IsSessionActive() const
{
    return m_spInterfaceState && m_spInterfaceState->IsAuthComplete();
}

bool CAuthSession::IsAuthComplete() const
{
    return IsSessionActive();
}

bool CAuthSession::IsHealthCheckOnly() const
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    return settings && settings->IsHealthOnly();
}

bool CAuthSession::IsHealthCheckOnlyForVPN() const
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    return settings && m_NetworkInterface.m_eIfType == INTERFACE_VPN &&
           CInterfaceManager::GetModeAsEnum(settings->GetVPNMode()) == MODE_TYPE_HEALTH;
}

bool CAuthSession::UseUsernameInHealthOnlyMode() const
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    return settings && settings->GetUseUsernameInHealthOnlyMode();
}

bool CAuthSession::IsHealthCheckEnabled() const
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    if (!settings)
        return false;
    const auto withHealth = [](tagModeType mode) {
        return mode == MODE_TYPE_HEALTH || mode == MODE_TYPE_BOTH;
    };
    if (withHealth(CInterfaceManager::GetModeAsEnum(settings->GetMode())))
        return true;
    return m_NetworkInterface.m_eIfType == INTERFACE_VPN &&
           withHealth(CInterfaceManager::GetModeAsEnum(settings->GetVPNMode()));
}

bool CAuthSession::GetAuthStatus() const
{
    if (!m_spInterfaceState)
        return false;
    if (IsHealthCheckOnly())
        return true;
    return m_spInterfaceState->IsAuthSuccess();
}

bool CAuthSession::IsStatusHealthy() const
{
    if (!m_spInterfaceState)
        return false;
    CAgentSettingsSPtr settings = m_spInterfaceState->GetSettings();
    if (settings && settings->SkipHealthCheck())
        return true;
    return m_spInterfaceState->GetHealthState() == VELMAR_COMMON::HEALTHY;
}

int CAuthSession::GetLogoutBounceDelay() const
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    return settings ? settings->GetLogoutBounceDelay() : -1;
}

void CAuthSession::SetSessionTimeout(int64_t seconds)
{
    m_lSessionExpiryTime = seconds > 0 ? auth_runtime::SteadySecs() + seconds : 0;
}

bool CAuthSession::IsSessionAboutToExpire(int seconds)
{
    return m_lSessionExpiryTime != 0 && m_lSessionExpiryTime - auth_runtime::SteadySecs() < seconds;
}
