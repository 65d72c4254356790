#include "SentrelPluginManager/client/http/AgentAppHttpClient.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentParamsReader.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "common/SystemUtils/Properties.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::CHttpResponseSPtr;
using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Ipv6Helper;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::ServerCertValidationAction;
using VELMAR_COMMON::ServerCommunicationModeType;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AgentAppHttpClient");

const char* const kBlanks = " \t\r\n";
const std::string kRunAsKey = "RunSentrelAs";
const std::string kCommunicationModeKey = "ServerCommunicationMode";
const std::string kCertValidationKey = "ServerCertificateValidation";
const std::string kLoadBalanceKey = "EnableClientLoadBalance";

std::mutex g_processMutex;
CAgentAppHttpClient::RandomSource g_randomSource;

std::wstring Join(const std::list<std::string>& items, const char* separator = ", ")
{
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty())
            out += separator;
        out += item;
    }
    return Widen(out);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strength of a validation action; a missing one counts as none.
int Strength(ServerCertValidationAction action)
{
    switch (action) {
    case VELMAR_COMMON::SERVER_CERT_VALIDATION_SKIP:
        return 1;
    case VELMAR_COMMON::SERVER_CERT_VALIDATION_WARN_AND_PROCEED:
        return 2;
    case VELMAR_COMMON::SERVER_CERT_VALIDATION_REQUIRED:
        return 3;
    default:
        return 0;
    }
}

} // namespace

const std::string CAgentAppHttpClient::AGENT_WEBAPP_URL_PREFIX = "/agent";
const std::string CAgentAppHttpClient::SETTINGS_GET_URL = "/settings";

const std::list<std::string>& CAgentAppHttpClient::GlobalSettingKeys()
{
    static const std::list<std::string> keys = {
        "WiredAllowedSubnets",   "WirelessAllowedSubnets", kLoadBalanceKey,   "InstallVPNComponent",
        "UseWindowsCredentials", "SupportEmailAddress",    kRunAsKey,         kCommunicationModeKey,
        "VPNDeviceNamesMacOS",   kCertValidationKey,       "IPVersionSentrel"};
    return keys;
}

void CAgentAppHttpClient::SetRandomSource(RandomSource source)
{
    std::lock_guard<std::mutex> lock(g_processMutex);
    g_randomSource = std::move(source);
}

CAgentAppHttpClient::CAgentAppHttpClient()
{
    m_AuthServerAgentConn = std::make_unique<CAuthServerHttpConnClient>("", AGENT_WEBAPP_URL_PREFIX,
                                                                        SECURE_CONNECTION, IpAddress());
}

CAgentAppHttpClient::CAgentAppHttpClient(const URL& url, IpAddress localAddress,
                                         const CClientNetworkInterface& nwIf)
    : m_sInterfaceName(nwIf.m_wsIfName), m_Interface(nwIf)
{
    m_AuthServerAgentConn = std::make_unique<CAuthServerHttpConnClient>(url.m_sHost, AGENT_WEBAPP_URL_PREFIX,
                                                                        SECURE_CONNECTION, localAddress);
}

CAgentAppHttpClient::~CAgentAppHttpClient()
{
    m_AuthServerAgentConn.reset();
}

std::string CAgentAppHttpClient::GetHost() const
{
    return m_AuthServerAgentConn ? m_AuthServerAgentConn->GetHost() : std::string();
}

void CAgentAppHttpClient::SetHost(const std::string& host)
{
    if (m_AuthServerAgentConn)
        m_AuthServerAgentConn->SetHost(host);
}

void CAgentAppHttpClient::SetLocalAddress(IpAddress address)
{
    if (m_AuthServerAgentConn)
        m_AuthServerAgentConn->SetLocalAddress(address);
}

void CAgentAppHttpClient::CancelRequest()
{
    if (m_AuthServerAgentConn)
        m_AuthServerAgentConn->CancelRequest();
}

