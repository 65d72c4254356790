// Entry function of the agent-settings fuzz target: settings JSON text through
// the JSON source and the parameters reader, then every getter of the record
// and of the source, and the server lists the settings fetch derives from it.
// The libFuzzer target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentParamsReader.h"
#include "SentrelPluginManager/client/http/AgentAppHttpClient.h"
#include "SentrelPluginManager/client/http/JsonWrapper.h"
#include "common/SystemUtils/StringUtils.h"
#include "fuzz/FuzzHelpers.h"

namespace qs_fuzz {

inline size_t WalkSettings(const CAgentSettings& s)
{
    size_t sum =
        TouchText(s.GetCertSubjectPattern()) + TouchText(s.GetClientMacAttr()) +
        TouchText(s.GetControllerType()) + TouchText(s.GetDomain()) + TouchText(s.GetFormSubmitMethod()) +
        TouchText(s.GetFormSubmitUrl()) + TouchText(s.GetLogoutParams()) +
        TouchText(s.GetLogoutSubmitMethod()) + TouchText(s.GetLogoutUrl()) + TouchText(s.GetPasswordAttr()) +
        TouchText(s.GetPasswordLabel()) + TouchText(s.GetMode()) + TouchText(s.GetVPNMode()) +
        TouchText(s.GetCertFilter()) + TouchText(s.GetUsernameLabel()) + TouchText(s.GetAgentVersion()) +
        TouchText(s.GetAgentLibraryVersion()) + TouchText(s.GetUpgradeAction()) +
        TouchText(s.GetSupportEmailAddress()) + TouchText(s.GetVPNDeviceNames()) +
        TouchText(s.GetRequestContext()) + TouchText(s.GetSubmitLabel()) + TouchText(s.GetTrapUrl()) +
        TouchText(s.GetUrlHost()) + TouchText(s.GetUrlProtocol()) + TouchText(s.GetUsernameAttr());
    sum += size_t(s.GetCacheCredentialsForDays()) + size_t(s.GetKeepAliveIntervalSeconds()) +
           size_t(s.GetLogoutBounceDelay()) + size_t(s.GetHealthCheckQuietPeriod()) + s.GetAuthType() +
           s.GetApplicationMode() + s.GetRunSentrelAsMode() + s.GetServerCertValidationAction() +
           s.GetServerCommunicationMode() + s.GetIPVersionSentrel() + s.GetIPVersionNative() +
           s.GetRequestMode();
    sum += s.IsHealthOnly() + s.GetAllowRemoteDesktopSession() + s.GetHideLogoutButton() +
           s.GetUseWindowsCredentials() + s.GetUseCurrentOSLanguage() + s.GetUseUsernameInHealthOnlyMode() +
           s.GetEnableClientLoadBalance() + s.GetUseSentrelCredentialsInServiceMode() + s.SkipHealthCheck();
    for (const auto& types : {s.GetInterfacesToManage(), s.GetInterfacesToManageWebAgent()})
        for (const auto& t : types)
            sum += size_t(t.first) + TouchText(t.second);
    for (const auto& nodes : {s.GetNodesMap(), s.GetDomainNodesMap()})
        for (const auto& group : nodes) {
            sum += TouchText(group.first);
            for (const std::string& node : group.second)
                sum += TouchText(node);
        }
    for (const auto& host : s.GetHostInfoMap())
        sum += TouchText(host.first) + TouchText(host.second.m_sHostName) + TouchText(host.second.m_sFQDN);
    if (const CUsernameFormatSPtr format = s.GetUsernameFormat())
        sum += TouchText(format->FullUsername("portal", "user"));
    return sum;
}

// The source's own readers the settings fetch uses beside the record.
inline size_t WalkSource(CJsonWrapper& json)
{
    size_t sum = 0;
    for (const char* key : {"nodeIp", "nodeIpv6", "nodes", "WiredAllowedSubnets"})
        for (const std::string& text : json.GetStrArray(key))
            sum += TouchText(text);
    for (const auto& group : json.GetMapOfLists("nodesIpv6", true))
        sum += TouchText(group.first) + group.second.size();
    std::map<std::string, tagHostNameInfo> hosts;
    sum += json.GetNodeDetails("nodeDetailsIpv6", hosts) + hosts.size();
    tagExtraParams extra;
    sum += json.GetExtraParams("extraParams", extra) + TouchText(extra.m_sAuthType) +
           size_t(extra.m_iWindowHeight);
    int value = 0;
    sum += json.GetParameter("KeepAliveIntervalSeconds", value) + size_t(value);
    return sum;
}

// The four server lists of agent.conf and their IPv6 twins in every
// communication mode, shuffled when the document turns load balance on. The
// client has no host and no resource holder here: nothing is sent or stored.
inline size_t WalkServerLists(const std::shared_ptr<CJsonWrapper>& json)
{
    static CAgentAppHttpClient client;
    const bool loadBalance =
        StringUtils::caseIgnoreCmp(json->GetString("EnableClientLoadBalance", ""), "true");
    size_t sum = 0;
    for (const auto mode :
         {VELMAR_COMMON::SERVER_COMMUNICATION_MODE_IP, VELMAR_COMMON::SERVER_COMMUNICATION_MODE_HOSTNAME,
          VELMAR_COMMON::SERVER_COMMUNICATION_MODE_FQDN}) {
        CAgentAppHttpClient::StringList v4, v6;
        client.GetAuthServerListsFromAgentSettings(json, mode, loadBalance, v4);
        client.GetIPv6AuthServerListsFromAgentSettings(json, mode, loadBalance, v6);
        for (const auto* list : {&v4, &v6})
            for (const std::string& server : *list)
                sum += TouchText(server);
    }
    return sum;
}

// 0 always; a read that fails (AgentException, or the reader's error for a
// list of numbers) is a normal outcome.
inline int FuzzAgentSettings(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t sink = 0;
    std::shared_ptr<CJsonWrapper> json;
    try {
        json = std::make_shared<CJsonWrapper>(text);
        sink = sink + WalkSource(*json);
    } catch (const std::exception&) {
    }
    if (!json)
        return 0;
    try {
        sink = sink + WalkServerLists(json);
    } catch (const std::exception&) {
    }
    try {
        const CAgentSettingsSPtr settings = CAgentSettingsLoader::Init(json->GetAgentParams());
        sink = sink + WalkSettings(*settings);
    } catch (const std::exception&) {
    }
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
