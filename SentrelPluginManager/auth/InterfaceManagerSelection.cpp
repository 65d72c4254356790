// The interface manager's road from an interface that needs a policy server
// to its chosen server: starting a discovery (with the IP-version gates),
// receiving its report, the server walk with the configuration checks
// (addressing mode, domain and its node lists, IP version), and acting on
// the choice.
#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/InterfaceHelper.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryControl.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using namespace VELMAR_COMMON;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.InterfaceManager");

enum : int32_t {
    TEXT_DISCONNECTED_INTERFACES = 663,
    TEXT_INTERFACE_MANAGED = 673,
    TEXT_INTERFACE_UNMANAGED = 674,
    TEXT_SERVER_NOT_REACHABLE = 675,
    TEXT_SERVER_REACHABLE = 676,
    TEXT_IPV4_INTERFACE_NOT_FOUND = 981,
    TEXT_IPV6_INTERFACE_NOT_FOUND = 982,
};

std::wstring Text(int32_t id, const std::wstring& first)
{
    return CTextStore::GetFormattedTextFromResource(static_cast<TextId>(id), first.c_str());
}

std::wstring Text(int32_t id, const std::wstring& first, const std::wstring& second)
{
    return CTextStore::GetFormattedTextFromResource(static_cast<TextId>(id), first.c_str(), second.c_str());
}

std::wstring Joined(const std::list<std::string>& list)
{
    return Widen(StringUtils::convertListToString(list, true));
}

std::wstring ModeName(ServerCommunicationModeType mode)
{
    return Widen(SystemUtils::GetServerCommunicationModeAsString(mode));
}

bool NamesHosts(ServerCommunicationModeType mode)
{
    return mode == SERVER_COMMUNICATION_MODE_HOSTNAME || mode == SERVER_COMMUNICATION_MODE_FQDN;
}

// The discovery control: the one the services name, otherwise the factory's
// discovery component. Throws the text "Failed to query active auth servers".
IAuthServerQueryControl* DiscoveryControl(const CInterfaceManager::Services& services)
{
    if (services.discovery)
        return services.discovery;
    CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
    if (!factory) {
        QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: Failed to get Agent Component Factory Object");
        throw "Failed to query active auth servers";
    }
    auto* control = dynamic_cast<IAuthServerQueryControl*>(factory->GetAuthServerQueryComponent());
    if (!control) {
        QS_LOG_ERROR(s_log, L"QueryActiveAuthServers: Failed to get Auth Server Query Component Object");
        throw "Failed to query active auth servers";
    }
    return control;
}

} // namespace

bool CInterfaceManager::IsTypeAllowed(tagInterfaceType type) const
{
    const auto& allowed = GetServices().typeAllowed;
    return allowed ? allowed(type) : CInterfaceHelper::IsInterfaceTypeAllowed(type);
}