CJsonWrapperSPtr CAgentAppHttpClient::FetchAgentSettings()
{
    const std::wstring& ifName = m_sInterfaceName;
    if (!m_AuthServerAgentConn) {
        QS_LOG_ERROR(s_log, L"FetchAgentSettings: '" << ifName << L"' - Auth Server Agent Conn is null");
        throw AgentException("Auth Server Agent Conn not initialized");
    }
    const std::string server = m_AuthServerAgentConn->GetHost();
    bool verify = false;
    std::string pin;
    const bool proceed =
        CAgentResourceHolder::GetServerCertValidationAndProceedFlag(ifName, server, verify, &pin);
    QS_LOG_DEBUG(s_log, L"FetchAgentSettings: '" << ifName << L"': Server - " << Widen(server)
                                                 << L", Server Cert Validation Flag - " << (verify ? 1 : 0)
                                                 << L" Proceed flag - " << (proceed ? 1 : 0));
    if (!proceed) {
        QS_LOG_DEBUG(s_log, L"FetchAgentSettings: '" << ifName << L"': User selected not to proceed for "
                                                     << Widen(server));
        return CJsonWrapperSPtr();
    }
    m_AuthServerAgentConn->SetVerifyServerCertificate(verify);
    // A server the user chose to go on with may present only the certificate
    // accepted then.
    m_AuthServerAgentConn->SetPinnedServerCertificate(verify ? std::string() : pin);
    m_bLastFetchVerified = verify;
    CHttpResponseSPtr response = m_AuthServerAgentConn->Submit(SETTINGS_GET_URL, "", "", false, false);
    if (!response)
        return CJsonWrapperSPtr();
    if (response->IsRedirectResponse()) {
        QS_LOG_ERROR(s_log, L"FetchAgentSettings: '" << ifName << L"' - FollowRedirect is Not implemented.");
        throw AgentException("Getting agent settings failed because FollowRedirect failed.");
    }
    if (!response->IsSuccess()) {
        ClearServerCertError();
        if (response->IsCurlError()) {
            m_bServerCertError = true;
            m_sServerCertFingerprint = m_AuthServerAgentConn->GetServerCertFingerprint();
            QS_LOG_ERROR(s_log, L"FetchAgentSettings: '"
                                    << ifName << L"' - Getting agent settings failed. Error - "
                                    << response->GetCurlErrorCode() << L" (" << Widen(response->GetErrorMsg())
                                    << L").");
            QS_LOG_INFO(s_log, L"FetchAgentSettings: '" << ifName << L"' - Server certificate of "
                                                        << Widen(server) << L" - SHA-256 "
                                                        << Widen(m_sServerCertFingerprint));
            return CJsonWrapperSPtr();
        }
        if (response->IsError())
            throw AgentException("Getting agent settings failed. " + response->GetErrorMsg());
        throw AgentException("Getting agent settings failed.");
    }
    const std::string body = response->GetResponseBody();
    if (body.empty()) {
        QS_LOG_ERROR(s_log, L"FetchAgentSettings: '" << ifName
                                                     << L"' - Agent settings returned by agent app is empty");
        throw AgentException("Getting agent settings failed.");
    }
    QS_LOG_INFO(s_log, L"FetchAgentSettings: '" << ifName << L"' - Parsing JSON = "
                                                << Widen(CJsonWrapper::Excerpt(body)));
    try {
        return std::make_shared<CJsonWrapper>(body);
    } catch (const AgentException& e) {
        QS_LOG_ERROR(s_log, L"FetchAgentSettings: '"
                                << ifName << L"' - Failed to parse Agent Settings Json string. Exception - "
                                << Widen(e.what()));
        return CJsonWrapperSPtr();
    }
}

