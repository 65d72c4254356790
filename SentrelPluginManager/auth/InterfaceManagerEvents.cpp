// The interface manager's event handlers and the authentication step, in
// their plain forms: the logged-out checks find nothing.
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger logger("SentrelPlugin.InterfaceManager");

} // namespace

void CInterfaceManager::HandleIfUp(const CClientNetworkInterface& iface)
{
    Guarded(L"HandleIfUp", [this, &iface] {
        QS_LOG_INFO(logger, L"HandleIfUp: Interface up in state=" << Widen(GetStateAsString(m_eState))
                                                                  << L" for " << GetName());
        m_NetworkInterface.Update(iface);
        m_spAuthSession->UpdateNetworkInterfaceInfo(m_NetworkInterface);
        UpdateAuthChannel(GetLocalIp(), m_NetworkInterface.m_wsIfName);
        if (m_pInterfaceStateListener)
            m_pInterfaceStateListener->InterfaceUp(GetInterfaceName(), m_NetworkInterface);
        switch (m_eState) {
        case AUTH_COMPLETE:
            if (InQuietPeriod()) {
                m_spAuthSession->CheckAndEstablishControlChannel();
                HandleConnectionEstablished();
                if (m_pInterfaceStateListener)
                    m_pInterfaceStateListener->SessionActive(GetInterfaceName());
                return;
            }
            MoveToState(LOGGED_OUT);
            MoveToState(AUTH_SERVER_DISCOVERY);
            return;
        case LOGGED_OUT:
        case RECONNECT_USER:
            return;
        case DOWN:
            m_sCurrentDomain.clear();
            MoveToState(AUTH_SERVER_DISCOVERY);
            return;
        default:
            MoveToState(AUTH_SERVER_DISCOVERY);
        }
    });
}

void CInterfaceManager::HandleIfDown()
{
    Guarded(L"HandleIfDown", [this] {
        if (m_eState == AUTH_COMPLETE && InQuietPeriod())
            return;
        if (m_eState == LOGGED_OUT || m_eState == RECONNECT_USER) {
            m_bNotifyReadyForAuth = true;
            return;
        }
        MoveToState(DOWN);
    });
}

void CInterfaceManager::HandleUserCredentials(const CUserAuthInfo& info)
{
    Guarded(L"HandleUserCredentials", [this, &info] {
        const bool healthOnly = m_spAuthSession->IsHealthCheckOnly();
        if (m_eState == AUTH_COMPLETE && healthOnly && info.GetUsername().empty())
            return;
        const bool emptyHealthOnly = healthOnly && info.GetUsername().empty();
        if (m_eState != WAIT_FOR_CREDENTIALS && m_eState != LOGGED_OUT && !emptyHealthOnly)
            m_spAuthSession->Logout();
        SetState(AUTH_SERVER_DISCOVERY);
        DoAuthServerDiscovery(info);
    });
}

void CInterfaceManager::HandleHealthStateChange(bool force)
{
    Guarded(L"HandleHealthStateChange", [this, force] {
        if (!m_spAuthSession->IsHealthCheckEnabled())
            return;
        if (!auth_runtime::IsServiceController()) {
            std::string consoleUser;
            std::string processUser;
            if (!ConsoleUserIsProcessUser(consoleUser, processUser))
                return;
        }
        if (!force && !(m_pClientInfoCollector && m_pClientInfoCollector->IsHealthStateChanged()))
            return;
        m_spAuthSession->Logout();
        MoveToState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleNotification(const CNotificationRequestSPtr& /*request*/)
{
    QS_LOG_INFO(logger, L"HandleNotification: Notification for " << GetName());
}

void CInterfaceManager::HandleBounce(const CBounceRequestSPtr& /*request*/)
{
    Guarded(L"HandleBounce", [this] {
        m_bNotifyReadyForAuth = true;
        m_spAuthSession->Logout();
        if (m_pClientInfoCollector)
            m_pClientInfoCollector->BounceInterface(GetInterfaceName());
        SetState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleRestartSession(const CRestartSessionRequestSPtr& /*request*/)
{
    Guarded(L"HandleRestartSession", [this] {
        if (m_eState != AUTH_COMPLETE)
            return;
        m_bNotifyReadyForAuth = true;
        SetState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleLogout()
{
    Guarded(L"HandleLogout", [this] { MoveToState(LOGGED_OUT); });
}

void CInterfaceManager::HandleReconnect()
{
    Guarded(L"HandleReconnect", [this] { MoveToState(RECONNECT_USER); });
}

void CInterfaceManager::HandleControlConnectionDown()
{
    Guarded(L"HandleControlConnectionDown", [this] {
        QS_LOG_INFO(logger, L"HandleControlConnectionDown: Control connection down for " << GetName());
    });
}

void CInterfaceManager::HandleToggleState()
{
    Guarded(L"HandleToggleState", [this] {
        const tagManageState before = m_eManageState;
        m_eManageState = Toggle(m_eManageState);
        QS_LOG_INFO(logger, L"HandleToggleState: " << Widen(GetManageStateAsString(before)) << L" to "
                                                   << Widen(GetManageStateAsString(m_eManageState))
                                                   << L" for " << GetName());
        if (IsManage(m_eManageState)) {
            MoveToState(AUTH_SERVER_DISCOVERY);
            return;
        }
        const bool complete = m_spAuthSession->IsAuthComplete();
        SetState(LOGGED_OUT);
        if (complete) {
            if (m_pInterfaceStateListener)
                m_pInterfaceStateListener->InitiateLogout(GetInterfaceName());
            DoLogout(true);
        }
    });
}

void CInterfaceManager::SetSystemPowerState(SystemPowerState state)
{
    m_bSystemSleeping = state == SYSTEM_WILL_SLEEP || state == SYSTEM_WILL_HIBERNATE;
}

void CInterfaceManager::ResetIp()
{
    m_NetworkInterface.m_sIpAddress.clear();
    m_lLastDiscoveryTime = 0;
}

void CInterfaceManager::UpdateIfInfo() {}

CUserAuthInfo CInterfaceManager::GetUserInfoForHealthOnlyAuth()
{
    std::string user = GetHealthOnlyModeUserName();
    if (user.empty())
        user = m_NetworkInterface.m_sMacAddress;
    return CUserAuthInfo(user, std::string(), std::wstring());
}

void CInterfaceManager::DoAuth(const CUserAuthInfo& credentials)
{
    m_lLastDiscoveryTime = 0;
    const bool healthOnly = m_spAuthSession->IsHealthCheckOnly();
    bool isError = false;
    const bool success =
        m_spAuthSession->Authenticate(credentials, GetNetworkInterfaceList(m_pClientInfoCollector), isError);
    if (success) {
        SetState(AUTH_COMPLETE);
        if (!healthOnly && credentials.IsSet() && m_pControllerNotification)
            m_pControllerNotification->SetCachedCredentials(GetInterfaceName(), credentials);
        return;
    }
    if (auth_runtime::IsServiceController()) {
        SetState(MONITOR_AUTH_SERVER);
        return;
    }
    std::string consoleUser;
    std::string processUser;
    if (ConsoleUserIsProcessUser(consoleUser, processUser))
        SetState(isError ? AUTH_SERVER_DISCOVERY : MONITOR_AUTH_SERVER);
    else if (m_eState == WAIT_FOR_CREDENTIALS)
        SetState(AUTH_SERVER_DISCOVERY);
}
