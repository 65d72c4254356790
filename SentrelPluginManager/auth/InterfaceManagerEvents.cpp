// The interface manager's server events and server selection, in their plain
// forms: selection takes the first reported server that sends settings.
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

void CInterfaceManager::HandleAuthServers(const std::list<std::string>& servers,
                                          VELMAR_COMMON::ServerCommunicationModeType mode)
{
    Guarded(L"HandleAuthServers", [this, &servers, mode] {
        m_lstAuthServers = servers;
        m_eServerCommunicationMode = mode;
        if (m_eState == AUTH_SERVER_DISCOVERY)
            DoAuthServerDiscovery(CUserAuthInfo::EmptyAuthInfo);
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

void CInterfaceManager::HandleControlConnectionDown()
{
    Guarded(L"HandleControlConnectionDown", [this] {
        QS_LOG_INFO(logger, L"HandleControlConnectionDown: Control connection down for " << GetName());
    });
}

void CInterfaceManager::UpdateAuthChannel(IpAddress address, const std::wstring& ifName)
{
    if (!m_spAuthChannel)
        return;
    m_spAuthChannel->SetLocalAddr(address);
    m_spAuthChannel->SetInterfaceName(ifName);
}

std::list<CNetworkInterfaceInfo>
CInterfaceManager::GetNetworkInterfaceList(IClientInfoCollector* /*collector*/)
{
    return {CNetworkInterfaceInfo(m_NetworkInterface.m_sIpAddress, m_NetworkInterface.m_sMacAddress)};
}

CInterfaceStateSPtr CInterfaceManager::PickAuthServer(bool& domainChanged, bool& modeChanged,
                                                      bool& ipVersionChanged)
{
    domainChanged = modeChanged = ipVersionChanged = false;
    if (!m_spAuthChannel)
        return CInterfaceStateSPtr();
    for (const std::string& server : m_lstAuthServers) {
        URL url("https", server, "/agent", -1);
        CAgentSettingsSPtr settings = m_spAuthChannel->Init(url, m_NetworkInterface.m_eIfType, false);
        if (settings)
            return std::make_shared<CInterfaceState>(server, url, settings);
        QS_LOG_WARN(logger,
                    L"PickAuthServer: No agent settings from " << Widen(server) << L" for " << GetName());
    }
    return CInterfaceStateSPtr();
}

void CInterfaceManager::DoAuthServerDiscovery(const CUserAuthInfo& credentials)
{
    bool domainChanged = false;
    bool modeChanged = false;
    bool ipVersionChanged = false;
    CInterfaceStateSPtr state = PickAuthServer(domainChanged, modeChanged, ipVersionChanged);
    if (domainChanged || modeChanged || ipVersionChanged) {
        MoveToState(AUTH_SERVER_DISCOVERY);
        return;
    }
    if (!state) {
        QS_LOG_INFO(logger, L"DoAuthServerDiscovery: No auth server available for " << GetName());
        if (m_pInterfaceStateListener)
            m_pInterfaceStateListener->AuthServerAvailable(GetInterfaceName(), std::string());
        return;
    }
    m_spAuthSession->SetInterfaceState(state);
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->AuthServerAvailable(GetInterfaceName(), state->GetAuthServer());
    const auto& allowed = GetServices().typeAllowed;
    const bool managed = state->IsManaged() && (!allowed || allowed(m_NetworkInterface.m_eIfType));
    if (m_eManageState == UNKNOWN_STATE)
        m_eManageState = managed ? MANAGE : UNMANAGE;
    if (m_eManageState == OVERRIDE_MANAGE || !managed) {
        if (m_pInterfaceStateListener)
            m_pInterfaceStateListener->SetManagedState(GetInterfaceName(), false);
        return;
    }
    if (m_pInterfaceStateListener)
        m_pInterfaceStateListener->SetManagedState(GetInterfaceName(), true);
    if (!credentials.GetUsername().empty()) {
        DoAuth(credentials);
        return;
    }
    SetState(WAIT_FOR_CREDENTIALS);
    DoWaitForAuthCredentials();
}