bool CAgentAppHttpClient::ConfigChangeForcesUpdate(const CAgentSettings& record, bool service,
                                                   std::list<std::string>* drop)
{
    const std::wstring& ifName = m_sInterfaceName;
    bool update = false;
    if (!m_bLastFetchVerified) {
        // An unverified server cannot change how the agent runs or trusts.
        drop->push_back(kRunAsKey);
        drop->push_back(kCertValidationKey);
        drop->push_back(kCommunicationModeKey);
        return false;
    }
    const auto runAs = SystemUtils::GetSentrelAgentRunTypeMode();
    if (runAs != record.GetRunSentrelAsMode()) {
        QS_LOG_DEBUG(
            s_log, L"GetAgentSettings: "
                       << ifName << L" - Detected change in RunAs mode from "
                       << Widen(SystemUtils::GetSentrelAgentRunTypeModeAsString(runAs)) << L" to "
                       << Widen(SystemUtils::GetSentrelAgentRunTypeModeAsString(record.GetRunSentrelAsMode()))
                       << L". Updating agent.conf file.");
        update = true;
    }
    const ServerCertValidationAction action = SystemUtils::GetServerCertValidationAction();
    const ServerCertValidationAction fetched = record.GetServerCertValidationAction();
    if (fetched != VELMAR_COMMON::SERVER_CERT_VALIDATION_NOT_SET && action != fetched) {
        const std::wstring from = Widen(SystemUtils::GetServerCertValidationActionAsString(action));
        const std::wstring to = Widen(SystemUtils::GetServerCertValidationActionAsString(fetched));
        if (Strength(fetched) < Strength(action)) {
            QS_LOG_WARN(s_log, L"GetAgentSettings: " << ifName << L" - Refused ServerCertValidation Action "
                                                     << to << L", weaker than the configured " << from);
            drop->push_back(kCertValidationKey);
        } else if (!service) {
            QS_LOG_DEBUG(s_log, L"GetAgentSettings: " << ifName
                                                      << L" - Detected change in ServerCertValidation "
                                                      << L"Action from " << from << L" to " << to
                                                      << L". Updating agent.conf file.");
            update = true;
            CAgentResourceHolder::ClearServerCertWarningUserSelection();
        }
    }
    // The service has no user to ask: only the run mode forces it.
    if (service)
        return update;
    const ServerCommunicationModeType mode = SystemUtils::GetServerCommunicationMode();
    if (mode != record.GetServerCommunicationMode()) {
        QS_LOG_DEBUG(s_log, L"GetAgentSettings: "
                                << ifName << L" - Detected change in ServerCommunicationMode from "
                                << Widen(SystemUtils::GetServerCommunicationModeAsString(mode)) << L" to "
                                << Widen(SystemUtils::GetServerCommunicationModeAsString(
                                       record.GetServerCommunicationMode()))
                                << L". Updating agent.conf file.");
        update = true;
    }
    return update;
}

CAgentSettingsSPtr CAgentAppHttpClient::GetAgentSettings(tagInterfaceType type, bool loggedOut)
{
    const std::wstring& ifName = m_sInterfaceName;
    try {
        m_bLastFetchVerified = false;
        CJsonWrapperSPtr document = FetchAgentSettings();
        if (!document) {
            QS_LOG_ERROR(s_log, L"GetAgentSettings: '" << ifName << L"' - Failed to fetch agent settings");
            return CAgentSettingsSPtr();
        }
        IAgentParams* params = document->GetAgentParams();
        if (!params) {
            QS_LOG_ERROR(s_log, L"GetAgentSettings: '" << ifName << L"' - Could not parse Agent settings");
            return CAgentSettingsSPtr();
        }
        CAgentSettingsSPtr record = CAgentSettingsLoader::Init(params);
        if (!record)
            return CAgentSettingsSPtr();

        bool update = false;
        if (static_cast<int>(type) != kNoInterfaceType) {
            const CAgentSettings::InterfaceTypeMap managed = record->GetInterfacesToManage();
            update = managed.find(type) != managed.end();
            if (!update)
                QS_LOG_INFO(s_log, L"GetAgentSettings: Not updating agent.conf file for "
                                       << ifName << L" as it is not an allowed type: "
                                       << static_cast<int>(type));
        }
        const bool service = auth_runtime::IsServiceController();
        std::string consoleUser, processUser;
        if (!service && !SystemUtils::IsCurrentProcessUserActive(consoleUser, processUser)) {
            QS_LOG_DEBUG(s_log, L"GetAgentSettings: "
                                    << ifName << L" - Another user (" << Widen(consoleUser)
                                    << L") is currently Active. Not updating agent.conf file for " << L"user "
                                    << Widen(processUser));
            update = false;
        }
        std::list<std::string> drop;
        if (ConfigChangeForcesUpdate(*record, service, &drop))
            update = true;

        if (record->GetEnableClientLoadBalance() && loggedOut) {
            QS_LOG_DEBUG(s_log, L"GetAgentSettings: "
                                    << ifName << L" is in LOGGED_OUT state and Client Load Balance is "
                                    << L"enabled. Not updating agent.conf file.");
            QS_LOG_DEBUG(s_log, L"GetAgentSettings: '" << ifName << L"' - NOT Updating agent settings");
        } else if (update) {
            QS_LOG_DEBUG(s_log, L"GetAgentSettings: '" << ifName << L"' - Updating agent settings");
            m_DroppedKeys = drop;
            UpdateGlobalAgentSettings(document);
            m_DroppedKeys.clear();
        } else {
            QS_LOG_DEBUG(s_log, L"GetAgentSettings: '" << ifName << L"' - NOT Updating agent settings");
        }
        return record;
    } catch (const AgentException& e) {
        QS_LOG_ERROR(s_log,
                     L"GetAgentSettings: '" << ifName << L"' - Caught exception - " << Widen(e.what()));
    } catch (const std::exception& e) {
        // Bad input beyond what the reader reports (a list of numbers): a
        // failed fetch, never an error for the controller thread.
        QS_LOG_ERROR(s_log,
                     L"GetAgentSettings: '" << ifName << L"' - Caught exception - " << Widen(e.what()));
    }
    return CAgentSettingsSPtr();
}

