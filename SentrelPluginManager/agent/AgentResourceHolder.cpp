#include "SentrelPluginManager/agent/AgentResourceHolder.h"

#include <algorithm>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/IpAddress.h"
#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace VELMAR_COMMON;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AgentResourceHolder");

const char* const kAuthServers = "AuthServers";
const char* const kAuthServersIPv6 = "AuthServersIPv6";
const char* const kAuthServersHostName = "AuthServersHostName";
const char* const kAuthServersFQDN = "AuthServersFQDN";

std::mutex g_resolverMutex;
std::shared_ptr<IHostResolver> g_resolver;

std::mutex g_httpErrorMutex;
std::map<std::wstring, std::string> g_httpErrorServers;

std::shared_ptr<IHostResolver> Resolver()
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    if (!g_resolver)
        g_resolver = MakeSystemHostResolver();
    return g_resolver;
}

// True for a literal address; otherwise why it is not one.
bool IsLiteral(const std::string& entry, std::string* refusal = nullptr)
{
    try {
        IpAddress address(entry);
        return true;
    } catch (const std::exception& e) {
        if (refusal)
            *refusal = e.what();
        return false;
    }
}

std::wstring Joined(const std::list<std::string>& list)
{
    return Widen(StringUtils::convertListToString(list, true));
}

bool IsBlank(const std::string& value)
{
    return StringUtils::trim(value, " \t\r\n").empty();
}

std::list<std::string> Pieces(const std::string& value)
{
    std::list<std::string> pieces;
    StringUtils::split(&pieces, value, ',', false);
    return pieces;
}

} // namespace

const std::string CAgentResourceHolder::AGENT_CONF_FILE = "agent.conf";
const std::string CAgentResourceHolder::USER_PREFS_PROP_FILENAME = "UserPrefs.properties";
const std::string CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM = "CredentialsCacheEnable";
const std::string CAgentResourceHolder::HEALTH_STATE_INFO_FILENAME = "HealthState.info";

CAgentResourceHolder::CAgentResourceHolder()
    : m_sAgentConfFileName(StringUtils::convertWideStringToString(MacAgentSystemInfo::GetMacAgentConfDir()) +
                           "/" + AGENT_CONF_FILE)
{
}

int CAgentResourceHolder::Init()
{
    bool loaded = false;
    try {
        loaded = LoadAuthServerList();
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Init: LoadAuthServerList threw exception");
        throw std::string("Loading IP list failed");
    }
    if (!loaded) {
        QS_LOG_ERROR(s_log, L"Init: LoadAuthServerList failed");
        throw std::string("Loading IP list failed");
    }
    if (SystemUtils::GetSentrelAgentType() != "SentrelAgentService")
        LoadUserSettings();
    LoadHealthStateFile();
    return 0;
}

bool CAgentResourceHolder::LoadAuthServerList()
{
    Properties props;
    try {
        props.load(m_sAgentConfFileName);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log,
                     L"LoadAuthServerList: Failed to read agent.conf file. Exception - " << Widen(e.what()));
        return false;
    }
    QS_LOG_DEBUG(s_log, L"LoadAuthServerList: Successfully read agent.conf file.");
    for (const auto& entry : props.m_PropertyMap) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        if (key == kAuthServers) {
            LoadAuthServerIPList(key, SERVER_COMMUNICATION_MODE_IP, value);
        } else if (key == kAuthServersIPv6) {
            QS_LOG_DEBUG(s_log, L"LoadAuthServerList: Going to load IPv6 based auth server list");
            LoadAuthServerIPList(key, SERVER_COMMUNICATION_MODE_IP, value);
        } else if (key == kAuthServersHostName || key == kAuthServersFQDN) {
            const bool host = key == kAuthServersHostName;
            const std::wstring what = host ? L"hostname" : L"fqdn";
            if (IsBlank(value)) {
                QS_LOG_ERROR(s_log,
                             L"LoadAuthServerList: No auth servers (" << what << L") in configuration");
                continue;
            }
            QS_LOG_INFO(s_log, L"LoadAuthServerList: Auth Server " << (host ? L"Host Name" : L"FQDN")
                                                                   << L" List - " << Widen(value));
            const std::list<std::string> pieces = Pieces(value);
            if (pieces.empty())
                QS_LOG_ERROR(s_log, L"LoadAuthServerList: No auth servers "
                                        << what << L" in configuration. List is empty");
            SetAuthServerList(pieces,
                              host ? SERVER_COMMUNICATION_MODE_HOSTNAME : SERVER_COMMUNICATION_MODE_FQDN,
                              kAuthServers);
        } else {
            m_AgentProperties[key] = value;
        }
    }
    return true;
}

