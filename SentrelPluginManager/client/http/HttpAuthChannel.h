// The authentication channel of one network interface: the probe, the
// agent-settings client and the web-authentication client (or, in
// form-submit mode, the controller client serving in both roles), every one
// bound to the interface's address.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/client/http/AgentAppHttpClient.h"
#include "SentrelPluginManager/client/http/ControllerHttpClient.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "SentrelPluginManager/client/http/UriHttpConnClient.h"
#include "SentrelPluginManager/client/http/WsHttpClient.h"

class CAuthChannelComponent {
public:
    CAuthChannelComponent(VELMAR_COMMON::IpAddress localAddr, const CClientNetworkInterface& nwIf)
        : m_LocalAddr(localAddr), m_sInterfaceName(nwIf.m_wsIfName), m_Interface(nwIf)
    {
    }
    virtual ~CAuthChannelComponent() = default;

    VELMAR_COMMON::IpAddress GetLocalAddr() const { return m_LocalAddr; }
    std::wstring GetInterfaceName() const { return m_sInterfaceName; }
    std::string GetName() const { return "Auth Channel Component"; }

    virtual CAgentAppHttpClient* GetAgentAppClient() = 0;
    virtual IControllerClient* GetControllerConn() = 0;
    virtual IWebAuthServicesClient* GetWebAuthServicesClient() = 0;
    virtual CAgentSettingsSPtr Init(URL url, tagInterfaceType type, bool loggedOut) = 0;
    virtual void Init(URL url, CAgentSettingsSPtr settings) = 0;
    virtual bool IsAuthServerReachable(std::string server) = 0;
    virtual void SetLocalAddr(VELMAR_COMMON::IpAddress address) = 0;
    virtual void SetInterfaceName(const std::wstring& name) = 0;
    virtual void CancelAuthServerReachableRequest() = 0;
    virtual bool GetIsServerCertError() = 0;
    virtual void ClearServerCertError() = 0;
    // Fingerprint of the certificate that failed in the last settings fetch
    // (see CAgentAppHttpClient::GetServerCertFingerprint); empty without one.
    virtual std::string GetServerCertFingerprint() { return std::string(); }

protected:
    VELMAR_COMMON::IpAddress m_LocalAddr;
    std::wstring m_sInterfaceName;
    CClientNetworkInterface m_Interface;
};

typedef std::shared_ptr<CAuthChannelComponent> CAuthChannelComponentSPtr;

class CHttpAuthChannel : public CAuthChannelComponent {
public:
    static const char* const PROBE_URI;

    CHttpAuthChannel(VELMAR_COMMON::IpAddress localAddr, const CClientNetworkInterface& nwIf);
    ~CHttpAuthChannel() override;

    CAgentAppHttpClient* GetAgentAppClient() override;
    IControllerClient* GetControllerConn() override;
    IWebAuthServicesClient* GetWebAuthServicesClient() override;
    CAgentSettingsSPtr Init(URL url, tagInterfaceType type, bool loggedOut) override;
    void Init(URL url, CAgentSettingsSPtr settings) override;
    bool IsAuthServerReachable(std::string server) override;
    void SetLocalAddr(VELMAR_COMMON::IpAddress address) override;
    void SetInterfaceName(const std::wstring& name) override;
    void CancelAuthServerReachableRequest() override;
    bool GetIsServerCertError() override;
    void ClearServerCertError() override;
    std::string GetServerCertFingerprint() override;
    void CancelWebAuthRequest();
    // Whole-request limit of the reachability probe's following requests.
    void SetProbeRequestTimeout(int seconds);

    // Throws AgentException "Component has not been initialized" until the
    // first Init with settings.
    void CheckInit() const;

protected:
    // Seams for the clients the channel makes; tests count and replace them.
    virtual CAgentAppHttpClient* NewAgentAppClient(const URL& url);
    virtual CControllerHttpClient* NewControllerClient(const URL& url, CAgentSettingsSPtr settings);
    virtual CWsHttpClient* NewWebAuthClient(const URL& url, CAgentSettingsSPtr settings);

private:
    void DeleteWebAuthClients();

    bool m_bInitialized = false;
    std::shared_ptr<CUriHttpConnClient> m_UriHttpConnClient;
    CAgentAppHttpClient* m_AgentAppClient = nullptr;
    CControllerHttpClient* m_ControllerClient = nullptr;
    CWsHttpClient* m_WebAuthServicesClient = nullptr;
    mutable std::mutex m_Mutex;
};