void CAgentAppHttpClient::PopulateGblAgentSettingsParam(std::map<std::string, std::string>& out,
                                                        const CJsonWrapperSPtr& settings,
                                                        const std::list<std::string>& keys)
{
    if (!settings)
        return;
    for (const std::string& key : keys) {
        const std::string value = settings->GetString(key, "");
        if (!value.empty())
            out.emplace(key, value);
    }
}

void CAgentAppHttpClient::UpdateGlobalAgentSettings(const CJsonWrapperSPtr& settings)
{
    const std::wstring& ifName = m_sInterfaceName;
    if (!settings) {
        QS_LOG_ERROR(s_log, L"UpdateGlobalAgentSettings: '" << ifName << L"' - Null Agent Settings");
        return;
    }
    CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
    CAgentResourceHolder* holder = factory ? factory->GetAgentResouceHolder() : nullptr;
    std::map<std::string, std::string> global;
    PopulateGblAgentSettingsParam(global, settings, GlobalSettingKeys());
    // A dropped key keeps the value agent.conf has now: leaving it out of the
    // settings would drop its line, and its default would take its place.
    std::unique_ptr<Properties> current;
    if (!m_DroppedKeys.empty() && holder) {
        try {
            current.reset(holder->LoadAgentProperties());
        } catch (const AgentException&) {
        }
    }
    for (const std::string& key : m_DroppedKeys) {
        const std::string* value = current ? current->getProperty(key) : nullptr;
        if (value)
            global[key] = *value;
        else
            global.erase(key);
    }
    const auto lb = global.find(kLoadBalanceKey);
    const bool loadBalance = lb != global.end() && EqualsIgnoringCase(lb->second, "true");

    StringList ipv4, ipv6, hostNames, fqdns;
    GetAuthServerListsFromAgentSettings(settings, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP, loadBalance,
                                        ipv4);
    QS_LOG_DEBUG(s_log,
                 L"UpdateGlobalAgentSettings: '" << ifName << L"' - Auth Server IP List: " << Join(ipv4));
    GetIPv6AuthServerListsFromAgentSettings(settings, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP,
                                            loadBalance, ipv6);
    QS_LOG_DEBUG(s_log,
                 L"UpdateGlobalAgentSettings: '" << ifName << L"' - Auth Server IPv6 List: " << Join(ipv6));
    GetAuthServerListsFromAgentSettings(settings, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME,
                                        loadBalance, hostNames);
    QS_LOG_DEBUG(s_log, L"UpdateGlobalAgentSettings: '" << ifName << L"' - Auth Server HostName List: "
                                                        << Join(hostNames));
    GetAuthServerListsFromAgentSettings(settings, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN, loadBalance,
                                        fqdns);
    QS_LOG_DEBUG(s_log,
                 L"UpdateGlobalAgentSettings: '" << ifName << L"' - Auth Server FQDN List: " << Join(fqdns));

    if (holder)
        holder->UpdateGlobalAgentSettings(m_Interface, ipv4, ipv6, hostNames, fqdns, global);
}

void CAgentAppHttpClient::GetAuthServerListsFromAgentSettings(const CJsonWrapperSPtr& settings,
                                                              ServerCommunicationModeType mode,
                                                              bool loadBalance, StringList& out)
{
    ServerLists(settings, mode, loadBalance, out, Family::IPv4);
}

void CAgentAppHttpClient::GetIPv6AuthServerListsFromAgentSettings(const CJsonWrapperSPtr& settings,
                                                                  ServerCommunicationModeType mode,
                                                                  bool loadBalance, StringList& out)
{
    ServerLists(settings, mode, loadBalance, out, Family::IPv6);
}

