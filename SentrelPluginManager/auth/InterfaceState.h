// CInterfaceState: one interface's relation to the policy server selected for
// it (server, its settings, the credentials in use, the outcome of the last
// authentication, the address records sent with requests, the enforcement
// attributes and the opaque state the server returned). Server selection
// creates it; the session fills it on the controller thread. No lock of its
// own; getters return copies or new references.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentSettings.h"
#include "SentrelPluginManager/agent/WebAuthRecords.h"
#include "SentrelPluginManager/auth/NetworkInterfaceInfo.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "common/SoHFactory/HealthTypes.h"

class CEnfProfileAttrs;
typedef std::shared_ptr<CEnfProfileAttrs> CEnfProfileAttrsSPtr;

class CInterfaceState;
typedef std::shared_ptr<CInterfaceState> CInterfaceStateSPtr;

class CInterfaceState {
public:
    explicit CInterfaceState(const std::string& authServer);
    CInterfaceState(const std::string& authServer, const URL& codeBase, const CAgentSettingsSPtr& settings);
    virtual ~CInterfaceState();

    std::string GetAuthServer() const { return m_sAuthServer; }
    URL GetCodeBase() const { return m_CodeBase; }
    CAgentSettingsSPtr GetSettings() const { return m_spSettings; }
    // A server address and settings are both present.
    bool IsManaged() const;

    CUserAuthInfo GetAuthInfo() const { return m_AuthInfo; }
    void UpdateAuthInfo(const CUserAuthInfo& info) { m_AuthInfo.Update(info); }
    bool IsAuthComplete() const { return m_bAuthComplete; }
    void SetAuthComplete(bool complete) { m_bAuthComplete = complete; }
    bool IsAuthSuccess() const { return m_bAuthSuccess; }
    void SetAuthSuccess(bool success) { m_bAuthSuccess = success; }
    VELMAR_COMMON::tagHealthState GetHealthState() const { return m_eHealthState; }
    void SetHealthState(VELMAR_COMMON::tagHealthState state) { m_eHealthState = state; }
    std::list<CNetworkInterfaceInfo> GetNwIfList() const { return m_lstNwIfList; }
    void SetNwIfList(const std::list<CNetworkInterfaceInfo>& list) { m_lstNwIfList = list; }
    CEnfProfileAttrsSPtr GetEnfAttrs() const { return m_spEnfAttrs; }
    void SetEnfAttrs(const CEnfProfileAttrsSPtr& attrs) { m_spEnfAttrs = attrs; }
    std::string GetOpaqueAuthState() const { return m_sOpaqueAuthState; }
    void SetOpaqueAuthState(const std::string& state) { m_sOpaqueAuthState = state; }

    // Request records carrying this interface's address list (copied) and,
    // for the re-evaluation, its opaque state. Attributes go in key order.
    CAuthRequestSPtr GetAuthRequest(const std::string& userName, const std::string& password,
                                    bool passwordEncrypted, const std::string& soh,
                                    const std::string& statusMessage,
                                    const std::map<std::string, std::string>& attributes,
                                    const std::wstring& clientCertFilePath) const;
    CPostureNotifyRequestSPtr
    GetPostureNotificationRequest(const std::string& userName, const std::string& soh,
                                  const std::map<std::string, std::string>& attributes) const;
    CPostureReevalRequestSPtr GetPostureReevalReq(const std::string& soh) const;

private:
    CEnfProfileAttrsSPtr m_spEnfAttrs;
    bool m_bAuthComplete = false;
    CUserAuthInfo m_AuthInfo;
    std::string m_sAuthServer;
    bool m_bAuthSuccess = false;
    URL m_CodeBase;
    VELMAR_COMMON::tagHealthState m_eHealthState = VELMAR_COMMON::NOTSET;
    std::list<CNetworkInterfaceInfo> m_lstNwIfList;
    std::string m_sOpaqueAuthState;
    CAgentSettingsSPtr m_spSettings;
};