void CInterfaceManager::QueryActiveAuthServers()
{
    if (!auth_runtime::IsServiceController()) {
        std::string consoleUser;
        std::string processUser;
        if (!ConsoleUserIsProcessUser(consoleUser, processUser)) {
            if (consoleUser.empty())
                QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: No active logged on user found. Not querying "
                                    L"auth server for "
                                        << Widen(processUser) << L".");
            else
                QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: Another user ("
                                        << Widen(consoleUser) << L") is currently Active. Not querying auth "
                                        << L"server for " << Widen(processUser) << L".");
            return;
        }
    }
    const IPVersion ipVersion = SystemUtils::GetIpVersion();
    const bool localIPv4 = GetLocalIp().IsIPv4();
    const auto onlyInterface = [this](IPVersion version, const wchar_t* family, int32_t textId) {
        if (IsThereAnyIFofConfiguredType(version))
            return;
        QS_LOG_DEBUG(s_log,
                     L"QueryActiveAuthServers: There is the only active interface, hence updating the UI");
        if (m_pInterfaceStateListener)
            m_pInterfaceStateListener->UpdateStatus(
                tagStatusUpdateInfo(family, CTextStore::GetTextFromResource(static_cast<TextId>(textId)), 0,
                                    TEXT_DISCONNECTED_INTERFACES));
    };
    switch (ipVersion) {
    case IP_VERSION_UNKNOWN:
    case IP_VERSION_IPV4_ONLY:
        if (!localIPv4) {
            QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: IPv6 is not enabled. Not querying auth server for "
                                    << GetInterfaceName() << L".");
            onlyInterface(IP_VERSION_IPV4_ONLY, L"IPv4", TEXT_IPV4_INTERFACE_NOT_FOUND);
            return;
        }
        break;
    case IP_VERSION_IPV6_ONLY:
        if (localIPv4) {
            QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: IPv4 is not enabled. Not querying auth server for "
                                    << GetInterfaceName() << L".");
            onlyInterface(IP_VERSION_IPV6_ONLY, L"IPv6", TEXT_IPV6_INTERFACE_NOT_FOUND);
            return;
        }
        break;
    case IP_VERSION_DUAL_PREFER_IPV4:
        if (!localIPv4 && CheckIfPrefNwIfRunning(ipVersion)) {
            QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: Preferred interface IPv4 has started auth "
                                L"discovery, so returning.");
            return;
        }
        break;
    case IP_VERSION_DUAL_PREFER_IPV6:
        if (localIPv4 && CheckIfPrefNwIfRunning(ipVersion)) {
            QS_LOG_DEBUG(s_log, L"QueryActiveAuthServers: Preferred interface IPv6 has started auth "
                                L"discovery, so returning.");
            return;
        }
        break;
    default:
        break;
    }
    IAuthServerQueryControl* discovery = DiscoveryControl(GetServices());
    m_lLastDiscoveryTime = auth_runtime::SteadySecs();
    discovery->StartAuthServerQuery(m_NetworkInterface, SystemUtils::GetServerCommunicationMode(), ipVersion);
}

void CInterfaceManager::HandleAuthServers(const std::list<std::string>& servers,
                                          ServerCommunicationModeType mode)
{
    Guarded(L"HandleAuthServers", [this, &servers, mode] {
        QS_LOG_INFO(s_log, L"HandleAuthServers: New Auth Server List: " << Joined(servers));
        const IPVersion ipVersion = SystemUtils::GetIpVersion();
        if (ipVersion == IP_VERSION_DUAL_PREFER_IPV4 || ipVersion == IP_VERSION_DUAL_PREFER_IPV6)
            SetHasAuthServers(!servers.empty());
        m_lstAuthServers = servers;
        m_eServerCommunicationMode = mode;
        if (m_eState == AUTH_SERVER_DISCOVERY)
            DoAuthServerDiscovery(CUserAuthInfo::EmptyAuthInfo);
    });
}