void CAgentAppHttpClient::ServerLists(const CJsonWrapperSPtr& settings, ServerCommunicationModeType mode,
                                      bool loadBalance, StringList& out, Family family)
{
    const bool v6 = family == Family::IPv6;
    const wchar_t* const op =
        v6 ? L"GetIPv6AuthServerListsFromAgentSettings" : L"GetAuthServerListsFromAgentSettings";
    const std::wstring& ifName = m_sInterfaceName;
    if (!settings) {
        QS_LOG_ERROR(s_log, op << L": '" << ifName << L"' - Null Agent Settings");
        return;
    }
    const std::string allKey = v6 ? "nodeIpv6" : "nodeIp";
    const std::string nodesKey = v6 ? "nodesIpv6" : "nodes";
    const std::string detailsKey = v6 ? "nodeDetailsIpv6" : "nodeDetails";

    const StringList all = settings->GetStrArray(allKey);
    if (all.empty()) {
        // A server without servers of this address family.
        QS_LOG_INFO(s_log,
                    op << L": '" << ifName << L"' - " << Widen(allKey) << L" not present in Agent settings");
        return;
    }
    NodeDetails details;
    if (mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME ||
        mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN) {
        // Without names the addresses are used as they are (below).
        if (!settings->GetNodeDetails(detailsKey, details))
            QS_LOG_WARN(s_log, op << L": '" << ifName << L"' - " << Widen(detailsKey)
                                  << L" not present in Agent settings");
    }
    const std::string domain = settings->GetParameter("domain");
    StringList domainList, overrideList;
    if (!domain.empty()) {
        const auto nodes = settings->GetMapOfLists(nodesKey, true);
        const auto inDomain = nodes.find(domain);
        if (inDomain != nodes.end())
            domainList = inDomain->second;
        const auto overrides = settings->GetMapOfLists("domainNodes", true);
        const auto inOverrides = overrides.find(domain);
        if (inOverrides != overrides.end())
            overrideList = inOverrides->second;
    } else {
        domainList = all;
        if (v6)
            QS_LOG_DEBUG(
                s_log, L"GetIPv6AuthServerListsFromAgentSettings: - currentDomain is empty. authServerIPv6 - "
                           << Join(all, ","));
    }
    StringList nonDomain;
    for (const std::string& server : all)
        if (!StringUtils::findValueInList(domainList, server))
            nonDomain.push_back(server);
    if (loadBalance) {
        ShuffleList(domainList);
        ShuffleList(nonDomain);
    }
    StringList overrides;
    for (const std::string& item : overrideList) {
        const std::string trimmed = StringUtils::trim(item, kBlanks);
        if (trimmed.empty())
            continue;
        if (v6 ? Ipv6Helper::IsIPv4Address(trimmed) : Ipv6Helper::IsIPv6Address(trimmed))
            continue;
        overrides.push_back(trimmed);
    }
    StringList replacedDomain, replacedNonDomain;
    ReplaceAddresses(domainList, mode, details, replacedDomain,
                     v6 ? L"ReplaceAuthServerIPv6WithHostNameOrFQDN"
                        : L"ReplaceAuthServerIPWithHostNameOrFQDN");
    ReplaceAddresses(nonDomain, mode, details, replacedNonDomain,
                     v6 ? L"ReplaceAuthServerIPv6WithHostNameOrFQDN"
                        : L"ReplaceAuthServerIPWithHostNameOrFQDN");
    out.insert(out.end(), overrides.begin(), overrides.end());
    out.insert(out.end(), replacedDomain.begin(), replacedDomain.end());
    out.insert(out.end(), replacedNonDomain.begin(), replacedNonDomain.end());
    QS_LOG_DEBUG(s_log, op << L": '" << ifName << L"' - Load Balance: " << (loadBalance ? 1 : 0)
                           << L" Domain Override servers: " << Join(overrides) << L" Domain servers: "
                           << Join(replacedDomain) << L" Non-domain servers: " << Join(replacedNonDomain));
}

void CAgentAppHttpClient::ReplaceAuthServerIPWithHostNameOrFQDN(const StringList& in,
                                                                ServerCommunicationModeType mode,
                                                                const NodeDetails& details, StringList& out)
{
    ReplaceAddresses(in, mode, details, out, L"ReplaceAuthServerIPWithHostNameOrFQDN");
}

