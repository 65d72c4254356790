// The web-authentication client of an interface in form-submit mode: every
// post of CWsHttpClient, plus the controller's credentials form, its logout
// and the poll for the result of a pending request.
//
// Credentials travel only by POST over https: a form or logout URL that
// begins "http://" is refused, and the form is posted whatever method the
// settings name.
#pragma once

#include <memory>
#include <string>

#include "SentrelPluginManager/client/http/WsHttpClient.h"

class IControllerClient {
public:
    virtual VELMAR_COMMON::CHttpResponseSPtr Logout(bool followRedirect) = 0;
    virtual CAuthStatusSPtr PollRequestStatus(std::string statusUrl) = 0;
    virtual bool SubmitForm(std::string username, std::string password, std::string clientMac) = 0;

protected:
    ~IControllerClient() = default;
};

class CControllerHttpClient : public CWsHttpClient, public IControllerClient {
public:
    static constexpr int POLL_STATUS_INITIAL_SLEEP_SEC = 1;
    static constexpr int POLL_STATUS_RETRY_DELAY_SEC = 3;
    static constexpr int MAX_WEBAUTH_STATUS_QUERY_RETRIES = 5;

    CControllerHttpClient(URL url, VELMAR_COMMON::IpAddress localAddress, CAgentSettingsSPtr settings);
    ~CControllerHttpClient() override;

    VELMAR_COMMON::CHttpResponseSPtr Logout(bool followRedirect) override;
    // Sleeps on the process clock (1 s, then 3 s between queries), at most
    // five queries.
    CAuthStatusSPtr PollRequestStatus(std::string statusUrl) override;
    bool SubmitForm(std::string username, std::string password, std::string clientMac) override;

    // Throws AgentException for an "http://" URL.
    VELMAR_COMMON::CHttpResponseSPtr SubmitToUrl(const std::string& url, const std::string& method,
                                                 const std::string& params, bool followRedirect);
    CAuthStatusSPtr GetRequestStatus(const std::string& statusUrl);
    void SetLocalAddress(VELMAR_COMMON::IpAddress address) override;
    void CancelWebAuthRequest();

    // Percent-encoding of application/x-www-form-urlencoded: every byte but
    // A-Z a-z 0-9 - . _ ~ becomes %XX.
    static std::string FormEncode(const std::string& text);
    // The form body: user=..&password=..[&mac=..] (the MAC field only when
    // both its name and value are set).
    static std::string BuildFormData(const std::string& userAttr, const std::string& username,
                                     const std::string& passwordAttr, const std::string& password,
                                     const std::string& macAttr, const std::string& clientMac);

private:
    std::unique_ptr<CHostHttpConnClient> m_ControllerConn;
};
