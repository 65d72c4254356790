// The web-authentication service client: posts the authentication request,
// posture notification and posture re-evaluation documents of one interface
// to the policy server and reads the replies. One attempt per call.
//
// Results: an empty pointer when nothing was sent (the stored certificate
// choice forbids the server, or no path); every failure of a sent post is an
// exception (AgentHttpErrorException for 404 and 503 answers to an
// authentication post).
#pragma once

#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentSettings.h"
#include "SentrelPluginManager/agent/WebAuthMessageFactory.h"
#include "SentrelPluginManager/agent/WebAuthRecords.h"
#include "SentrelPluginManager/client/http/HostHttpConnClient.h"
#include "SentrelPluginManager/client/http/URL.h"

class IWebAuthServicesClient {
public:
    virtual CPostureNotifyResponseSPtr SendPosture(CPostureNotifyRequestSPtr request) = 0;
    virtual CPostureReevalResponseSPtr SendPostureReeval(CPostureReevalRequestSPtr request) = 0;
    virtual CAuthStatusSPtr SubmitWebAuth(CAuthRequestSPtr request, bool flag) = 0;
    virtual void SetConnectionRequestTimeout(int seconds) = 0;
    virtual ~IWebAuthServicesClient() = default;
};

class CWsHttpClient : public IWebAuthServicesClient {
public:
    enum tagWebAuthURLType : int32_t {
        WEBAUTH_URL_AUTH = 0,
        WEBAUTH_URL_POSTURE_NOTIFY = 1,
        WEBAUTH_URL_POSTURE_ONLY = 2,
        WEBAUTH_URL_POSTURE_RE_EVAL = 3,
    };

    static const std::string APP_SUFFIX;
    static const std::string WEBAUTH_SERVICE_URL_PREFIX;
    static const std::string WEBAUTH_AUTH_POST_URL;
    static const std::string WEBAUTH_POSTURE_NOTIFY_URL;
    static const std::string WEBAUTH_POSTURE_ONLY_POST_URL;
    static const std::string WEBAUTH_POSTURE_RE_EVAL_URL;
    static const std::string WEBAUTH_AUTH_POST_URL_V3;
    static const std::string WEBAUTH_POSTURE_NOTIFY_URL_V3;
    static const std::string WEBAUTH_POSTURE_ONLY_POST_URL_V3;
    static const std::string WEBAUTH_POSTURE_RE_EVAL_URL_V3;
    static constexpr bool SECURE_CONNECTION = true;

    // Throws AgentException when the connection or the factory cannot be made.
    CWsHttpClient(URL url, VELMAR_COMMON::IpAddress localAddress, CAgentSettingsSPtr settings);
    ~CWsHttpClient() override;

    CPostureNotifyResponseSPtr SendPosture(CPostureNotifyRequestSPtr request) override;
    CPostureReevalResponseSPtr SendPostureReeval(CPostureReevalRequestSPtr request) override;
    CAuthStatusSPtr SubmitWebAuth(CAuthRequestSPtr request, bool flag) override;
    void SetConnectionRequestTimeout(int seconds) override;

    virtual void SetLocalAddress(VELMAR_COMMON::IpAddress address);
    void CancelWebAuthRequest();
    std::string GetWebAuthURL(int32_t type) const;

    std::string GetRequestXml(const CAuthRequestSPtr& request);
    std::string GetRequestXml(const CPostureNotifyRequestSPtr& request);
    std::string GetRequestXml(const CPostureReevalRequestSPtr& request);
    CAuthStatusSPtr ReadAuthStatus(const std::string& text);
    CPostureNotifyResponseSPtr ReadPostureNotifyResponse(const std::string& text);
    CPostureReevalResponseSPtr ReadReevalResponse(const std::string& text);

protected:
    std::shared_ptr<CWebAuthMessageFactory> m_MessageFactory;
    CAgentSettingsSPtr m_AgentSettings;
    std::shared_ptr<CAuthServerHttpConnClient> m_WebAuthServiceConn;

private:
    // Asks the stored certificate choice; false: do not send. Sets the
    // connection's verify switch when sending.
    bool MaySend(const wchar_t* operation);
    template <typename Reply, typename Request>
    Reply PostPosture(const Request& request, int32_t kind, const wchar_t* operation, const char* notInitText,
                      const char* nullText, const char* baseText,
                      Reply (CWsHttpClient::*read)(const std::string&));
};
