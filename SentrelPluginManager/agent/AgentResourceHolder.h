// CAgentResourceHolder: the agent core's store of what outlives one session:
// the authentication-server lists of agent.conf and their per-interface
// copies, the other agent.conf properties, the user's preferences and user
// names, the certificate-warning choices and the servers that answered an
// interface with an HTTP error.
//
// Locks: the per-interface list lock before the global list lock (which also
// guards the preferences), and the health-state file lock before the health
// record lock, never the reverse. The certificate choices and the HTTP-error
// map each have a lock of their own.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/healthstateinfo/NetworkInterfaceHealthInfo.h"
#include "SentrelPluginManager/agent/AgentComponent.h"
#include "SentrelPluginManager/agent/HostResolver.h"
#include "common/SystemUtils/AgentConfTypes.h"
#include "common/SystemUtils/Properties.h"

class CAgentResourceHolder : public CAgentComponent {
public:
    typedef std::list<std::string> ServerList;
    typedef std::map<std::wstring, ServerList> InterfaceServerListMap;
    typedef std::map<std::wstring, CNetworkInterfaceHealthInfo> HealthInfoMap;

    static const std::string AGENT_CONF_FILE;
    static const std::string USER_PREFS_PROP_FILENAME;
    static const std::string CRED_CACHE_ENABLE_PARAM;
    static const std::string HEALTH_STATE_INFO_FILENAME;

    CAgentResourceHolder();
    ~CAgentResourceHolder() override = default;

    // Loads the server lists, the preferences (not in the service build) and
    // the health-state file. Throws the text "Loading IP list failed" when
    // agent.conf cannot be read or a line of it is refused.
    int Init() override;
    int Close() override { return 0; }

    bool LoadAuthServerList();
    bool LoadAuthServerIPList(const std::string& key, VELMAR_COMMON::ServerCommunicationModeType mode,
                              const std::string& value);

    // True when an entry is not a literal address.
    static bool AuthServerListContainsFQDN(const ServerList& list);
    // Appends literal entries and the addresses of names; keep keeps a name
    // that does not resolve.
    static void ResolveFQDNNamesList(const ServerList& entries, bool keep, ServerList& out);
    static void ResolveFQDNName(const std::string& name, bool keep, ServerList& out);
    // Null puts the system resolver back.
    static void SetHostResolver(std::shared_ptr<IHostResolver> resolver);

    void SetAuthServerList(ServerList list, VELMAR_COMMON::ServerCommunicationModeType mode,
                           const std::string& key);
    void SetInterfaceAuthServerList(const CClientNetworkInterface& nwIf, ServerList list,
                                    VELMAR_COMMON::ServerCommunicationModeType mode, const std::string& key);
    // IP mode appends (names resolved); host-name and FQDN modes replace.
    // IP version 0 is the configured one.
    void GetAuthServerList(const CClientNetworkInterface& nwIf, ServerList& out,
                           VELMAR_COMMON::ServerCommunicationModeType mode,
                           VELMAR_COMMON::IPVersion ipVersion);
    // IP lists by the configured IP version, names not resolved. The
    // interface's copy (created from the global list when missing, as
    // GetAuthServerList does) replaces out, except that dualBoth with isIPv6
    // appends it (a missing copy becomes the whole of out). Throws
    // BaseException "Newtork Interface name is empty" for an empty name.
    void GetNwIfBasedAuthServerIPList(const std::wstring& ifName, bool isIPv6, ServerList& out);
    // The global IP lists, one after the other as the configured IP version
    // orders them.
    void GetAuthServerIPList(ServerList& out);

    static void SetHttpErrorAuthServer(const std::wstring& ifName, const std::string& server);
    static bool RemoveHttpErrorAuthServerFromList(const std::wstring& ifName, ServerList& list);

    std::map<std::string, std::string> GetAgentProperties() const { return m_AgentProperties; }
    std::string GetAgentConfPath() const { return m_sAgentConfFileName; }

    // agent.conf update: compares the fetched lists and settings with what was
    // loaded, refreshes the interface's list copies, and when anything
    // differs hands the rebuilt file text to the posture service (which alone
    // writes the file). The loaded settings and global IP lists follow only
    // once the posture service took the text. The text never weakens or drops
    // the current "ServerCertificateValidation". The posture-service requests
    // are those of the component factory's client.
    void UpdateGlobalAgentSettings(const CClientNetworkInterface& nwIf, ServerList ipv4, ServerList ipv6,
                                   ServerList hostNames, ServerList fqdns,
                                   std::map<std::string, std::string> settings);
    // A new Properties of agent.conf; throws AgentException "Could not load
    // properties file".
    Properties* LoadAgentProperties();
    bool EnableClientLoadBalance() const;