bool CAgentResourceHolder::LoadAuthServerIPList(const std::string& key, ServerCommunicationModeType mode,
                                                const std::string& value)
{
    if (IsBlank(value)) {
        QS_LOG_ERROR(s_log, L"LoadAuthServerIPList: No auth servers in configuration");
        return false;
    }
    QS_LOG_INFO(s_log, L"LoadAuthServerIPList: Auth Server List - " << Widen(value));
    std::list<std::string> list = Pieces(value);
    if (list.empty()) {
        QS_LOG_ERROR(s_log, L"LoadAuthServerIPList: No auth servers in configuration. List is empty");
        return false;
    }
    if (AuthServerListContainsFQDN(list)) {
        QS_LOG_DEBUG(s_log, L"LoadAuthServerIPList: Auth Server list contains FQDN. Resolving FQDNs");
        try {
            std::list<std::string> resolved;
            ResolveFQDNNamesList(list, true, resolved);
            list = resolved;
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"LoadAuthServerIPList: Failed to resolve FQDNs. Caught Exception - "
                                    << Widen(e.what()));
        }
    }
    if (key == kAuthServers) {
        QS_LOG_DEBUG(s_log, L"LoadAuthServerIPList: Loading IPv4 based list");
        SetAuthServerList(list, mode, kAuthServers);
    } else if (key == kAuthServersIPv6) {
        QS_LOG_DEBUG(s_log, L"LoadAuthServerIPList: Loading IPv6 based list");
        SetAuthServerList(list, mode, kAuthServersIPv6);
    }
    return true;
}

bool CAgentResourceHolder::AuthServerListContainsFQDN(const ServerList& list)
{
    for (const std::string& entry : list)
        if (!IsLiteral(entry))
            return true;
    return false;
}

void CAgentResourceHolder::SetHostResolver(std::shared_ptr<IHostResolver> resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

void CAgentResourceHolder::ResolveFQDNNamesList(const ServerList& entries, bool keep, ServerList& out)
{
    if (entries.empty())
        return;
    if (!AuthServerListContainsFQDN(entries)) {
        out.insert(out.end(), entries.begin(), entries.end());
        return;
    }
    QS_LOG_INFO(s_log, L"ResolveFQDNNamesList: Resolving FQDN Names List - " << Joined(entries));
    for (const std::string& entry : entries) {
        if (entry.empty())
            continue;
        std::string refusal;
        if (IsLiteral(entry, &refusal)) {
            out.push_back(entry);
            continue;
        }
        QS_LOG_DEBUG(s_log, L"ResolveFQDNNamesList: '" << Widen(entry) << L"' is not IP Address. Exception - "
                                                       << Widen(refusal));
        QS_LOG_DEBUG(s_log, L"ResolveFQDNNamesList: Resolving FQDN - '" << Widen(entry) << L"'");
        try {
            ResolveFQDNName(entry, keep, out);
        } catch (const std::exception& e) {
            QS_LOG_DEBUG(s_log, L"ResolveFQDNNamesList: Failed to resolve '"
                                    << Widen(entry) << L"'. Exception - " << Widen(e.what()));
            if (keep)
                out.push_back(entry);
        }
    }
    QS_LOG_INFO(s_log, L"ResolveFQDNNamesList: Resolved IP List - " << Joined(out));
}

void CAgentResourceHolder::ResolveFQDNName(const std::string& name, bool keep, ServerList& out)
{
    std::string refusal;
    if (IsLiteral(name, &refusal)) {
        out.push_back(name);
        return;
    }
    QS_LOG_DEBUG(s_log, L"ResolveFQDNName: '" << Widen(name) << L"' is not IP Address. Exception - "
                                              << Widen(refusal));
    QS_LOG_DEBUG(s_log, L"ResolveFQDNName: Resolving FQDN - '" << Widen(name) << L"'");
    std::list<std::string> collected;
    try {
        for (const std::string& address : Resolver()->Resolve(name))
            if (!address.empty())
                collected.push_back(address);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"ResolveFQDNName: Unable to resolve '" << Widen(name) << L"'. Exception - "
                                                                    << Widen(e.what()));
        if (keep)
            collected.push_back(name);
    }
    QS_LOG_DEBUG(s_log, L"ResolveFQDNName: List of resolved IP Addresses for '" << Widen(name) << L"' - ["
                                                                                << Joined(collected) << L"]");
    out.insert(out.end(), collected.begin(), collected.end());
}

