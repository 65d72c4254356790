#include "SentrelPluginManager/auth/InterfaceManager.h"

#include <boost/thread/exceptions.hpp>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryControl.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"

using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;
using namespace session_texts;

namespace {

Logger s_log("SentrelPlugin.InterfaceManager");

const int64_t kQuietPeriodSecs = 150;
const int64_t kDiscoveryRetrySecs = 30;
const int64_t kRefusedTypeRetrySecs = 600;
const int64_t kMonitorSecs = 300;
const int kExpiryMarginSecs = 5;

// Process-wide tables; all their users run on the controller thread.
std::map<tagState, std::string>& InterfaceStateNames()
{
    static std::map<tagState, std::string> names;
    return names;
}

std::map<std::string, tagModeType>& ModeTypes()
{
    static std::map<std::string, tagModeType> modes;
    return modes;
}

std::map<std::wstring, InterfaceAuthState>& IfStates()
{
    static std::map<std::wstring, InterfaceAuthState> states;
    return states;
}

CInterfaceManager::Services& TheServices()
{
    static CInterfaceManager::Services services;
    return services;
}

CInterfaceManager::SessionFactory& TheSessionFactory()
{
    static CInterfaceManager::SessionFactory factory;
    return factory;
}

} // namespace

std::string GetManageStateAsString(tagManageState state)
{
    switch (state) {
    case MANAGE:
        return "MANAGE";
    case UNMANAGE:
        return "UNMANAGE";
    case OVERRIDE_MANAGE:
        return "OVERRIDE_MANAGE";
    case OVERRIDE_UNMANAGE:
        return "OVERRIDE_UNMANAGE";
    default:
        return "UNKNOWN_STATE";
    }
}

void CInterfaceManager::SetServices(const Services& services)
{
    TheServices() = services;
}

const CInterfaceManager::Services& CInterfaceManager::GetServices()
{
    return TheServices();
}

void CInterfaceManager::SetSessionFactory(SessionFactory factory)
{
    TheSessionFactory() = std::move(factory);
}

void CInterfaceManager::ResetTables()
{
    IfStates().clear();
    ModeTypes().clear();
    InterfaceStateNames().clear();
    ResetLoggedOutCounters();
}

std::map<std::wstring, InterfaceAuthState> CInterfaceManager::GetInterfaceAuthStates()
{
    return IfStates();
}

void CInterfaceManager::SetHasAuthServers(bool hasServers)
{
    auto entry = IfStates().find(m_NetworkInterface.m_wsIfName);
    if (entry == IfStates().end())
        return;
    if (GetLocalIp().IsIPv4())
        entry->second.m_bIPv4HasAuthServers = hasServers;
    else
        entry->second.m_bIPv6HasAuthServers = hasServers;
}

CInterfaceManager::CInterfaceManager(CClientNetworkInterface iface, IClientInfoCollector* collector,
                                     IInterfaceStateListener* listener, IControllerNotification* notification)
    : m_lStateEnteredMs(auth_runtime::SteadyMs()), m_pInterfaceStateListener(listener),
      m_pControllerNotification(notification), m_NetworkInterface(std::move(iface)),
      m_pClientInfoCollector(collector)
{
    try {
        m_spAuthChannel = std::make_shared<CHttpAuthChannel>(GetLocalIp(), m_NetworkInterface);
    } catch (...) {
    }
    if (!m_spAuthChannel) {
        QS_LOG_ERROR(s_log, L"CInterfaceManager: Failed to create Auth Channel Component");
        throw "Failed to create Interface Manager";
    }
    try {
        if (TheSessionFactory())
            m_spAuthSession = TheSessionFactory()(m_NetworkInterface, m_spAuthChannel, collector, listener,
                                                  notification, this);
        else
            m_spAuthSession = std::make_shared<CAuthSession>(m_NetworkInterface, m_spAuthChannel, collector,
                                                             listener, notification, this);
    } catch (...) {
    }
    if (!m_spAuthSession) {
        QS_LOG_ERROR(s_log, L"CInterfaceManager: Failed to create Auth Session");
        throw "Failed to create Interface Manager";
    }
    BuildInterfaceStateMap();
    if (IfStates().find(m_NetworkInterface.m_wsIfName) == IfStates().end()) {
        InterfaceAuthState entry;
        entry.m_bIsIPv6 = m_NetworkInterface.m_bIsIPv6;
        entry.m_eInterfaceType = m_NetworkInterface.m_eIfType;
        entry.m_sMacAddress = m_NetworkInterface.m_sMacAddress;
        IfStates()[m_NetworkInterface.m_wsIfName] = entry;
    }
}