    // Interface health records, kept in "HealthState.info" of the per-user
    // settings folder (enciphered, 0600, folder 0700; a file that is not the
    // process user's or is writable by others is refused).
    static std::wstring GetHealthStateInfoFile();
    bool LoadHealthStateInfoData();
    // Merges the records of the deciphered file text; false when it does not
    // decode (records of earlier items stay).
    bool ParseHealthStateInfoData(const std::string& text);
    void SaveHealthStateInfoData();
    bool GetNetworkInterfaceHealthState(const std::wstring& ifName, CNetworkInterfaceHealthInfo& out);
    void SetNetworkInterfaceHealthState(const std::wstring& ifName, const CNetworkInterfaceHealthInfo& info);
    HealthInfoMap GetHealthStateMap() const;

    // Preferences ("UserPrefs.properties" in the per-user settings folder,
    // written atomically, 0600, folder created 0700).
    static std::wstring GetUserSettingsFile();
    bool LoadUserSettings();
    void StoreUserSettings(const Properties& prefs);
    std::string GetUserPref(const std::string& key);
    void UpdateUserPref(const std::string& key, const std::string& value);
    void SetNativeCacheEnabled(signed char enabled);

    void SetVPNUserName(const std::string& name);
    std::string GetVPNUserName();
    void SetHealthOnlyModeUserName(const std::string& name);
    std::string GetHealthOnlyModeUserName();

    // Certificate-warning choices, per server text, for the life of the
    // process. A choice to proceed holds only for the certificate whose
    // SHA-256 fingerprint was accepted with it.
    static void SetServerCertWarningUserSelection(const std::string& server,
                                                  VELMAR_COMMON::ServerCertWarningSelection selection,
                                                  const std::string& certFingerprint = "");
    static VELMAR_COMMON::ServerCertWarningSelection
    GetServerCertWarningUserSelection(const std::string& server);
    static void ClearServerCertWarningUserSelection();
    // The certificate fingerprint stored with the server's choice; empty
    // when none was stored with it.
    static std::string GetServerCertWarningFingerprint(const std::string& server);
    // Whether to send a request to server and whether to validate its
    // certificate; the action comes from the local agent.conf only. With
    // validate false under WarnAndProceed, *pinnedFingerprint is the one
    // certificate the server may present.
    static bool GetServerCertValidationAndProceedFlag(const std::wstring& ifName, const std::string& server,
                                                      bool& validate,
                                                      std::string* pinnedFingerprint = nullptr);

private:
    // Fills the health records from the health-state file.
    bool LoadHealthStateFile();
    // The per-user settings folder, created 0700 when missing; caller names
    // the operation in log lines. Throws BadFileException.
    static std::string LocalSettingsFolder(const wchar_t* caller);
    // The interface's copy of the family that mode, version and isIPv6 choose,
    // made from the global list when missing (*created then true); null for no
    // family. The caller holds the per-interface lock.
    ServerList* InterfaceCopy(const std::wstring& name, VELMAR_COMMON::ServerCommunicationModeType mode,
                              VELMAR_COMMON::IPVersion version, bool isIPv6, const ServerList** global,
                              bool* created = nullptr);

    std::map<std::string, std::string> m_AgentProperties;
    ServerList m_AuthServerList;
    ServerList m_AuthServerListIPv6;
    ServerList m_AuthServerListHostName;
    ServerList m_AuthServerListFQDN;
    InterfaceServerListMap m_InterfaceAuthServerMap;
    InterfaceServerListMap m_InterfaceAuthServerIPv6Map;
    InterfaceServerListMap m_InterfaceAuthServerHostNameMap;
    InterfaceServerListMap m_InterfaceAuthServerFQDNMap;
    Properties m_UserPrefs;
    std::mutex m_MutexAuthServerList;
    std::mutex m_MutexInterfaceAuthServerMap;
    std::mutex m_MutexUserNames;
    std::string m_sVPNUserName;
    std::string m_sHealthOnlyModeUserName;
    std::string m_sAgentConfFileName;
    HealthInfoMap m_InterfaceHealthInfoMap;
    mutable std::mutex m_MutexInterfaceHealthInfo;
    std::mutex m_MutexHealthStateFile;
};
