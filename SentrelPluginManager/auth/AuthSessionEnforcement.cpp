// The session's enforcement actions after a successful round, its button
// states and controller logout, and the health-check quiet period.
#include <boost/thread/exceptions.hpp>

#include <chrono>
#include <exception>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/auth/ServerWait.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AuthSession");

constexpr int64_t kSecsPerHour = 3600;

// A stamp text as a whole decimal number; false for anything else.
bool ParseStamp(const std::string& text, long& stamp)
{
    return StringUtils::toIntType(text, &stamp);
}

// Hours of a quiet period in seconds, 64-bit; -1 with a log line for a
// value over the "HealthCheckQuietPeriodCapHours" setting.
int64_t QuietPeriodSecs(int64_t hours, const wchar_t* source)
{
    const unsigned long long cap = qs_settings::GetNumber("HealthCheckQuietPeriodCapHours", 8760);
    if (hours > 0 && static_cast<unsigned long long>(hours) > cap) {
        QS_LOG_ERROR(s_log, L"GetHealthCheckQuietPeriod: Refused a quiet period of "
                                << hours << L" hours from " << source << L"; the longest accepted is " << cap
                                << L" hours.");
        return -1;
    }
    return hours * kSecsPerHour;
}

} // namespace

void CAuthSession::DoEnforcementActions(const CEnfProfileAttrsSPtr& attrs)
{
    const std::wstring ifName = GetName();
    if (!attrs) {
        QS_LOG_INFO(s_log, L"DoEnforcementActions: No enforcement actions for " << ifName);
        return;
    }
    QS_LOG_INFO(s_log,
                L"DoEnforcementActions: Enforcement actions for " << ifName << L": " << attrs->ToString());

    if (!attrs->IsBounce())
        Notify(attrs->GetMessage(), std::wstring());
    else
        Bounce(attrs->GetMessage(), attrs->GetBounceDelayInSec(), std::wstring());

    SetSessionTimeout(attrs->GetTimeoutInSec());

    const std::list<std::string> scripts = attrs->GetAgentScripts();
    if (!scripts.empty())
        QS_LOG_DEBUG(s_log, L"DoEnforcementActions: Executing scripts without UI.");
    const int64_t timeoutCap = static_cast<int64_t>(qs_settings::GetNumber("AgentScriptTimeoutCap", 3600));
    for (const std::string& text : scripts) {
        JSON_WRAPPER::CAgentScriptRequest request;
        if (!request.Parse(text, true)) {
            QS_LOG_ERROR(s_log,
                         L"DoEnforcementActions: Not executing custom script as failed to parse AgentScript "
                         L"json - "
                             << VELMAR_COMMON::Logging::LogExcerpt(text));
            continue;
        }
        QS_LOG_DEBUG(s_log, L"DoEnforcementActions: Parsed AgentScript - " << Widen(request.ToString()));
        if (request.m_path.empty() || request.m_command.empty() || request.m_executionLevel.empty()) {
            QS_LOG_ERROR(s_log,
                         L"DoEnforcementActions: Not executing custom script as validation of AgentScript "
                         L"json failed - "
                             << VELMAR_COMMON::Logging::LogExcerpt(text));
            continue;
        }
        int64_t timeoutMs = static_cast<int64_t>(request.m_executionTimeOut) * 1000;
        if (timeoutMs < 1) {
            request.m_executionTimeOut = 60;
            timeoutMs = 60000;
        } else if (request.m_executionTimeOut > timeoutCap) {
            QS_LOG_ERROR(s_log, L"DoEnforcementActions: Not executing custom script as its time-out of "
                                    << request.m_executionTimeOut
                                    << L" seconds is over the longest accepted, " << timeoutCap
                                    << L" seconds - '" << Widen(request.m_path) << L"'.");
            continue;
        }
        QS_LOG_DEBUG(s_log,
                     L"DoEnforcementActions: Executing custom script without custom UI. Timeout (ms) - "
                         << timeoutMs);
        std::wstring message;
        unsigned long exitCode = 256;
        std::wstring output;
        if (!ExecuteCustomScript(request, static_cast<int>(timeoutMs), message, exitCode, output))
            QS_LOG_ERROR(s_log, L"DoEnforcementActions: Failed to execute custom script - '"
                                    << Widen(request.m_path) << L"'.");
        if (!message.empty())
            Notify(message, std::wstring());
    }

    if (attrs->GetAutoUpdateAgentLibrary()) {
        QS_LOG_INFO(s_log, L"DoEnforcementActions: Auto Update Agent Library is enabled. Will check and "
                           L"install Agent Library update...");
        if (IsAgentAutoUpdateRequired()) {
            QS_LOG_INFO(
                s_log,
                L"DoEnforcementActions: Skipping Agent Library update as full Agent update is required");
        } else {
            bool changed = false;
            if (!InstallAgentLibraryUpdate(changed))
                QS_LOG_ERROR(s_log, L"DoEnforcementActions: Failed to install/check Agent Library update.");
            QS_LOG_INFO(s_log,
                        L"DoEnforcementActions: Agent Library version changed flag - " << (changed ? 1 : 0));
        }
    }

    if (attrs->GetShowPostureResultsInGuestPage() && !IsStatusHealthy()) {
        QS_LOG_INFO(s_log, L"OpenPostureResultsGuestPage: Show Posture Results In Guest Page is enabled and "
                           L"client is Unhealthy. Will show posture results in Guest page.");
        OpenPostureResultsGuestPage();
    }
}