CInterfaceManager::~CInterfaceManager()
{
    m_spAuthSession.reset();
    m_spAuthChannel.reset();
}

void CInterfaceManager::BuildInterfaceStateMap()
{
    std::map<tagState, std::string>& names = InterfaceStateNames();
    names[DOWN] = "DOWN";
    names[AUTH_SERVER_DISCOVERY] = "AUTH_SERVER_DISCOVERY";
    names[WAIT_FOR_CREDENTIALS] = "WAIT_FOR_CREDENTIALS";
    names[AUTH_COMPLETE] = "AUTH_COMPLETE";
    names[LOGGED_OUT] = "LOGGED_OUT";
    names[RECONNECT_USER] = "RECONNECT_USER";
    names[MONITOR_AUTH_SERVER] = "MONITOR_AUTH_SERVER";
}

void CInterfaceManager::BuildModeTypeMap()
{
    ModeTypes()["auth"] = MODE_TYPE_AUTH;
    ModeTypes()["health"] = MODE_TYPE_HEALTH;
    ModeTypes()["both"] = MODE_TYPE_BOTH;
}

void CInterfaceManager::Guarded(const wchar_t* operation, const std::function<void()>& step)
{
    try {
        step();
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, operation << L": " << GetName() << L" - " << Widen(e.what()));
    } catch (const char* text) {
        QS_LOG_ERROR(s_log, operation << L": " << GetName() << L" - " << Widen(text ? text : ""));
    } catch (...) {
        QS_LOG_ERROR(s_log, operation << L": " << GetName() << L" - unexpected failure");
    }
}

// ---- Names ----

std::string CInterfaceManager::GetStateAsString(tagState state)
{
    auto found = InterfaceStateNames().find(state);
    if (found == InterfaceStateNames().end())
        return "Unknown State (" + std::to_string(static_cast<int32_t>(state)) + ")";
    return found->second + " (" + std::to_string(static_cast<int32_t>(state)) + ")";
}

tagModeType CInterfaceManager::GetModeAsEnum(const std::string& mode)
{
    if (ModeTypes().empty())
        BuildModeTypeMap();
    auto found = ModeTypes().find(mode);
    return found == ModeTypes().end() ? MODE_TYPE_UNKNOWN : found->second;
}

tagManageState CInterfaceManager::Toggle(tagManageState state)
{
    switch (state) {
    case MANAGE:
        return OVERRIDE_MANAGE;
    case UNMANAGE:
        return OVERRIDE_UNMANAGE;
    case OVERRIDE_MANAGE:
        return MANAGE;
    case OVERRIDE_UNMANAGE:
        return UNMANAGE;
    default:
        return UNKNOWN_STATE;
    }
}

bool CInterfaceManager::IsManage(tagManageState state)
{
    return state == MANAGE || state == OVERRIDE_UNMANAGE;
}

std::wstring CInterfaceManager::GetInterfaceType() const
{
    return Widen(m_NetworkInterface.GetIfTypeAsString());
}

// ---- State change and timers ----

int64_t CInterfaceManager::SecondsSinceStateEntry() const
{
    return (auth_runtime::SteadyMs() - m_lStateEnteredMs) / 1000;
}

