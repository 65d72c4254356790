// The agent.conf side of the resource holder: the update after a settings
// fetch and the small accessors around the file.
#include <memory>
#include <sstream>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentConfUpdate.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"

using namespace VELMAR_COMMON;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AgentResourceHolder");

// Far above any real agent.conf.
const std::size_t kMaxConfBytes = 1u << 20;

} // namespace

void CAgentResourceHolder::UpdateGlobalAgentSettings(const CClientNetworkInterface& nwIf, ServerList ipv4,
                                                     ServerList ipv6, ServerList hostNames, ServerList fqdns,
                                                     std::map<std::string, std::string> settings)
{
    const std::wstring head = L"UpdateGlobalAgentSettings: '" + nwIf.m_wsIfName;
    bool listsUnchanged = false;
    {
        std::lock_guard<std::mutex> lock(m_MutexAuthServerList);
        listsUnchanged = CompareLists(m_AuthServerList, ipv4) && CompareLists(m_AuthServerListIPv6, ipv6) &&
                         CompareLists(m_AuthServerListHostName, hostNames) &&
                         CompareLists(m_AuthServerListFQDN, fqdns);
    }
    const bool settingsUnchanged = CompareMaps(m_AgentProperties, settings);
    if (!nwIf.m_wsIfName.empty()) {
        if (!ipv4.empty())
            SetInterfaceAuthServerList(nwIf, ipv4, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
        if (!ipv6.empty())
            SetInterfaceAuthServerList(nwIf, ipv6, SERVER_COMMUNICATION_MODE_IP, "AuthServersIPv6");
        if (!hostNames.empty())
            SetInterfaceAuthServerList(nwIf, hostNames, SERVER_COMMUNICATION_MODE_HOSTNAME, "AuthServers");
        if (!fqdns.empty())
            SetInterfaceAuthServerList(nwIf, fqdns, SERVER_COMMUNICATION_MODE_FQDN, "AuthServers");
    }
    if (listsUnchanged && settingsUnchanged) {
        QS_LOG_DEBUG(s_log,
                     head << L"' - Agent Settings not changed. Update of agent conf file not required.");
        return;
    }
    QS_LOG_DEBUG(s_log, head << L"' - Agent Settings changed. Updating agent conf file.");
    try {
        std::string text;
        std::string current;
        const AgentConfLists lists{ipv4, ipv6, hostNames, fqdns};
        if (qs_posix::ReadFileBounded(m_sAgentConfFileName, kMaxConfBytes, current) ==
            qs_posix::ReadStatus::Ok) {
            std::istringstream lines(current);
            text = BuildAgentConfText(&lines, lists, settings, CurrentCertValidationStrength(&current));
        } else {
            QS_LOG_ERROR(s_log,
                         head << L"' - failed to open agent conf file - " << Widen(m_sAgentConfFileName));
            text = BuildAgentConfText(nullptr, lists, settings, CurrentCertValidationStrength(nullptr));
        }
        QS_LOG_INFO(s_log, head << L"' - New contents: " << Widen(text));
        CAgentComponentFactory* factory = CAgentComponentFactory::GetInstance();
        if (factory == nullptr)
            return;
        IClientInfoCollector* collector = factory->GetClientInfoCollector();
        if (collector == nullptr) {
            QS_LOG_ERROR(s_log, head << L"' - Null Client Info Collector Object.");
            return;
        }
        if (!collector->UpdateAgentConf(text)) {
            QS_LOG_WARN(s_log, head << L"' - The posture service did not take the new agent conf text.");
            return;
        }
        // Only now: a text that was refused is built again at the next fetch.
        m_AgentProperties = settings;
        if (!listsUnchanged) {
            SetAuthServerList(ipv4, SERVER_COMMUNICATION_MODE_IP, "AuthServers");
            SetAuthServerList(ipv6, SERVER_COMMUNICATION_MODE_IP, "AuthServersIPv6");
        }
    } catch (const std::exception& e) {
        QS_LOG_WARN(s_log, head << L"' - Ignored exception - " << Widen(e.what()));
    }
}

Properties* CAgentResourceHolder::LoadAgentProperties()
{
    auto props = std::make_unique<Properties>();
    try {
        props->load(m_sAgentConfFileName);
    } catch (const std::exception&) {
        QS_LOG_WARN(s_log, L"LoadAgentProperties: Could not load properties file");
        throw AgentException("Could not load properties file");
    }
    return props.release();
}

bool CAgentResourceHolder::EnableClientLoadBalance() const
{
    const auto it = m_AgentProperties.find("EnableClientLoadBalance");
    return it != m_AgentProperties.end() && StringUtils::caseIgnoreCmp(it->second, "true");
}