void CAuthSession::Notify(const std::wstring& message, const std::wstring& url)
{
    if (message.empty() || !m_pInterfaceStateListener)
        return;
    m_pInterfaceStateListener->Notify(GetName(), message, url);
}

bool CAuthSession::Bounce(const std::wstring& message, int delay, const std::wstring& url)
{
    const std::wstring ifName = GetName();
    Notify(message, url);
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->WaitForAuthServer(ifName);
    bool result = false;
    bool waited = true;
    if (delay > 0) {
        QS_LOG_DEBUG(s_log, L"Bounce: Sleeping for " << delay << L" seconds before bouncing the interface.");
        waited = server_wait::Sleep(delay, L"Bounce");
    }
    if (!waited) {
        QS_LOG_WARN(s_log, L"Bounce: Not bouncing " << ifName << L" as its delay was refused.");
    } else if (m_pClientInfoCollector) {
        result = m_pClientInfoCollector->BounceInterface(ifName);
        if (!result)
            QS_LOG_WARN(s_log, L"Bounce: Bounce interface failed for " << ifName);
    }
    if (m_pClientInfoCollector)
        m_pClientInfoCollector->UpdateAuthStatus(
            ifName, GetAuthStatus(), IsStatusHealthy() ? VELMAR_COMMON::HEALTHY : VELMAR_COMMON::QUARANTINE);
    return result;
}

VELMAR_COMMON::CHttpResponseSPtr CAuthSession::DoControllerLogout(bool formSubmit)
{
    CAgentSettingsSPtr settings =
        m_spInterfaceState ? m_spInterfaceState->GetSettings() : CAgentSettingsSPtr();
    if (!settings || settings->GetRequestMode() != REQUEST_MODE_FORM_SUBMIT ||
        !m_spInterfaceState->IsAuthComplete() || !m_spAuthChannel)
        return VELMAR_COMMON::CHttpResponseSPtr();
    IControllerClient* controller = m_spAuthChannel->GetControllerConn();
    if (!controller)
        return VELMAR_COMMON::CHttpResponseSPtr();
    Progress(session_texts::TEXT_LEVEL_INFO, session_texts::TEXT_LOGGED_OUT);
    return controller->Logout(formSubmit);
}

std::string CAuthSession::GetHostId()
{
    return VELMAR_COMMON::HostInfoUtil::GetHostID();
}