void CAgentResourceHolder::SetAuthServerList(ServerList list, ServerCommunicationModeType mode,
                                             const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
    QS_LOG_INFO(s_log, L"SetAuthServerList: Mode - " << static_cast<int>(mode) << L" AuthServerList size - "
                                                     << list.size() << L". List - [" << Joined(list) << L"]");
    if (mode == SERVER_COMMUNICATION_MODE_HOSTNAME) {
        m_AuthServerListHostName = std::move(list);
    } else if (mode == SERVER_COMMUNICATION_MODE_FQDN) {
        m_AuthServerListFQDN = std::move(list);
    } else if (key == kAuthServers) {
        QS_LOG_INFO(s_log, L"SetAuthServerList: Updating the AuthServerList with " << Joined(list));
        m_AuthServerList = std::move(list);
    } else if (key == kAuthServersIPv6) {
        QS_LOG_INFO(s_log, L"SetAuthServerList: Updating the AuthServerListIPv6 with " << Joined(list));
        m_AuthServerListIPv6 = std::move(list);
    }
}

void CAgentResourceHolder::SetInterfaceAuthServerList(const CClientNetworkInterface& nwIf, ServerList list,
                                                      ServerCommunicationModeType mode,
                                                      const std::string& key)
{
    const std::wstring& name = nwIf.m_wsIfName;
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(m_MutexInterfaceAuthServerMap);
    QS_LOG_INFO(s_log, L"SetInterfaceAuthServerList: Updating Auth Server List for '"
                           << name << L"' and Server Comm Mode - "
                           << Widen(SystemUtils::GetServerCommunicationModeAsString(mode)) << L": ["
                           << Joined(list) << L"]");
    if (mode == SERVER_COMMUNICATION_MODE_FQDN) {
        m_InterfaceAuthServerFQDNMap[name] = std::move(list);
    } else if (mode == SERVER_COMMUNICATION_MODE_HOSTNAME) {
        m_InterfaceAuthServerHostNameMap[name] = std::move(list);
    } else if (key == kAuthServers) {
        QS_LOG_INFO(s_log, L"SetInterfaceAuthServerList: IPv4 Interface AuthServer List - " << Joined(list));
        m_InterfaceAuthServerMap[name] = std::move(list);
    } else if (key == kAuthServersIPv6) {
        QS_LOG_INFO(s_log, L"SetInterfaceAuthServerList: IPv6 Interface AuthServer List - " << Joined(list));
        m_InterfaceAuthServerIPv6Map[name] = std::move(list);
    }
}