unsigned CInterfaceManager::SecsInThisState() const
{
    const int64_t secs = SecondsSinceStateEntry();
    return secs < 0 ? 0u : static_cast<unsigned>(secs);
}

void CInterfaceManager::SetState(tagState state)
{
    QS_LOG_INFO(s_log, L"SetState: Moving from " << Widen(GetStateAsString(m_eState)) << L" to "
                                                 << Widen(GetStateAsString(state)) << L" after "
                                                 << SecondsSinceStateEntry() << L" seconds");
    m_lStateEnteredMs = auth_runtime::SteadyMs();
    m_eState = state;
    auto entry = IfStates().find(m_NetworkInterface.m_wsIfName);
    if (entry != IfStates().end()) {
        if (GetLocalIp().IsIPv4())
            entry->second.m_eIPv4State = state;
        else
            entry->second.m_eIPv6State = state;
    }
}

void CInterfaceManager::MoveToState(tagState target)
{
    if (target != m_eState)
        SetState(target);
    switch (target) {
    case DOWN:
        DoIfDown();
        break;
    case AUTH_SERVER_DISCOVERY:
        QueryActiveAuthServers();
        break;
    case WAIT_FOR_CREDENTIALS:
        DoWaitForAuth();
        break;
    case AUTH_COMPLETE:
        DoAuthComplete();
        break;
    case LOGGED_OUT:
        DoLogout(true);
        break;
    case RECONNECT_USER:
        DoLogout(false);
        break;
    case MONITOR_AUTH_SERVER:
        DoMonitorAuthServer();
        break;
    default:
        throw "Unexpected state";
    }
}

bool CInterfaceManager::InQuietPeriod() const
{
    return m_eState == AUTH_COMPLETE && SecondsSinceStateEntry() < kQuietPeriodSecs;
}

bool CInterfaceManager::TimeForAuthServerDiscoveryRetry()
{
    const int64_t elapsed = auth_runtime::SteadySecs() - m_lLastDiscoveryTime;
    if (m_eState == AUTH_SERVER_DISCOVERY && !IsTypeAllowed(m_NetworkInterface.m_eIfType))
        return elapsed > kRefusedTypeRetrySecs;
    return elapsed >= kDiscoveryRetrySecs;
}

void CInterfaceManager::HandleNoOp()
{
    Guarded(L"HandleNoOp", [this] {
        const std::wstring state = Widen(GetStateAsString(m_eState));
        if ((m_eState == AUTH_SERVER_DISCOVERY || m_eState == WAIT_FOR_CREDENTIALS ||
             m_eState == LOGGED_OUT) &&
            !TimeForAuthServerDiscoveryRetry()) {
            QS_LOG_INFO(s_log, L"HandleNoOp: NoOp handling in state="
                                   << state << L" (Seconds in this state=" << SecsInThisState() << L") for "
                                   << GetName() << L". Not time for another auth server discovery.");
            return;
        }
        QS_LOG_INFO(s_log, L"HandleNoOp: NoOp handling in state=" << state << L" (Seconds in this state="
                                                                  << SecsInThisState() << L") for "
                                                                  << GetName());
        if (m_eState == LOGGED_OUT || m_eState == RECONNECT_USER) {
            if (IsInterfaceActive()) {
                PerformLoggedOutStateChecks(true);
                return;
            }
            QS_LOG_INFO(s_log, L"HandleNoOp: Interface '" << GetName() << L"' not up in state=" << state);
            if (m_eState == RECONNECT_USER) {
                QS_LOG_DEBUG(s_log, L"HandleNoOp: Changing state of " << GetName() << L" from " << state
                                                                      << L" to DOWN as interface is not up.");
                MoveToState(DOWN);
            }
            return;
        }
        MoveToState(m_eState);
    });
}

// ---- Entry actions ----