void CInterfaceManager::DoAuthServerDiscovery(const CUserAuthInfo& credentials)
{
    m_lLastDiscoveryTime = auth_runtime::SteadySecs();
    bool domainChanged = false;
    bool modeChanged = false;
    bool ipVersionChanged = false;
    CInterfaceStateSPtr state = PickAuthServer(domainChanged, modeChanged, ipVersionChanged);
    if (m_eManageState == OVERRIDE_MANAGE) {
        QS_LOG_INFO(s_log, L"DoAuthServerDiscovery: Not managed " << GetName());
        return;
    }
    const wchar_t* changed = domainChanged      ? L" - Domain has changed."
                             : modeChanged      ? L" - Server Communication Mode has changed."
                             : ipVersionChanged ? L" - IPVersion has changed."
                                                : nullptr;
    if (changed) {
        QS_LOG_INFO(s_log, L"DoAuthServerDiscovery: "
                               << GetName() << changed
                               << L" Moving client to AUTH_SERVER_DISCOVERY to select server from new list.");
        MoveToState(AUTH_SERVER_DISCOVERY);
        return;
    }
    IInterfaceStateListener* listener = m_pInterfaceStateListener;
    if (!listener) {
        // Nobody to show the outcome to: the choice is only logged.
        QS_LOG_WARN(s_log, L"DoAuthServerDiscovery: No listener for "
                               << GetName() << L"; auth server="
                               << Widen(state ? state->GetAuthServer() : ""));
        if (state && state->IsManaged() && m_spAuthSession)
            m_spAuthSession->SetInterfaceState(state);
        return;
    }
    const std::wstring ifName = GetInterfaceName();
    const std::wstring typeText = GetInterfaceType();
    if (state && !state->GetAuthServer().empty()) {
        std::string server = state->GetAuthServer();
        CAgentSettingsSPtr settings = state->GetSettings();
        if (settings) {
            const std::string upgradeAction = settings->GetUpgradeAction();
            const std::string agentVersion = settings->GetAgentVersion();
            server = Ipv6Helper::CheckAddSqBracketsIfIPv6(server, nullptr);
            const std::string installer =
                "https://" + server + "/agent/installer/mac/QuillgateSentrelInstaller";
            QS_LOG_DEBUG(s_log, L"DoAuthServerDiscovery: Agent Version on Server - "
                                    << Widen(agentVersion) << L" Upgrade Action - " << Widen(upgradeAction));
            listener->AgentUpgradeInfo(ifName, agentVersion, upgradeAction, installer);
        }
        if (m_spAuthSession)
            m_spAuthSession->SetInterfaceState(state);
        if (!state->IsManaged()) {
            m_eManageState = UNMANAGE;
            listener->SetManagedState(ifName, false);
            listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_WARN,
                                           Text(TEXT_INTERFACE_UNMANAGED, ifName, typeText));
            return;
        }
        if (m_eManageState == UNKNOWN_STATE)
            m_eManageState = MANAGE;
        listener->SetManagedState(ifName, true);
        listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_INFO, Text(TEXT_INTERFACE_MANAGED, ifName, typeText));
        if (settings) {
            tagAgentSettings ui;
            ui.m_bIsHealthOnly = settings->IsHealthOnly();
            ui.m_SentrelMode = GetModeAsEnum(settings->GetMode());
            ui.m_eAuthType = settings->GetAuthType();
            ui.m_sCertFilter = settings->GetCertFilter();
            ui.m_VPNMode = GetModeAsEnum(settings->GetVPNMode());
            ui.m_sUsernameLabel = settings->GetUsernameLabel();
            ui.m_sPasswordLabel = settings->GetPasswordLabel();
            ui.m_iCacheCredentialsForDays = settings->GetCacheCredentialsForDays();
            ui.m_iApplicationMode = settings->GetApplicationMode();
            ui.m_bUseWindowsCredentials = settings->GetUseWindowsCredentials();
            ui.m_sSupportEmailAddress = settings->GetSupportEmailAddress();
            ui.m_iAgentRunAsMode = settings->GetRunSentrelAsMode();
            listener->UpdateAgentSettings(ifName, ui);
        }
        listener->AuthServerAvailable(ifName, server);
        listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_INFO,
                                       Text(TEXT_SERVER_REACHABLE, ifName, Widen(server)));
        if (m_bNotifyReadyForAuth && !m_bIsClosing) {
            listener->ReadyForAuth(ifName);
            m_bNotifyReadyForAuth = false;
        }
        if (settings && m_pControllerNotification)
            m_pControllerNotification->SetCachedCredentialsValidity(settings->GetCacheCredentialsForDays());
        QS_LOG_INFO(s_log,
                    L"DoAuthServerDiscovery: Using auth server= " << Widen(server) << L" for " << GetName());
        if (credentials.GetUsername().empty()) {
            SetState(WAIT_FOR_CREDENTIALS);
            DoWaitForAuthCredentials();
        } else {
            DoAuth(credentials);
        }
        return;
    }
    QS_LOG_INFO(s_log, L"DoAuthServerDiscovery: No auth server for this interface " << GetName());
    listener->AuthServerAvailable(ifName, std::string());
    if (!IsTypeAllowed(m_NetworkInterface.m_eIfType)) {
        QS_LOG_INFO(s_log, L"DoAuthServerDiscovery: Interface Type not allowed - " << GetName() << L" Type - "
                                                                                   << typeText);
        m_eManageState = UNMANAGE;
        listener->SetManagedState(ifName, false);
        listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_WARN, Text(TEXT_INTERFACE_UNMANAGED, ifName, typeText));
    } else if (!m_bSystemSleeping) {
        listener->DiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, Text(TEXT_SERVER_NOT_REACHABLE, ifName));
    }
}