CAgentResourceHolder::ServerList*
CAgentResourceHolder::InterfaceCopy(const std::wstring& name, ServerCommunicationModeType mode,
                                    IPVersion version, bool isIPv6, const ServerList** global, bool* created)
{
    if (created)
        *created = false;
    InterfaceServerListMap* map = nullptr;
    if (mode == SERVER_COMMUNICATION_MODE_FQDN) {
        map = &m_InterfaceAuthServerFQDNMap;
        *global = &m_AuthServerListFQDN;
    } else if (mode == SERVER_COMMUNICATION_MODE_HOSTNAME) {
        map = &m_InterfaceAuthServerHostNameMap;
        *global = &m_AuthServerListHostName;
    } else if (version == IP_VERSION_IPV4_ONLY ||
               (version >= IP_VERSION_DUAL_PREFER_IPV4 && version <= IP_VERSION_DUAL_BOTH && !isIPv6)) {
        map = &m_InterfaceAuthServerMap;
        *global = &m_AuthServerList;
    } else if (version == IP_VERSION_IPV6_ONLY ||
               (version >= IP_VERSION_DUAL_PREFER_IPV4 && version <= IP_VERSION_DUAL_BOTH)) {
        map = &m_InterfaceAuthServerIPv6Map;
        *global = &m_AuthServerListIPv6;
    } else {
        return nullptr;
    }
    auto it = map->find(name);
    if (it != map->end())
        return &it->second;
    std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
    if (created)
        *created = true;
    return &((*map)[name] = **global);
}

void CAgentResourceHolder::GetAuthServerList(const CClientNetworkInterface& nwIf, ServerList& out,
                                             ServerCommunicationModeType mode, IPVersion ipVersion)
{
    std::lock_guard<std::mutex> ifLock(m_MutexInterfaceAuthServerMap);
    const IPVersion version = ipVersion == IP_VERSION_UNKNOWN ? SystemUtils::GetIpVersion() : ipVersion;
    const std::wstring& name = nwIf.m_wsIfName;
    ServerList work;
    if (!name.empty()) {
        const ServerList* global = nullptr;
        if (const ServerList* copy = InterfaceCopy(name, mode, version, nwIf.m_bIsIPv6, &global))
            work = *copy;
    }
    if (work.empty()) {
        std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
        const auto both = [&work](const ServerList& first, const ServerList& second) {
            work = first;
            work.insert(work.end(), second.begin(), second.end());
        };
        if (mode == SERVER_COMMUNICATION_MODE_FQDN) {
            work = m_AuthServerListFQDN;
        } else if (mode == SERVER_COMMUNICATION_MODE_HOSTNAME) {
            work = m_AuthServerListHostName;
        } else if (version == IP_VERSION_IPV4_ONLY) {
            work = m_AuthServerList;
        } else if (version == IP_VERSION_IPV6_ONLY) {
            work = m_AuthServerListIPv6;
        } else if ((version == IP_VERSION_DUAL_PREFER_IPV4 || version == IP_VERSION_DUAL_PREFER_IPV6) &&
                   !name.empty()) {
            work = nwIf.m_bIsIPv6 ? m_AuthServerListIPv6 : m_AuthServerList;
        } else if (version == IP_VERSION_DUAL_PREFER_IPV4) {
            both(m_AuthServerList, m_AuthServerListIPv6);
        } else if (version == IP_VERSION_DUAL_PREFER_IPV6) {
            both(m_AuthServerListIPv6, m_AuthServerList);
        } else if (version == IP_VERSION_DUAL_BOTH) {
            QS_LOG_DEBUG(s_log,
                         L"GetAuthServerList: When Temp is empty, " << (nwIf.m_bIsIPv6 ? L"IPv6" : L"IPv4"));
            work = nwIf.m_bIsIPv6 ? m_AuthServerListIPv6 : m_AuthServerList;
        }
    }
    if (mode == SERVER_COMMUNICATION_MODE_HOSTNAME || mode == SERVER_COMMUNICATION_MODE_FQDN) {
        out = work;
    } else {
        QS_LOG_DEBUG(s_log, L"GetAuthServerList: Resolving FQDN names.");
        ResolveFQDNNamesList(work, true, out);
    }
    QS_LOG_INFO(s_log,
                L"GetAuthServerList: Auth Server List for '" << name << L"' - [" << Joined(out) << L"]");
}