void CInterfaceManager::DoIfDown()
{
    if (!m_pInterfaceStateListener)
        return;
    m_spAuthSession->Logout();
    if (!m_bSystemSleeping)
        m_pInterfaceStateListener->InterfaceDown(GetInterfaceName());
    ResetIp();
    StopActiveAuthServerQuery();
}

void CInterfaceManager::StopActiveAuthServerQuery()
{
    IAuthServerQueryControl* discovery = TheServices().discovery;
    if (!discovery) {
        QS_LOG_ERROR(s_log, L"StopActiveAuthServerQuery: Failed to get Auth Server Query Component Object");
        return;
    }
    QS_LOG_DEBUG(s_log, L"StopActiveAuthServerQuery: Stopping active auth server query for " << GetName());
    discovery->StopAuthServerQuery(GetInterfaceName());
}

bool CInterfaceManager::ConsoleUserIsProcessUser(std::string& consoleUser, std::string& processUser) const
{
    return SystemUtils::IsCurrentProcessUserActive(consoleUser, processUser);
}

void CInterfaceManager::DoAuthComplete()
{
    const bool quiet = InQuietPeriod();
    if (quiet)
        m_spAuthSession->CheckAndEstablishControlChannel();
    if (!m_spAuthSession || !m_pInterfaceStateListener)
        return;
    if (quiet || (IsInterfaceActive() && m_spAuthSession->IsControlChannelActive())) {
        m_spAuthSession->CheckAndSendKeepAlive();
        m_pInterfaceStateListener->SessionActive(GetInterfaceName());
        if (m_spAuthSession->IsSessionAboutToExpire(kExpiryMarginSecs)) {
            QS_LOG_INFO(s_log,
                        L"DoAuthComplete: Session is about to expire. Trigger a re-auth " << GetName());
            m_spAuthSession->Logout();
            MoveToState(AUTH_SERVER_DISCOVERY);
            m_pInterfaceStateListener->StartNewSession(GetInterfaceName());
        } else if (m_spAuthSession->IsHealthCheckQuietPeriodAboutToExpire(kExpiryMarginSecs)) {
            QS_LOG_INFO(s_log,
                        L"DoAuthComplete: Health Check Quiet Period is about to expire. Trigger a re-auth "
                            << GetName());
            m_spAuthSession->Logout();
            MoveToState(AUTH_SERVER_DISCOVERY);
        }
        return;
    }
    QS_LOG_WARN(s_log, L"DoAuthComplete: Interface down or control channel down outside quiet period for "
                           << GetName());
    if (!IsInterfaceActive()) {
        MoveToState(DOWN);
        return;
    }
    std::string consoleUser;
    std::string processUser;
    if (auth_runtime::IsServiceController() || ConsoleUserIsProcessUser(consoleUser, processUser)) {
        m_spAuthSession->Logout();
        MoveToState(AUTH_SERVER_DISCOVERY);
    } else if (!consoleUser.empty()) {
        QS_LOG_DEBUG(s_log, L"DoAuthComplete: " << GetName() << L" - Another user (" << Widen(consoleUser)
                                                << L") is currently Active. Not changing state of user  "
                                                << Widen(processUser));
    } else {
        QS_LOG_DEBUG(s_log, L"DoAuthComplete: "
                                << GetName()
                                << L" - No active logged on user found. Not changing state of user  "
                                << Widen(processUser));
    }
}

void CInterfaceManager::DoMonitorAuthServer()
{
    const int64_t secs = SecondsSinceStateEntry();
    if (secs < kMonitorSecs)
        return;
    QS_LOG_DEBUG(s_log, L"DoMonitorAuthServer: Checking Auth Server after " << secs << L" seconds for "
                                                                            << GetName());
    MoveToState(AUTH_SERVER_DISCOVERY);
}

