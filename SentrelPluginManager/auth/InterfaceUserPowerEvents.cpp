// The interface manager's handlers of interface, user, health and power
// events, and the authentication step several states share. All but
// SetSystemPowerState run on the controller thread.
//
//   interface up    DOWN ─► discovery (domain cleared); discovery, waiting,
//                   monitor ─► discovery; AUTH_COMPLETE quiet: stay, status
//                   re-sent, channel reopened; after quiet: logged out, then
//                   discovery; LOGGED_OUT, RECONNECT_USER: stay, checks run
//   interface down  AUTH_COMPLETE quiet: stay (address cleared); LOGGED_OUT,
//                   RECONNECT_USER: stay, re-announce later; else ─► DOWN
//   health change   passes its guards: logout, ─► discovery
//   DoAuth          success: AUTH_COMPLETE (recorded); failure: discovery on
//                   an error, monitor otherwise
#include <openssl/crypto.h>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/auth/SessionTexts.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;
using namespace session_texts;

namespace {

Logger s_log("SentrelPlugin.InterfaceManager");

enum : int32_t {
    TEXT_NEW_HEALTH = 384,
    TEXT_INTERFACE_MANAGED = 673,
    TEXT_INTERFACE_UNMANAGED = 674,
};

// Texts 673 and 674: the interface name and its type text.
std::wstring ManagedText(int32_t id, const std::wstring& ifName, const std::wstring& type)
{
    return VELMAR_COMMON::CTextStore::GetFormattedTextFromResource(static_cast<VELMAR_COMMON::TextId>(id),
                                                                   ifName.c_str(), type.c_str());
}

void Wipe(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

} // namespace

void CInterfaceManager::UpdateIfInfo()
{
    QS_LOG_DEBUG(s_log, L"UpdateIfInfo: Trying to update network interface info");
    if (!m_pClientInfoCollector) {
        QS_LOG_ERROR(s_log, L"UpdateInInfo: Null Client Info Collecter obejct");
        return;
    }
    bool requestFailed = false;
    for (const CClientNetworkInterface& entry :
         m_pClientInfoCollector->GetNetworkInterfaceList(requestFailed))
        if (entry.m_wsIfName == m_NetworkInterface.m_wsIfName) {
            UpdateIfInfo(entry);
            return;
        }
}

void CInterfaceManager::UpdateIfInfo(const CClientNetworkInterface& iface)
{
    QS_LOG_DEBUG(s_log, L"UpdateIfInfo: Update interface info: " << Widen(iface.ToString()));
    m_NetworkInterface.Update(iface);
    if (m_spAuthSession)
        m_spAuthSession->UpdateNetworkInterfaceInfo(m_NetworkInterface);
    UpdateAuthChannel(GetLocalIp(), m_NetworkInterface.m_wsIfName);
}

void CInterfaceManager::ResetIp()
{
    m_lLastDiscoveryTime = 0;
    m_NetworkInterface.m_sIpAddress.clear();
    const CClientNetworkInterface copy(m_NetworkInterface);
    m_NetworkInterface.Update(copy);
}

void CInterfaceManager::HandleIfUp(const CClientNetworkInterface& iface)
{
    Guarded(L"HandleIfUp", [this, &iface] {
        QS_LOG_INFO(s_log, L"HandleIfUp: Got IfUp in state=" << Widen(GetStateAsString(m_eState)));
        UpdateIfInfo(iface);
        if (!m_pInterfaceStateListener)
            return;
        const std::wstring ifName = GetInterfaceName();
        m_pInterfaceStateListener->ShowManagedAction(ifName, true);
        switch (m_eState) {
        case AUTH_COMPLETE:
            if (InQuietPeriod()) {
                QS_LOG_INFO(s_log,
                            L"HandleIfUp: Got interface up during quiet period after auth " << GetName());
                if (m_pClientInfoCollector && m_spAuthSession)
                    m_pClientInfoCollector->UpdateAuthStatus(ifName, m_spAuthSession->GetAuthStatus(),
                                                             m_spAuthSession->IsStatusHealthy()
                                                                 ? VELMAR_COMMON::HEALTHY
                                                                 : VELMAR_COMMON::QUARANTINE);
                if (m_spAuthSession) {
                    m_spAuthSession->CloseControlChannel();
                    m_spAuthSession->CheckAndEstablishControlChannel();
                }
                m_pInterfaceStateListener->SessionActive(ifName);
                return;
            }
            MoveToState(LOGGED_OUT);
            if (m_eState != DOWN) {
                MoveToState(AUTH_SERVER_DISCOVERY);
                return;
            }
            break; // the logout took the interface down: as from DOWN
        case LOGGED_OUT:
        case RECONNECT_USER:
            QS_LOG_INFO(s_log, L"HandleIfUp: Notify interface up. Waiting for user action " << GetName());
            m_pInterfaceStateListener->InterfaceUp(ifName, m_NetworkInterface);
            PerformLoggedOutStateChecks(false);
            return;
        case DOWN:
            break;
        default:
            MoveToState(AUTH_SERVER_DISCOVERY);
            return;
        }
        QS_LOG_INFO(s_log, L"HandleIfUp: " << GetName()
                                           << L" is moving from DOWN to AUTH_SERVER_DISCOVERY outside Quiet "
                                              L"period. Clearing Current Domain - "
                                           << Widen(m_sCurrentDomain));
        m_sCurrentDomain.clear();
        MoveToState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleIfDown()
{
    Guarded(L"HandleIfDown", [this] {
        QS_LOG_INFO(s_log, L"HandleIfDown: Got IfDown in state=" << Widen(GetStateAsString(m_eState)));
        if (!m_pInterfaceStateListener)
            return;
        const std::wstring ifName = GetInterfaceName();
        ResetIp();
        const bool sleeping = m_bSystemSleeping.load();
        if (sleeping)
            QS_LOG_INFO(s_log, L"HandleIfDown: Ignoring interface down message in sleep mode");
        else
            m_pInterfaceStateListener->ShowManagedAction(ifName, false);
        if (m_eState == AUTH_COMPLETE && InQuietPeriod()) {
            QS_LOG_INFO(s_log,
                        L"HandleIfDown: Ignore interface down in quiet period after auth " << GetName());
            return;
        }
        if (m_eState == LOGGED_OUT || m_eState == RECONNECT_USER) {
            QS_LOG_INFO(s_log,
                        L"HandleIfDown: Received interface down. Waiting for user action " << GetName());
            if (sleeping)
                QS_LOG_INFO(s_log, L"HandleIfDown: Ignoring interface down message in sleep mode");
            else
                m_pInterfaceStateListener->InterfaceDown(ifName);
            m_bNotifyReadyForAuth = true;
            return;
        }
        MoveToState(DOWN);
    });
}

void CInterfaceManager::HandleHealthStateChange(bool force)
{
    Guarded(L"HandleHealthStateChange", [this, force] {
        const std::wstring state = Widen(GetStateAsString(m_eState));
        const bool enabled = m_spAuthSession && m_spAuthSession->IsHealthCheckEnabled();
        QS_LOG_INFO(s_log, L"HandleHealthStateChange: Got HealthStateChange in state="
                               << state << L" for " << GetInterfaceName() << L" Force Health Check - "
                               << (force ? L"true" : L"false") << L" IsHealthCheckEnabled - " << enabled);
        if (!m_pInterfaceStateListener || !m_spAuthSession)
            return;
        // Without an address there is nothing to rediscover from; the next
        // interface up starts a discovery with the new health anyway.
        if (m_eState == DOWN) {
            QS_LOG_INFO(s_log, L"HandleHealthStateChange: Ignoring health state change in state="
                                   << state << L" for " << GetName() << L" as the interface has no address");
            return;
        }
        std::string opaqueState;
        const bool quiet = m_spAuthSession->InHealthCheckQuietPeriod(opaqueState);
        Wipe(opaqueState);
        if (quiet) {
            QS_LOG_INFO(s_log,
                        L"HandleHealthStateChange: Ignoring health state change in health check quiet period "
                        L"in state="
                            << state);
            return;
        }
        if (!auth_runtime::IsServiceController()) {
            std::string consoleUser;
            std::string processUser;
            if (!ConsoleUserIsProcessUser(consoleUser, processUser)) {
                if (!consoleUser.empty())
                    QS_LOG_INFO(s_log, L"HandleHealthStateChange: Ignoring health state change for user '"
                                           << Widen(processUser) << L"' as another user is active '"
                                           << Widen(consoleUser) << L"'.");
                else
                    QS_LOG_INFO(s_log, L"HandleHealthStateChange: Ignoring health state change for user '"
                                           << Widen(processUser) << L"' as no active logged on user found.");
                return;
            }
        }
        if (!enabled || (!force && !m_spAuthSession->IsHealthStateChanged())) {
            QS_LOG_INFO(s_log, L"HandleHealthStateChange: Ignoring health state change in state=" << state);
            return;
        }
        m_pInterfaceStateListener->Notify(GetInterfaceName(), Text(TEXT_NEW_HEALTH), std::wstring());
        m_spAuthSession->Logout();
        MoveToState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleLogout()
{
    Guarded(L"HandleLogout", [this] {
        QS_LOG_INFO(s_log, L"HandleLogout: Got Logout in state=" << Widen(GetStateAsString(m_eState))
                                                                 << L" for " << GetName());
        if (!m_pInterfaceStateListener)
            return;
        MoveToState(LOGGED_OUT);
        PerformLoggedOutStateChecks(false);
    });
}

void CInterfaceManager::HandleReconnect()
{
    Guarded(L"HandleReconnect", [this] {
        const std::wstring state = Widen(GetStateAsString(m_eState));
        QS_LOG_INFO(s_log, L"HandleReconnect: Got Reconnect in state=" << state << L" for " << GetName());
        if (!m_pInterfaceStateListener)
            return;
        const bool service = auth_runtime::IsServiceController();
        if (service &&
            (m_eState == DOWN || m_eState == AUTH_SERVER_DISCOVERY || m_eState == WAIT_FOR_CREDENTIALS)) {
            QS_LOG_INFO(s_log, L"HandleReconnect: Ignoring Reconnect for " << GetName() << L" in " << state
                                                                           << L" state.");
            return;
        }
        MoveToState(RECONNECT_USER);
        const bool found = PerformLoggedOutStateChecks(false);
        if (m_bIsClosing || !found || !m_spAuthSession)
            return;
        if (service) {
            QS_LOG_INFO(
                s_log,
                L"HandleReconnect: Agent is running in Service mode, Automatically starting Health check"
                    << GetName());
            DoAuth(GetUserInfoForHealthOnlyAuth());
        } else if (m_spAuthSession->IsHealthCheckOnly()) {
            QS_LOG_INFO(s_log, L"HandleReconnect: Automatically starting Health check" << GetName());
            DoAuth(GetUserInfoForHealthOnlyAuth());
        }
    });
}

void CInterfaceManager::DoAuth(const CUserAuthInfo& credentials)
{
    // Every road into a round passes here: once closing, the logout stays.
    if (m_bIsClosing) {
        QS_LOG_INFO(s_log, L"DoAuth: Closing, no authentication started for " << GetName());
        return;
    }
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->ShowManagedAction(GetInterfaceName(), false);
    m_lLastDiscoveryTime = 0;
    if (!m_spAuthSession)
        return;
    bool isError = false;
    const bool success = m_spAuthSession->Authenticate(
        CUserAuthInfo(credentials), GetNetworkInterfaceList(m_pClientInfoCollector), isError);
    const bool service = auth_runtime::IsServiceController();
    if (success) {
        SetState(AUTH_COMPLETE);
        if (service)
            return;
        QS_LOG_DEBUG(s_log, L"DoAuth: Auth success. Updating cached credentials for " << GetName());
        if (!m_spAuthSession->IsHealthCheckOnly() && m_pControllerNotification)
            m_pControllerNotification->SetCachedCredentials(GetName(), CUserAuthInfo(credentials));
        return;
    }
    if (service) {
        QS_LOG_DEBUG(s_log, L"DoAuth: Auth failed for " << GetName());
        QS_LOG_DEBUG(s_log, L"DoAuth: Auth failed for "
                                << GetName()
                                << L". Moving to MONITOR_AUTH_SERVER state for Sentrel As Service.");
        SetState(MONITOR_AUTH_SERVER);
        return;
    }
    std::string consoleUser;
    std::string processUser;
    if (ConsoleUserIsProcessUser(consoleUser, processUser)) {
        QS_LOG_DEBUG(s_log, L"DoAuth: Auth failed for " << GetName());
        if (isError) {
            QS_LOG_DEBUG(s_log, L"DoAuth: Auth failed for "
                                    << GetName()
                                    << L" because of error. Moving to AUTH_SERVER_DISCOVERY state.");
            SetState(AUTH_SERVER_DISCOVERY);
        } else {
            QS_LOG_DEBUG(s_log, L"DoAuth: Auth failed for "
                                    << GetName() << L" but no error. Moving to MONITOR_AUTH_SERVER state.");
            SetState(MONITOR_AUTH_SERVER);
        }
        return;
    }
    if (!consoleUser.empty())
        QS_LOG_DEBUG(s_log, L"DoAuth: Another user (" << Widen(consoleUser)
                                                      << L") is currently Active. Not moving "
                                                      << Widen(processUser) << L" user to LOGGED_OUT state.");
    else
        QS_LOG_DEBUG(s_log, L"DoAuth: No active logged on user found. Not querying auth server for "
                                << Widen(processUser) << L".");
    if (m_eState == WAIT_FOR_CREDENTIALS) {
        QS_LOG_DEBUG(s_log,
                     L"DoAuth: Moving from WAIT_FOR_CREDENTIALS to AUTH_SERVER_DISCOVERY state as another "
                     L"user is logged in.");
        SetState(AUTH_SERVER_DISCOVERY);
    }
}

CUserAuthInfo CInterfaceManager::GetUserInfoForHealthOnlyAuth()
{
    const std::string mac = m_NetworkInterface.m_sMacAddress;
    std::string user;
    if (m_NetworkInterface.m_eIfType == INTERFACE_VPN)
        user = GetVPNUserName();
    if (auth_runtime::IsServiceController()) {
        if (m_spAuthSession && m_spAuthSession->UseSentrelCredentialsInServiceMode()) {
            QS_LOG_DEBUG(
                s_log, L"GetUserInfoForHealthOnlyAuth: Use Sentrel Credentials in Service mode is enabled.");
            std::string storedUser;
            std::string storedPassword;
            if (m_spAuthSession->ReadSentrelInfoFile(storedUser, storedPassword) && !storedUser.empty() &&
                !storedPassword.empty()) {
                QS_LOG_DEBUG(s_log, L"GetUserInfoForHealthOnlyAuth: Using Sentrel info for username - "
                                        << Widen(storedUser));
                CUserAuthInfo stored(storedUser, storedPassword, true, std::wstring());
                Wipe(storedPassword);
                return stored;
            }
            Wipe(storedPassword);
            user.clear();
            QS_LOG_ERROR(
                s_log,
                L"GetUserInfoForHealthOnlyAuth: Failed to read Sentrel info or username/password is empty.");
        }
    } else if (user.empty()) {
        user = GetHealthOnlyModeUserName();
    }
    if (user.empty())
        user = mac;
    return CUserAuthInfo(user, mac, false, std::wstring());
}

void CInterfaceManager::HandleUserCredentials(const CUserAuthInfo& info)
{
    Guarded(L"HandleUserCredentials", [this, &info] {
        if (!m_pInterfaceStateListener)
            return;
        const std::wstring state = Widen(GetStateAsString(m_eState));
        if (m_bIsClosing) {
            QS_LOG_INFO(s_log, L"HandleUserCredentials: Closing, ignoring user credentials in state="
                                   << state << L" for " << GetName());
            return;
        }
        m_pInterfaceStateListener->ShowManagedAction(GetInterfaceName(), false);
        const bool healthOnly = m_spAuthSession && m_spAuthSession->IsHealthCheckOnly();
        if (healthOnly && info.GetUsername().empty()) {
            QS_LOG_INFO(
                s_log, L"HandleUserCredentials: Ignoring empty user credentails in Health Only mode in state="
                           << state << L" for " << GetName());
            if (m_eState == AUTH_COMPLETE)
                return;
        } else if (m_eState != WAIT_FOR_CREDENTIALS && m_eState != LOGGED_OUT) {
            QS_LOG_INFO(s_log, L"HandleUserCredentials: Unexpected user credentails in state="
                                   << state << L" for " << GetName());
            if (m_spAuthSession)
                m_spAuthSession->Logout();
        }
        SetState(AUTH_SERVER_DISCOVERY);
        DoAuthServerDiscovery(info);
    });
}

void CInterfaceManager::HandleToggleState()
{
    Guarded(L"HandleToggleState", [this] {
        const bool complete = m_spAuthSession && m_spAuthSession->IsAuthComplete();
        QS_LOG_INFO(s_log, L"HandleToggleState: " << Widen(GetManageStateAsString(m_eManageState))
                                                  << L" Auth complete: " << complete << L" for "
                                                  << GetName());
        if (!m_pInterfaceStateListener)
            return;
        const std::wstring ifName = GetInterfaceName();
        const std::wstring type = GetInterfaceType();
        switch (m_eManageState) {
        case UNKNOWN_STATE:
            m_pInterfaceStateListener->SetManagedState(ifName, false);
            m_pInterfaceStateListener->ShowManagedAction(ifName, true);
            m_pInterfaceStateListener->DiagnosticLogMessage(
                DIAG_LOG_LEVEL_WARN, ManagedText(TEXT_INTERFACE_UNMANAGED, ifName, type));
            SetState(LOGGED_OUT);
            return;
        case MANAGE:
        case UNMANAGE:
        case OVERRIDE_MANAGE:
        case OVERRIDE_UNMANAGE:
            m_eManageState = Toggle(m_eManageState);
            if (IsManage(m_eManageState)) {
                m_pInterfaceStateListener->SetManagedState(ifName, true);
                m_pInterfaceStateListener->ShowManagedAction(ifName, true);
                m_pInterfaceStateListener->DiagnosticLogMessage(
                    DIAG_LOG_LEVEL_INFO, ManagedText(TEXT_INTERFACE_MANAGED, ifName, type));
                MoveToState(AUTH_SERVER_DISCOVERY);
                return;
            }
            break;
        default:
            m_eManageState = UNKNOWN_STATE;
        }
        m_pInterfaceStateListener->SetManagedState(ifName, false);
        m_pInterfaceStateListener->DiagnosticLogMessage(DIAG_LOG_LEVEL_WARN,
                                                        ManagedText(TEXT_INTERFACE_UNMANAGED, ifName, type));
        SetState(LOGGED_OUT);
        if (complete) {
            m_pInterfaceStateListener->InitiateLogout(ifName);
            if (!DoLogout(true))
                m_pInterfaceStateListener->ShowManagedAction(ifName, true);
        } else {
            m_pInterfaceStateListener->ShowManagedAction(ifName, true);
        }
    });
}

void CInterfaceManager::SetSystemPowerState(SystemPowerState state)
{
    const int value = static_cast<int>(state);
    QS_LOG_DEBUG(s_log, L"SetSystemPowerState: " << m_wsPowerLogName << L": Received System Power Change - "
                                                 << value);
    switch (value) {
    case SYSTEM_WILL_SLEEP:
    case SYSTEM_WILL_HIBERNATE:
        QS_LOG_DEBUG(s_log, L"SetSystemPowerState: " << m_wsPowerLogName
                                                     << L": System going to Sleep or Hibernate.");
        m_bSystemSleeping.store(true);
        break;
    case SYSTEM_DID_WAKE_FROM_SLEEP:
    case SYSTEM_DID_WAKE_FROM_HIBERNATE:
        QS_LOG_DEBUG(s_log, L"SetSystemPowerState: " << m_wsPowerLogName
                                                     << L": System resumed from Sleep or Hibernate. ");
        m_bSystemSleeping.store(false);
        break;
    default:
        QS_LOG_ERROR(s_log, L"SetSystemPowerState: " << m_wsPowerLogName
                                                     << L": Ignoring unknown power state - " << value);
    }
}