void CAuthSession::OpenPostureResultsGuestPage()
{
    const std::string server = m_spInterfaceState ? m_spInterfaceState->GetAuthServer() : std::string();
    if (server.empty()) {
        QS_LOG_ERROR(s_log, L"OpenPostureResultsGuestPage: Failed to open Guest page. Auth Server is empty.");
        return;
    }
    const std::string hostId = GetHostId();
    if (hostId.empty()) {
        QS_LOG_ERROR(s_log, L"OpenPostureResultsGuestPage: Failed to open Guest page. Host Id is empty.");
        return;
    }
    const std::string url =
        "https://" + PolicyServerRequestHost(server) + POSTURE_RESULT_GUEST_PAGE_URL + hostId;
    QS_LOG_INFO(s_log,
                L"OpenPostureResultsGuestPage: Opening Guest page url in default browser - " << Widen(url));
    // The address is one quoted word: no shell reads anything in it.
    const std::string command = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::OPEN) + " " +
                                ExecuteCommandHelper::QuoteShellWord(url);
    if (auth_runtime::IsServiceController()) {
        std::string user;
        long code = 0;
        if (SystemUtils::LaunchProcessAsCurrentActiveUser(command, user, code))
            QS_LOG_INFO(s_log, L"OpenPostureResultsGuestPage: Successfully opened Guest page using command. "
                               L"User Name - "
                                   << Widen(user) << L" Exit code : " << code);
        else
            QS_LOG_ERROR(s_log,
                         L"OpenPostureResultsGuestPage: Failed to open Guest page using command. Exit code : "
                             << code);
        return;
    }
    const auto timeout = std::chrono::seconds(
        static_cast<long>(qs_settings::GetNumber("GuestPageOpenTimeoutSecs", 30) % 86400));
    const VELMAR_COMMON::CommandResult result = VELMAR_COMMON::GetCommandRunner().Run(
        command, std::chrono::duration_cast<std::chrono::milliseconds>(timeout), true);
    if (result.Succeeded())
        QS_LOG_INFO(s_log, L"OpenPostureResultsGuestPage: Successfully opened Guest page. Exit code : " << 0);
    else
        QS_LOG_ERROR(
            s_log,
            L"OpenPostureResultsGuestPage: Failed to open Guest page. Open command failed. Exit code : "
                << result.exitStatus);
}

void CAuthSession::UpdateButtonStates()
{
    bool hideRetry = false;
    bool hideLogout = false;
    bool hideQuit = false;
    if (m_spInterfaceState) {
        CAgentSettingsSPtr settings = m_spInterfaceState->GetSettings();
        hideLogout = settings && settings->GetHideLogoutButton();
        CEnfProfileAttrsSPtr attrs = m_spInterfaceState->GetEnfAttrs();
        if (attrs) {
            hideRetry = attrs->GetHideRetryButton();
            hideQuit = attrs->GetHideQuitOption();
            if (attrs->GetHideLogoutButton() != HIDE_LOGOUT_BUTTON_NOT_GIVEN)
                hideLogout = attrs->GetHideLogoutButton() == HIDE_LOGOUT_BUTTON_TRUE;
        }
    }
    if (auth_runtime::IsServiceController()) {
        QS_LOG_DEBUG(s_log, L"UpdateButtonStates: Options befoe modification. Hide Retry Button - "
                                << hideRetry << L" Hide Logout Button - " << hideLogout
                                << L" Hide Quit Option - " << hideQuit);
        hideLogout = true;
        hideQuit = false;
    }
    QS_LOG_DEBUG(s_log, L"UpdateButtonStates: Hide Retry Button - " << hideRetry << L" Hide Logout Button - "
                                                                    << hideLogout << L" Hide Quit Option - "
                                                                    << hideQuit);
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->SetButtonStates(GetName(), (hideRetry ? 1u : 0u) | (hideLogout ? 2u : 0u) |
                                                                  (hideQuit ? 4u : 0u));
}

bool CAuthSession::GetEnableEvilTwinDetection() const
{
    CEnfProfileAttrsSPtr attrs =
        m_spInterfaceState ? m_spInterfaceState->GetEnfAttrs() : CEnfProfileAttrsSPtr();
    return attrs && m_NetworkInterface.m_eIfType == INTERFACE_WIRED && attrs->GetEnableEvilTwinDetection();
}

bool CAuthSession::GetNetworkInterfaceHealthState(CNetworkInterfaceHealthInfo& out)
{
    CAgentResourceHolder* resources = CInterfaceManager::GetServices().resources;
    if (!resources) {
        QS_LOG_ERROR(s_log,
                     L"GetNetworkInterfaceHealthState: Failed to get Agent Resource Holder Component Object");
        return false;
    }
    if (!resources->GetNetworkInterfaceHealthState(GetName(), out)) {
        // None stored for it yet, as before its first admission.
        QS_LOG_INFO(s_log, L"GetNetworkInterfaceHealthState: Failed to get Health State info for interface - "
                               << GetName());
        return false;
    }
    return true;
}

int64_t CAuthSession::GetHealthCheckQuietPeriod()
{
    if (!m_spInterfaceState)
        return -1;
    CAgentSettingsSPtr settings = m_spInterfaceState->GetSettings();
    const int64_t fromSettings =
        settings ? QuietPeriodSecs(settings->GetHealthCheckQuietPeriod(), L"the settings") : -1;
    int64_t stored = -1;
    CNetworkInterfaceHealthInfo record;
    if (GetNetworkInterfaceHealthState(record) && record.m_iHealthCheckQuietPeriod > 0)
        stored = QuietPeriodSecs(record.m_iHealthCheckQuietPeriod, L"the stored health record");
    return stored > 0 ? stored : fromSettings;
}