bool CInterfaceManager::DoLogout(bool bounceIfLogoutFails)
{
    m_bNotifyReadyForAuth = true;
    const int delay = m_spAuthSession ? m_spAuthSession->GetLogoutBounceDelay() : -1;
    bool result = false;
    if (m_spAuthSession && m_spAuthSession->Logout()) {
        QS_LOG_DEBUG(s_log, L"DoLogout: Logout complete " << GetName());
    } else if (bounceIfLogoutFails) {
        QS_LOG_DEBUG(s_log, L"DoLogout: Logout not supported or did not work. Trying bounce " << GetName());
        result = TriggerBounce(std::wstring(), std::wstring());
    }
    if (m_pClientInfoCollector && (!m_bIsClosing || delay > 0))
        m_pClientInfoCollector->StopManaged({GetInterfaceName()}, delay);
    return result;
}

bool CInterfaceManager::TriggerBounce(const std::wstring& message, const std::wstring& url)
{
    return m_spAuthSession ? m_spAuthSession->Bounce(message, -1, url) : false;
}

void CInterfaceManager::DoWaitForAuthCredentials()
{
    CUserAuthInfo cached = GetCachedCredentials();
    if (!m_spAuthSession || !m_pInterfaceStateListener)
        return;
    if (auth_runtime::IsServiceController()) {
        QS_LOG_INFO(s_log, L"DoWaitForAuthCredentials: Agent is running in Service Mode, only health checks "
                           L"required for "
                               << GetName());
        DoAuth(GetUserInfoForHealthOnlyAuth());
        return;
    }
    if (m_spAuthSession->IsHealthCheckOnly()) {
        QS_LOG_INFO(s_log, L"DoWaitForAuthCredentials: Only health checks required for " << GetName());
        DoAuth(GetUserInfoForHealthOnlyAuth());
    } else if (cached.IsSet()) {
        QS_LOG_INFO(s_log, L"DoWaitForAuthCredentials: Authenticate using cached info for " << GetName());
        // The listener only logs this call: it gets the user name, never the password.
        m_pInterfaceStateListener->UsingCachedCredentials(GetInterfaceName(), cached.GetUsername(),
                                                          std::string());
        DoAuth(cached);
    } else if (!m_bIsClosing) {
        QS_LOG_INFO(s_log, L"DoWaitForAuthCredentials: Need user action to proceed for " << GetName());
        m_pInterfaceStateListener->WaitingForUserCredentials(GetInterfaceName());
        m_pInterfaceStateListener->DiagnosticLogMessage(
            DIAG_LOG_LEVEL_INFO, Formatted(TEXT_WAITING_FOR_CREDENTIALS, GetInterfaceName()));
    }
}

// ---- Operations for the controller ----

bool CInterfaceManager::RestartSession()
{
    bool moved = false;
    Guarded(L"RestartSession", [this, &moved] {
        QS_LOG_INFO(s_log, L"RestartSession: Got RestartSession in state = "
                               << Widen(GetStateAsString(m_eState)) << L" for " << GetName());
        if (m_eState != AUTH_COMPLETE) {
            QS_LOG_INFO(s_log, L"RestartSession: Ignoring RestartSession for " << GetName());
            return;
        }
        QS_LOG_INFO(s_log, L"RestartSession: Restarting session for " << GetName());
        unsigned long marker = 0;
        SystemUtils::GetDisableBounceAfterWakeupValue(marker);
        if (marker) {
            QS_LOG_DEBUG(s_log,
                         L"RestartSession: DisableBounceAfterWakeup is enabled. Not moving interface to DOWN "
                         L"state after wakeup from sleep.");
            return;
        }
        MoveToState(DOWN);
        moved = true;
    });
    return moved;
}

bool CInterfaceManager::HandleTerminate()
{
    bool result = false;
    Guarded(L"HandleTerminate", [this, &result] {
        if (m_spAuthSession && m_spAuthSession->IsAuthComplete())
            result = DoLogout(true);
    });
    return result;
}

