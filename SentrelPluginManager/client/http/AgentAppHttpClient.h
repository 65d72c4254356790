// The agent-settings fetch: one HTTPS GET of "/agent/settings" from one
// policy server, bound to one interface's address, read into the settings
// record; when agent.conf must follow, the server lists and global settings
// derived from the reply go to the component factory's resource holder. In
// the headless service no console user vetoes the update and only a changed
// run mode forces it.
//
// Security settings count only from a server whose certificate was verified:
// from an unverified fetch the run mode, validation action and communication
// mode neither force an update nor are handed on, and a validation action
// weaker than the local one is never taken.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/agent/AgentSettings.h"
#include "SentrelPluginManager/client/http/HostHttpConnClient.h"
#include "SentrelPluginManager/client/http/JsonWrapper.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "common/SystemUtils/AgentConfTypes.h"

// Agent-level fetches pass this type: it matches no interface.
constexpr int kNoInterfaceType = 4;

class IAgentAppClient {
public:
    virtual CAgentSettingsSPtr GetAgentSettings(tagInterfaceType type, bool loggedOut) = 0;
    virtual bool GetIsServerCertError() = 0;
    virtual void ClearServerCertError() = 0;
    virtual ~IAgentAppClient() = default;
};

typedef std::shared_ptr<CJsonWrapper> CJsonWrapperSPtr;

class CAgentAppHttpClient : public IAgentAppClient {
public:
    typedef std::list<std::string> StringList;
    typedef std::map<std::string, tagHostNameInfo> NodeDetails;
    // For n, a number from 0 to n-1.
    typedef std::function<int(int)> RandomSource;

    static const std::string AGENT_WEBAPP_URL_PREFIX;
    static const std::string SETTINGS_GET_URL;
    static constexpr bool SECURE_CONNECTION = true;
    // The global settings copied to agent.conf, in order.
    static const std::list<std::string>& GlobalSettingKeys();

    CAgentAppHttpClient();
    CAgentAppHttpClient(const URL& url, VELMAR_COMMON::IpAddress localAddress,
                        const CClientNetworkInterface& nwIf);
    ~CAgentAppHttpClient() override;

    // Empty when no settings were obtained; nothing thrown for a failed fetch.
    CAgentSettingsSPtr GetAgentSettings(tagInterfaceType type, bool loggedOut) override;
    bool GetIsServerCertError() override { return m_bServerCertError; }
    void ClearServerCertError() override
    {
        m_bServerCertError = false;
        m_sServerCertFingerprint.clear();
    }
    // SHA-256 fingerprint of the certificate that failed in the last fetch
    // (set exactly when GetIsServerCertError is), for a choice to proceed to
    // be stored with; empty when the server presented none.
    std::string GetServerCertFingerprint() const { return m_sServerCertFingerprint; }
    virtual void CancelRequest();

    // Empty, or AgentException, on failure.
    CJsonWrapperSPtr FetchAgentSettings();
    void UpdateGlobalAgentSettings(const CJsonWrapperSPtr& settings);
    void GetAuthServerListsFromAgentSettings(const CJsonWrapperSPtr& settings,
                                             VELMAR_COMMON::ServerCommunicationModeType mode,
                                             bool loadBalance, StringList& out);
    void GetIPv6AuthServerListsFromAgentSettings(const CJsonWrapperSPtr& settings,
                                                 VELMAR_COMMON::ServerCommunicationModeType mode,
                                                 bool loadBalance, StringList& out);
    void ReplaceAuthServerIPWithHostNameOrFQDN(const StringList& in,
                                               VELMAR_COMMON::ServerCommunicationModeType mode,
                                               const NodeDetails& details, StringList& out);
    void ReplaceAuthServerIPv6WithHostNameOrFQDN(const StringList& in,
                                                 VELMAR_COMMON::ServerCommunicationModeType mode,
                                                 const NodeDetails& details, StringList& out);
    void ShuffleList(StringList& list);
    static int CustomRandomNoGenerator(int n);
    static void PopulateGblAgentSettingsParam(std::map<std::string, std::string>& out,
                                              const CJsonWrapperSPtr& settings,
                                              const std::list<std::string>& keys);
    static bool IsValidJsonResponse(const VELMAR_COMMON::CHttpResponseSPtr& response);

    // Placeholders of a trap-URL redirect; nothing calls them.
    std::string GetRedirectLocation(const VELMAR_COMMON::CHttpResponseSPtr& /*response*/) { return ""; }
    VELMAR_COMMON::CHttpResponseSPtr GetTrapUrlResponse(const std::string& /*url*/) { return nullptr; }
    VELMAR_COMMON::CHttpResponseSPtr FollowTrapUrl(const std::string& /*url*/) { return nullptr; }
    VELMAR_COMMON::CHttpResponseSPtr DoTrapUrlRedirect(const std::string& /*url*/, bool /*flag*/)
    {
        return nullptr;
    }

    std::string GetHost() const;
    void SetHost(const std::string& host);
    void SetLocalAddress(VELMAR_COMMON::IpAddress address);
    void SetInterfaceName(const std::wstring& name) { m_sInterfaceName = name; }
    std::wstring GetInterfaceName() const { return m_sInterfaceName; }
    // Whether the last request went out with the certificate verified.
    bool GetLastFetchVerified() const { return m_bLastFetchVerified; }

    // Process-wide: the shuffle's random source (empty: CustomRandomNoGenerator).
    static void SetRandomSource(RandomSource source);

private:
    enum class Family { IPv4, IPv6 };
    void ServerLists(const CJsonWrapperSPtr& settings, VELMAR_COMMON::ServerCommunicationModeType mode,
                     bool loadBalance, StringList& out, Family family);
    void ReplaceAddresses(const StringList& in, VELMAR_COMMON::ServerCommunicationModeType mode,
                          const NodeDetails& details, StringList& out, const wchar_t* operation);
    // Steps of the update decision on the configured values (in the headless
    // service only the run mode); adds the keys that must not be handed on
    // to *drop.
    bool ConfigChangeForcesUpdate(const CAgentSettings& record, bool service, std::list<std::string>* drop);

    bool m_bServerCertError = false;
    std::string m_sServerCertFingerprint;
    bool m_bLastFetchVerified = false;
    // Global settings the running update must not hand on.
    std::list<std::string> m_DroppedKeys;
    std::unique_ptr<CAuthServerHttpConnClient> m_AuthServerAgentConn;
    std::wstring m_sInterfaceName;
    CClientNetworkInterface m_Interface;
};