void CAgentResourceHolder::GetNwIfBasedAuthServerIPList(const std::wstring& ifName, bool isIPv6,
                                                        ServerList& out)
{
    if (ifName.empty())
        throw BaseException("Newtork Interface name is empty");
    const IPVersion version = SystemUtils::GetIpVersion();
    std::lock_guard<std::mutex> ifLock(m_MutexInterfaceAuthServerMap);
    const ServerList* global = nullptr;
    bool created = false;
    ServerList* copy =
        InterfaceCopy(ifName, SERVER_COMMUNICATION_MODE_IP, version, isIPv6, &global, &created);
    if (!copy)
        return;
    if (version != IP_VERSION_DUAL_BOTH || !isIPv6) {
        out = *copy;
        return;
    }
    out.insert(out.end(), copy->begin(), copy->end());
    if (created)
        *copy = out;
}

void CAgentResourceHolder::GetAuthServerIPList(ServerList& out)
{
    const IPVersion version = SystemUtils::GetIpVersion();
    std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
    const ServerList& v4 = m_AuthServerList;
    const ServerList& v6 = m_AuthServerListIPv6;
    const auto preferred = [&out](const ServerList& first, const ServerList& second) {
        if (!first.empty())
            out = first;
        out.insert(out.end(), second.begin(), second.end());
    };
    switch (version) {
    case IP_VERSION_IPV4_ONLY:
        out = v4.empty() ? v6 : v4;
        break;
    case IP_VERSION_IPV6_ONLY:
        out = v6.empty() ? v4 : v6;
        break;
    case IP_VERSION_DUAL_PREFER_IPV4:
        preferred(v4, v6);
        break;
    case IP_VERSION_DUAL_PREFER_IPV6:
        preferred(v6, v4);
        break;
    case IP_VERSION_DUAL_BOTH:
        out = v4;
        out.insert(out.end(), v6.begin(), v6.end());
        break;
    default:
        break;
    }
}

void CAgentResourceHolder::SetHttpErrorAuthServer(const std::wstring& ifName, const std::string& server)
{
    if (ifName.empty() || server.empty())
        return;
    QS_LOG_DEBUG(s_log, L"SetHttpErrorAuthServer: " << ifName << L": Adding auth server in http error map - "
                                                    << Widen(server));
    std::lock_guard<std::mutex> lock(g_httpErrorMutex);
    g_httpErrorServers[ifName] = server;
}

bool CAgentResourceHolder::RemoveHttpErrorAuthServerFromList(const std::wstring& ifName, ServerList& list)
{
    if (ifName.empty())
        return false;
    std::lock_guard<std::mutex> lock(g_httpErrorMutex);
    const auto it = g_httpErrorServers.find(ifName);
    if (it == g_httpErrorServers.end() || it->second.empty())
        return false;
    const std::string server = it->second;
    QS_LOG_DEBUG(s_log, L"RemoveHttpErrorAuthServerFromList: Found auth server with http error for "
                            << ifName << L" in map - " << Widen(server));
    bool removed = false;
    for (auto entry = std::find(list.begin(), list.end(), server); entry != list.end() && list.size() >= 2;
         entry = std::find(list.begin(), list.end(), server)) {
        list.erase(entry);
        removed = true;
    }
    if (!removed)
        return false;
    QS_LOG_DEBUG(s_log, L"RemoveHttpErrorAuthServerFromList: Removing auth server "
                            << Widen(server) << L" with http error for " << ifName << L" from map.");
    g_httpErrorServers.erase(it);
    return true;
}