void CAgentAppHttpClient::ReplaceAuthServerIPv6WithHostNameOrFQDN(const StringList& in,
                                                                  ServerCommunicationModeType mode,
                                                                  const NodeDetails& details, StringList& out)
{
    ReplaceAddresses(in, mode, details, out, L"ReplaceAuthServerIPv6WithHostNameOrFQDN");
}

void CAgentAppHttpClient::ReplaceAddresses(const StringList& in, ServerCommunicationModeType mode,
                                           const NodeDetails& details, StringList& out, const wchar_t* op)
{
    const std::wstring& ifName = m_sInterfaceName;
    if (in.empty())
        return;
    const bool fqdnMode = mode == VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN;
    if (!fqdnMode && mode != VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME) {
        QS_LOG_DEBUG(s_log, op << L": '" << ifName << L"' - Using IP Address List.");
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    for (const std::string& item : in) {
        const std::string address = StringUtils::trim(item, kBlanks);
        if (address.empty())
            continue;
        std::string result = address;
        const auto it = details.find(address);
        if (it == details.end()) {
            QS_LOG_WARN(s_log, op << L": '" << ifName << L"' - " << Widen(address)
                                  << L" not found in Node Details Map.. Using IP address - "
                                  << Widen(address));
        } else {
            const std::string host = StringUtils::trim(it->second.m_sHostName, kBlanks);
            const std::string fqdn = StringUtils::trim(it->second.m_sFQDN, kBlanks);
            if (fqdnMode) {
                if (!fqdn.empty()) {
                    result = fqdn;
                    QS_LOG_DEBUG(s_log, op << L": '" << ifName << L"' - Using FQDN for " << Widen(address)
                                           << L" - " << Widen(fqdn));
                } else if (!host.empty()) {
                    result = host;
                    QS_LOG_ERROR(s_log, op << L": '" << ifName << L"' - Found empty FQDN for "
                                           << Widen(address) << L". Using HostName - " << Widen(host));
                } else {
                    QS_LOG_ERROR(s_log, op << L": '" << ifName << L"' - Found empty HostName and FQDN for "
                                           << Widen(address) << L". Using IP address - " << Widen(address));
                }
            } else if (!host.empty()) {
                result = host;
                QS_LOG_DEBUG(s_log, op << L": '" << ifName << L"' - Using HostName for " << Widen(address)
                                       << L" - " << Widen(host));
            } else {
                QS_LOG_ERROR(s_log, op << L": '" << ifName << L"' - Found empty HostName for "
                                       << Widen(address) << L". Using IP address - " << Widen(address));
            }
        }
        result = StringUtils::trim(result, kBlanks);
        if (!result.empty())
            out.push_back(result);
    }
}

void CAgentAppHttpClient::ShuffleList(StringList& list)
{
    if (list.size() < 2)
        return;
    const std::wstring& ifName = m_sInterfaceName;
    QS_LOG_INFO(s_log, L"ShuffleList: '" << ifName << L"' - List before Shuffling - [" << Join(list) << L"]");
    RandomSource source;
    {
        std::lock_guard<std::mutex> lock(g_processMutex);
        source = g_randomSource;
    }
    std::vector<std::string> items(list.begin(), list.end());
    const int n = static_cast<int>(items.size());
    for (int i = 1; i < n; ++i) {
        int j = source ? source(i + 1) : CustomRandomNoGenerator(i + 1);
        if (j < 0 || j > i)
            j = i; // a source out of range leaves this item in place
        std::swap(items[i], items[j]);
    }
    list.assign(items.begin(), items.end());
    QS_LOG_INFO(s_log, L"ShuffleList: '" << ifName << L"' - List After Shuffling - [" << Join(list) << L"]");
}

int CAgentAppHttpClient::CustomRandomNoGenerator(int n)
{
    if (n <= 1)
        return 0;
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
}

bool CAgentAppHttpClient::IsValidJsonResponse(const CHttpResponseSPtr& response)
{
    if (!response || response->IsError() || response->IsRedirectResponse())
        return false;
    const std::string body = StringUtils::trim(response->GetResponseBody(), kBlanks);
    return !body.empty() && body.front() == '{' && body.back() == '}';
}