bool CAuthSession::IsHealthCheckQuietPeriodEnabled()
{
    return m_NetworkInterface.m_eIfType != INTERFACE_VPN && IsHealthCheckOnly() &&
           GetHealthCheckQuietPeriod() > 0;
}

bool CAuthSession::InHealthCheckQuietPeriod(std::string& opaqueState)
{
    const std::wstring ifName = GetName();
    if (!IsHealthCheckQuietPeriodEnabled()) {
        QS_LOG_DEBUG(s_log, L"InHealthCheckQuietPeriod: IsHealthCheckQuietPeriodEnabled() returned false for "
                                << ifName);
        QS_LOG_DEBUG(s_log, L"InHealthCheckQuietPeriod: Possible cause - InterfaceType==VPN | "
                            L"Mode!=HealthOnly | HealthCheckQuietPeriod == 0");
        return false;
    }
    CNetworkInterfaceHealthInfo record;
    if (!GetNetworkInterfaceHealthState(record)) {
        QS_LOG_DEBUG(s_log,
                     L"InHealthCheckQuietPeriod: GetNetworkInterfaceHealthState failed for - " << ifName);
        return false;
    }
    opaqueState = record.m_sOpaqueAuthState;
    if (opaqueState.empty()) {
        QS_LOG_ERROR(s_log,
                     L"InHealthCheckQuietPeriod: Opaque Auth State is empty for interface - " << ifName);
        return false;
    }
    QS_LOG_DEBUG(s_log, L"InHealthCheckQuietPeriod: Successfully read Health State info for interface - "
                            << ifName << L". Healthy Time Stamp String - "
                            << Widen(record.m_sHealthyTimeStamp));
    long stamp = 0;
    if (!ParseStamp(record.m_sHealthyTimeStamp, stamp)) {
        QS_LOG_ERROR(s_log, L"InHealthCheckQuietPeriod: Failed to convert Last Healthy Time Stamp String - "
                                << Widen(record.m_sHealthyTimeStamp));
        return false;
    }
    if (stamp < 1) {
        QS_LOG_DEBUG(s_log, L"InHealthCheckQuietPeriod: Last Healthy Time Stamp not set");
        return false;
    }
    const int64_t now = SystemUtils::GetCurrentTimeInSeconds();
    const int64_t elapsed = now - stamp;
    QS_LOG_DEBUG(s_log, L"InHealthCheckQuietPeriod: Current Time - " << now << L" Last Healthy Time Stamp - "
                                                                     << stamp << L" Elapsed (secs) - "
                                                                     << elapsed);
    if (elapsed < 0)
        return false; // the clock went back: the quiet period ends
    const int64_t period = GetHealthCheckQuietPeriod();
    QS_LOG_DEBUG(s_log, L"InHealthCheckQuietPeriod: HealthCheckQuietPeriod - " << period << L" (secs)");
    return elapsed <= period;
}

bool CAuthSession::IsHealthCheckQuietPeriodAboutToExpire(int seconds)
{
    const int64_t steadyNow = auth_runtime::SteadySecs();
    const VELMAR_COMMON::tagHealthState health = m_spInterfaceState
                                                     ? m_spInterfaceState->GetHealthState()
                                                     : static_cast<VELMAR_COMMON::tagHealthState>(4);
    if (m_lNextQuietPeriodCheckTime <= 0 || steadyNow < m_lNextQuietPeriodCheckTime ||
        health != VELMAR_COMMON::HEALTHY || !IsHealthCheckQuietPeriodEnabled())
        return false;
    bool answer = false;
    CNetworkInterfaceHealthInfo record;
    long stamp = 0;
    if (GetNetworkInterfaceHealthState(record) && !record.m_sHealthyTimeStamp.empty() &&
        ParseStamp(record.m_sHealthyTimeStamp, stamp) && stamp > 0) {
        const int64_t now = SystemUtils::GetCurrentTimeInSeconds();
        // A stamp in the future ends the quiet period as well.
        answer = stamp > now || static_cast<int64_t>(stamp) + GetHealthCheckQuietPeriod() - now <= seconds;
    }
    m_lNextQuietPeriodCheckTime = steadyNow + HCQP_VALIDITY_CHECK_INTERVAL_SECS;
    QS_LOG_ERROR(s_log, L"IsHealthCheckQuietPeriodAboutToExpire: returning - " << (answer ? 1 : 0));
    return answer;
}