void CInterfaceManager::HandleConnectionEstablished()
{
    Guarded(L"HandleConnectionEstablished", [this] {
        if (m_spAuthSession && m_pClientInfoCollector)
            m_pClientInfoCollector->UpdateAuthStatus(
                GetInterfaceName(), m_spAuthSession->GetAuthStatus(),
                m_spAuthSession->IsStatusHealthy() ? VELMAR_COMMON::HEALTHY : VELMAR_COMMON::QUARANTINE);
    });
}

bool CInterfaceManager::IsSessionActive()
{
    return m_spAuthSession && m_spAuthSession->IsSessionActive();
}

int CInterfaceManager::GetLogoutBounceDelay()
{
    return m_spAuthSession ? m_spAuthSession->GetLogoutBounceDelay() : -1;
}

int64_t CInterfaceManager::GetLastAuthSessionTime()
{
    return m_spAuthSession ? m_spAuthSession->GetLastAuthSessionTime() : 0;
}

bool CInterfaceManager::CheckAndEstablishControlChannel()
{
    if (m_spAuthSession)
        m_spAuthSession->CheckAndEstablishControlChannel();
    return true;
}

// ---- Shared operations ----

CUserAuthInfo CInterfaceManager::GetCachedCredentials()
{
    if (m_pControllerNotification) {
        CUserAuthInfo cached = m_pControllerNotification->GetCachedCredentials();
        if (cached.IsSet())
            return cached;
    }
    return CUserAuthInfo::EmptyAuthInfo;
}

std::string CInterfaceManager::GetVPNUserName()
{
    CAgentResourceHolder* resources = TheServices().resources;
    if (!resources) {
        QS_LOG_ERROR(s_log, L"GetVPNUserName: Failed to get Agent Resource Holder Component Object");
        return std::string();
    }
    return resources->GetVPNUserName();
}

std::string CInterfaceManager::GetHealthOnlyModeUserName()
{
    if (m_spAuthSession && m_spAuthSession->UseUsernameInHealthOnlyMode())
        return VELMAR_COMMON::HostInfoUtil::GetCurrentUserDomainName();
    return std::string();
}

IpAddress CInterfaceManager::GetLocalIp() const
{
    try {
        return IpAddress(m_NetworkInterface.m_sIpAddress);
    } catch (...) {
        QS_LOG_ERROR(s_log, L"GetLocalIp: There is an error in extracting the IP address.");
        return IpAddress();
    }
}

bool CInterfaceManager::IsThereAnyIFofConfiguredType(VELMAR_COMMON::IPVersion version) const
{
    if (version != VELMAR_COMMON::IP_VERSION_IPV4_ONLY && version != VELMAR_COMMON::IP_VERSION_IPV6_ONLY)
        return false;
    const bool wantIPv6 = version == VELMAR_COMMON::IP_VERSION_IPV6_ONLY;
    for (const auto& entry : IfStates())
        if (entry.second.m_bIsIPv6 == wantIPv6)
            return true;
    return false;
}

bool CInterfaceManager::CheckIfPrefNwIfRunning(VELMAR_COMMON::IPVersion /*version*/) const
{
    for (const auto& entry : IfStates()) {
        const InterfaceAuthState& s = entry.second;
        const bool otherHasServers =
            m_NetworkInterface.m_bIsIPv6 ? s.m_bIPv4HasAuthServers : s.m_bIPv6HasAuthServers;
        if (s.m_sMacAddress == m_NetworkInterface.m_sMacAddress &&
            s.m_bIsIPv6 != m_NetworkInterface.m_bIsIPv6 && otherHasServers) {
            QS_LOG_DEBUG(s_log, L"CheckIfPrefNwIfRunning: Returning true");
            return true;
        }
    }
    QS_LOG_DEBUG(s_log, L"CheckIfPrefNwIfRunning: Returning false");
    return false;
}