CInterfaceStateSPtr CInterfaceManager::PickAuthServer(bool& domainChanged, bool& modeChanged,
                                                      bool& ipVersionChanged)
{
    QS_LOG_INFO(s_log, L"PickAuthServer: " << GetName() << L" Managed state: "
                                           << Widen(GetManageStateAsString(m_eManageState))
                                           << L" Auth Server List: " << Joined(m_lstAuthServers));
    const ServerCommunicationModeType confMode = SystemUtils::GetServerCommunicationMode();
    const IPVersion confIpVersion = SystemUtils::GetIpVersion();
    if (m_lstAuthServers.empty()) {
        QS_LOG_DEBUG(s_log, L"PickAuthServer: No auth servers active for " << GetName());
        return CInterfaceStateSPtr();
    }
    CInterfaceStateSPtr state = CInterfaceHelper::PickAuthServer(
        m_NetworkInterface, m_spAuthChannel, m_lstAuthServers, m_eManageState == OVERRIDE_UNMANAGE,
        m_pInterfaceStateListener, m_eState == LOGGED_OUT);
    CAgentSettingsSPtr settings = state ? state->GetSettings() : CAgentSettingsSPtr();
    if (settings) {
        std::string server = state->GetAuthServer();
        const std::string domain = settings->GetDomain();
        const ServerCommunicationModeType serverMode = settings->GetServerCommunicationMode();
        // An unverified server's mode never reaches agent.conf, so it cannot
        // send the interface back to discovery either.
        CAgentAppHttpClient* app = m_spAuthChannel ? m_spAuthChannel->GetAgentAppClient() : nullptr;
        const bool verified = app == nullptr || app->GetLastFetchVerified();
        if (serverMode != confMode && verified) {
            QS_LOG_DEBUG(s_log, L"PickAuthServer: " << GetName() << L" - Auth Server " << Widen(server)
                                                    << L". Server Communication Mode has changed from "
                                                    << ModeName(confMode) << L" to " << ModeName(serverMode)
                                                    << L". Will try and pick another auth server.");
            modeChanged = true;
            return CInterfaceStateSPtr();
        }
        const bool changed = !domain.empty() && m_sCurrentDomain != domain;
        if (changed) {
            QS_LOG_INFO(s_log, L"PickAuthServer: First init or client has moved domains. Old="
                                   << Widen(m_sCurrentDomain) << L" New=" << Widen(domain));
            m_sCurrentDomain = domain;
            if (!NamesHosts(confMode)) {
                std::list<std::string> addresses;
                CAgentResourceHolder::ResolveFQDNName(server, false, addresses);
                if (addresses.empty()) {
                    QS_LOG_DEBUG(s_log, L"PickAuthServer: Failed to resolve selected Node "
                                            << Widen(server) << L" for domain " << Widen(domain)
                                            << L". Try and pick another one from updated list");
                    domainChanged = true;
                } else {
                    server = addresses.front();
                }
            }
            if (!domainChanged) {
                std::list<std::string> overrideList;
                if (!GetResolvedOverrideIPListForDomain(state, domain, confMode, overrideList)) {
                    QS_LOG_DEBUG(s_log, L"PickAuthServer: Override IP List for domain - "
                                            << Widen(domain) << L" is empty. Will select node from domain");
                    if (NodeIsInDomain(state, domain)) {
                        QS_LOG_DEBUG(s_log, L"PickAuthServer: Node "
                                                << Widen(server) << L" is part of domain " << Widen(domain)
                                                << L". Will proceed with auth to this node");
                    } else {
                        QS_LOG_DEBUG(s_log, L"PickAuthServer: Node "
                                                << Widen(server) << L" is not part of domain "
                                                << Widen(domain)
                                                << L". Try and pick another one from updated list");
                        domainChanged = true;
                    }
                } else {
                    QS_LOG_DEBUG(s_log, L"PickAuthServer: Override IP List for domain - "
                                            << Widen(domain) << L" - " << Joined(overrideList));
                    if (!StringUtils::findValueInList(overrideList, server)) {
                        QS_LOG_DEBUG(s_log,
                                     L"PickAuthServer: Node "
                                         << Widen(server) << L" is NOT part of Override IP List for domain "
                                         << Widen(domain) << L". Try and pick another one from updated list");
                        domainChanged = true;
                    } else if (overrideList.front().empty() || overrideList.front() != server) {
                        QS_LOG_DEBUG(s_log, L"PickAuthServer: Node "
                                                << Widen(server)
                                                << L" is part of Override IP List for domain '"
                                                << Widen(domain)
                                                << L"' but is not the first server in list. Try and pick "
                                                   L"another one from updated list");
                        domainChanged = true;
                    } else {
                        QS_LOG_DEBUG(s_log, L"PickAuthServer: Node "
                                                << Widen(server)
                                                << L" found in resolved Override IP List for " << L"domain '"
                                                << Widen(domain)
                                                << L"'. Will proceed with auth to this node");
                    }
                }
            }
            if (domainChanged) {
                QS_LOG_DEBUG(s_log, L"PickAuthServer: Domain changed is set to true. Node "
                                        << Widen(server) << L" is not selected for domain " << Widen(domain)
                                        << L". Will try and pick another one");
                return CInterfaceStateSPtr();
            }
        }
        if (settings->GetIPVersionSentrel() != confIpVersion) {
            QS_LOG_DEBUG(s_log, L"PickAuthServer: IPVersion changed is set to true. Previous IPVersion is "
                                    << static_cast<int>(confIpVersion) << L" and new IPVersion is "
                                    << static_cast<int>(settings->GetIPVersionSentrel())
                                    << L". Will start the auth discovery again.");
            ipVersionChanged = true;
            return CInterfaceStateSPtr();
        }
    }
    if (state)
        QS_LOG_DEBUG(s_log, L"PickAuthServer: Current domain=" << Widen(m_sCurrentDomain) << L" Auth server="
                                                               << Widen(state->GetAuthServer()));
    if (m_pClientInfoCollector && !m_bIsClosing)
        m_pClientInfoCollector->SetAuthServerReachable(
            GetInterfaceName(), m_NetworkInterface.GetIfTypeAsString(), state != nullptr);
    return state;
}

bool CInterfaceManager::GetResolvedOverrideIPListForDomain(const CInterfaceStateSPtr& state,
                                                           const std::string& domain,
                                                           ServerCommunicationModeType mode,
                                                           std::list<std::string>& overrideList)
{
    CAgentSettingsSPtr settings = state ? state->GetSettings() : CAgentSettingsSPtr();
    if (settings) {
        const CAgentSettings::NodesMap nodes = settings->GetDomainNodesMap();
        const auto entry = nodes.find(domain);
        if (entry != nodes.end() && !entry->second.empty()) {
            if (NamesHosts(mode)) {
                overrideList = entry->second;
            } else {
                overrideList.clear();
                CAgentResourceHolder::ResolveFQDNNamesList(entry->second, false, overrideList);
            }
        }
    }
    return !overrideList.empty();
}

bool CInterfaceManager::NodeIsInDomain(const CInterfaceStateSPtr& state, const std::string& domain)
{
    CAgentSettingsSPtr settings = state ? state->GetSettings() : CAgentSettingsSPtr();
    if (!settings)
        return false;
    const std::string server = Ipv6Helper::CheckAddSqBracketsIfIPv6(state->GetAuthServer(), nullptr);
    const CAgentSettings::NodesMap nodes = settings->GetNodesMap();
    const auto entry = nodes.find(domain);
    return entry != nodes.end() && StringUtils::findValueInList(entry->second, server);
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
    std::list<CNetworkInterfaceInfo> list{
        CNetworkInterfaceInfo(m_NetworkInterface.m_sIpAddress, m_NetworkInterface.m_sMacAddress)};
    QS_LOG_INFO(s_log, L"GetNetworkInterfaceList: Network interfaces list size for " << GetName() << L" : "
                                                                                     << list.size());
    return list;
}
