#include "SentrelPluginManager/client/http/WsHttpClient.h"

#include "SentrelPluginManager/client/http/InvalidReplyException.h"

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/client/http/AgentHttpErrorException.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::CHttpResponseSPtr;
using VELMAR_COMMON::CHttpUtils;
using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.WsHttpClient");

const VELMAR_COMMON::TextId INTERFACE_CONTROLLER_SUBMIT_FAILED_TEXT = static_cast<VELMAR_COMMON::TextId>(380);

std::string SubmitFailedText()
{
    return StringUtils::convertWideStringToString(
        VELMAR_COMMON::CTextStore::GetTextFromResource(INTERFACE_CONTROLLER_SUBMIT_FAILED_TEXT), false);
}

// Wipes the document text (it may hold the password) when it goes out of scope.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : m_text(text) {}
    ~WipeOnExit()
    {
        if (!m_text.empty())
            SystemUtils::SecureClearMemory(&m_text[0], static_cast<int32_t>(m_text.size()));
        m_text.clear();
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& m_text;
};

} // namespace

const std::string CWsHttpClient::APP_SUFFIX = SystemUtils::GetAgentShortName();
const std::string CWsHttpClient::WEBAUTH_SERVICE_URL_PREFIX = "/networkservices/webauthservice";
const std::string CWsHttpClient::WEBAUTH_AUTH_POST_URL = "/v2/Access/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_POSTURE_NOTIFY_URL = "/v2/PostureNotify/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_POSTURE_ONLY_POST_URL = "/v2/PostureCheck/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_POSTURE_RE_EVAL_URL = "/v2/PostureReeval/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_AUTH_POST_URL_V3 = "/v3/Access/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_POSTURE_NOTIFY_URL_V3 = "/v3/PostureNotify/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_POSTURE_ONLY_POST_URL_V3 = "/v3/PostureCheck/" + APP_SUFFIX;
const std::string CWsHttpClient::WEBAUTH_POSTURE_RE_EVAL_URL_V3 = "/v3/PostureReeval/" + APP_SUFFIX;

CWsHttpClient::CWsHttpClient(URL url, IpAddress localAddress, CAgentSettingsSPtr settings)
{
    QS_LOG_DEBUG(s_log, L"CWsHttpClient: URL=" << Widen(url.m_sHost));
    try {
        m_WebAuthServiceConn = std::make_shared<CAuthServerHttpConnClient>(
            url.m_sHost, WEBAUTH_SERVICE_URL_PREFIX, SECURE_CONNECTION, localAddress);
        // Posts keep the session's own whole-request limit (set before each).
        m_WebAuthServiceConn->SetConnectionRequestTimeout(0);
        m_MessageFactory = std::make_shared<CWebAuthMessageFactory>();
        m_AgentSettings = std::move(settings);
    } catch (const AgentException& e) {
        QS_LOG_ERROR(s_log, L"CWsHttpClient: Exception caught - " << Widen(e.what()));
        throw AgentException(e.what());
    }
}

CWsHttpClient::~CWsHttpClient()
{
    m_WebAuthServiceConn.reset();
    m_AgentSettings.reset();
    m_MessageFactory.reset();
}

void CWsHttpClient::SetConnectionRequestTimeout(int seconds)
{
    if (m_WebAuthServiceConn)
        m_WebAuthServiceConn->SetConnectionRequestTimeout(seconds);
}

void CWsHttpClient::SetLocalAddress(IpAddress address)
{
    if (m_WebAuthServiceConn)
        m_WebAuthServiceConn->SetLocalAddress(address);
}

void CWsHttpClient::CancelWebAuthRequest()
{
    if (m_WebAuthServiceConn)
        m_WebAuthServiceConn->CancelRequest();
}

std::string CWsHttpClient::GetWebAuthURL(int32_t type) const
{
    const bool v3 = m_AgentSettings && m_AgentSettings->GetAuthType() == AUTH_TYPE_CERTIFICATE;
    if (v3)
        QS_LOG_DEBUG(s_log,
                     L"GetWebAuthURL: Using v3 url as as certificate based authentication is enabled in "
                     L"the agent settings");
    else
        QS_LOG_DEBUG(s_log,
                     L"GetWebAuthURL: Using v2 url as certificate based authentication is not enabled in "
                     L"the agent settings");
    switch (type) {
    case WEBAUTH_URL_AUTH:
        return v3 ? WEBAUTH_AUTH_POST_URL_V3 : WEBAUTH_AUTH_POST_URL;
    case WEBAUTH_URL_POSTURE_NOTIFY:
        return v3 ? WEBAUTH_POSTURE_NOTIFY_URL_V3 : WEBAUTH_POSTURE_NOTIFY_URL;
    case WEBAUTH_URL_POSTURE_ONLY:
        return v3 ? WEBAUTH_POSTURE_ONLY_POST_URL_V3 : WEBAUTH_POSTURE_ONLY_POST_URL;
    case WEBAUTH_URL_POSTURE_RE_EVAL:
        return v3 ? WEBAUTH_POSTURE_RE_EVAL_URL_V3 : WEBAUTH_POSTURE_RE_EVAL_URL;
    default:
        QS_LOG_WARN(s_log, L"GetWebAuthURL: Invalid WebAuth URL Type - " << type);
        return std::string();
    }
}

namespace {

template <typename Request>
std::string MarshalRequest(const std::shared_ptr<CWebAuthMessageFactory>& factory, const Request& request,
                           std::string (*toString)(const Request&), const char* failure)
{
    try {
        if (!factory) {
            QS_LOG_ERROR(s_log, L"GetRequestXml: Web Auth Message Factory not created");
            throw AgentException(failure);
        }
        std::string document = factory->Marshal(request);
        QS_LOG_INFO(s_log, L"GetRequestXml: Request=" << Widen(toString(request)));
        return document;
    } catch (const std::exception&) {
        QS_LOG_ERROR(s_log, L"GetRequestXml: Error creating request");
        throw AgentException(failure);
    }
}

template <typename Reply>
Reply UnmarshalReply(const std::shared_ptr<CWebAuthMessageFactory>& factory, const std::string& text,
                     const wchar_t* operation, const char* failure)
{
    try {
        if (!factory) {
            QS_LOG_ERROR(s_log, operation << L": Web Auth Message Factory not created");
            throw AgentException(failure);
        }
        Reply reply;
        factory->Unmarshal(text, reply);
        if (!reply)
            throw AgentInvalidReplyException(failure);
        return reply;
    } catch (const std::exception&) {
        QS_LOG_ERROR(s_log, operation << L": Invalid response");
        throw AgentInvalidReplyException(failure);
    }
}

} // namespace

std::string CWsHttpClient::GetRequestXml(const CAuthRequestSPtr& request)
{
    return MarshalRequest(m_MessageFactory, request, &CWebAuthMessageFactory::AuthRequestToString,
                          "Error creating authentication request");
}

std::string CWsHttpClient::GetRequestXml(const CPostureNotifyRequestSPtr& request)
{
    return MarshalRequest(m_MessageFactory, request, &CWebAuthMessageFactory::PostureNotifyRequestToString,
                          "Error creating posture notification request");
}

std::string CWsHttpClient::GetRequestXml(const CPostureReevalRequestSPtr& request)
{
    return MarshalRequest(m_MessageFactory, request, &CWebAuthMessageFactory::PostureReevalRequestToString,
                          "Error creating posture re-eval request");
}

CAuthStatusSPtr CWsHttpClient::ReadAuthStatus(const std::string& text)
{
    return UnmarshalReply<CAuthStatusSPtr>(m_MessageFactory, text, L"ReadAuthStatus",
                                           "Authentication failed: invalid response");
}

CPostureNotifyResponseSPtr CWsHttpClient::ReadPostureNotifyResponse(const std::string& text)
{
    CPostureNotifyResponseSPtr reply = UnmarshalReply<CPostureNotifyResponseSPtr>(
        m_MessageFactory, text, L"ReadPostureNotifyResponse", "Invalid response");
    QS_LOG_DEBUG(s_log, L"ReadPostureNotifyResponse: Posture notify response: "
                            << Widen(CWebAuthMessageFactory::PostureNotifyResponseToString(reply)));
    return reply;
}

CPostureReevalResponseSPtr CWsHttpClient::ReadReevalResponse(const std::string& text)
{
    return UnmarshalReply<CPostureReevalResponseSPtr>(m_MessageFactory, text, L"ReadReevalResponse",
                                                      "Posture Re-evaluation failed: invalid response");
}

bool CWsHttpClient::MaySend(const wchar_t* operation)
{
    const std::string server = m_WebAuthServiceConn->GetHost();
    bool validate = false;
    std::string pin;
    const bool proceed =
        CAgentResourceHolder::GetServerCertValidationAndProceedFlag(L"", server, validate, &pin);
    QS_LOG_DEBUG(s_log, operation << L": Server - " << Widen(server) << L", Server Cert Validation Flag - "
                                  << (validate ? 1 : 0) << L" Proceed flag - " << (proceed ? 1 : 0));
    if (!proceed) {
        QS_LOG_DEBUG(s_log, operation << L": User selected not to proceed for " << Widen(server));
        return false;
    }
    m_WebAuthServiceConn->SetVerifyServerCertificate(validate);
    m_WebAuthServiceConn->SetPinnedServerCertificate(validate ? std::string() : pin);
    return true;
}

CAuthStatusSPtr CWsHttpClient::SubmitWebAuth(CAuthRequestSPtr request, bool /*flag*/)
{
    const int32_t kind =
        m_AgentSettings && m_AgentSettings->IsHealthOnly() ? WEBAUTH_URL_POSTURE_ONLY : WEBAUTH_URL_AUTH;
    const std::string path = GetWebAuthURL(kind);
    if (SystemUtils::IsAgentServiceMode())
        QS_LOG_INFO(s_log, L"SubmitWebAuth: Sentrel running in Service mode. Posting request to URL="
                               << Widen(path));
    else
        QS_LOG_INFO(s_log, L"SubmitWebAuth: Posting request to URL=" << Widen(path));
    if (path.empty()) {
        QS_LOG_ERROR(s_log, L"SubmitWebAuth: Service Uri is empty - '" << Widen(path) << L"'.");
        return CAuthStatusSPtr();
    }
    const std::string errorText = SubmitFailedText();
    if (!m_WebAuthServiceConn) {
        QS_LOG_ERROR(s_log,
                     L"SubmitWebAuth: Sending web auth request failed. Web Auth Service Connection not "
                     L"initialized.");
        throw AgentException(errorText);
    }
    if (!MaySend(L"SubmitWebAuth"))
        return CAuthStatusSPtr();

    CHttpResponseSPtr response;
    {
        std::string document;
        WipeOnExit wipe(document);
        try {
            document = GetRequestXml(request);
        } catch (...) {
            if (request)
                request->ClearPassword();
            throw;
        }
        if (request)
            request->ClearPassword();
        response = m_WebAuthServiceConn->Submit(path, document, CHttpUtils::CONTENT_TYPE_XML, true, false);
    }
    if (!response)
        throw AgentException(errorText);
    if (!response->IsSuccess()) {
        const int status = response->GetStatusCode();
        if (status == 404 || status == 503) {
            QS_LOG_ERROR(s_log,
                         L"SubmitWebAuth: Received HTTP Error while sending web auth request - " << status);
            throw AgentHttpErrorException(errorText, status);
        }
        if (response->IsError())
            throw AgentException(errorText + " " + response->GetErrorMsg());
        throw AgentException(errorText);
    }
    return ReadAuthStatus(response->GetResponseBody());
}

template <typename Reply, typename Request>
Reply CWsHttpClient::PostPosture(const Request& request, int32_t kind, const wchar_t* operation,
                                 const char* notInitText, const char* nullText, const char* baseText,
                                 Reply (CWsHttpClient::*read)(const std::string&))
{
    std::string document = GetRequestXml(request);
    WipeOnExit wipe(document);
    const std::string path = GetWebAuthURL(kind);
    QS_LOG_INFO(s_log, operation << L": Posting request to URL=" << Widen(path));
    if (!m_WebAuthServiceConn) {
        QS_LOG_ERROR(s_log, operation << L": " << notInitText);
        throw AgentException(baseText);
    }
    if (!MaySend(operation))
        return Reply();
    CHttpResponseSPtr response =
        m_WebAuthServiceConn->Submit(path, document, CHttpUtils::CONTENT_TYPE_XML, true, false);
    if (!response) {
        QS_LOG_ERROR(s_log, operation << L": " << nullText);
        throw AgentException(baseText);
    }
    if (!response->IsSuccess()) {
        if (response->IsError())
            throw AgentException(std::string(baseText) + " " + response->GetErrorMsg());
        throw AgentException(baseText);
    }
    return (this->*read)(response->GetResponseBody());
}

CPostureNotifyResponseSPtr CWsHttpClient::SendPosture(CPostureNotifyRequestSPtr request)
{
    return PostPosture<CPostureNotifyResponseSPtr>(
        request, WEBAUTH_URL_POSTURE_NOTIFY, L"SendPosture",
        "Sending posture notification request failed. Web Auth Service Connection not initialized.",
        "Sending posture notification request failed. Null Response received.",
        "Sending posture notification request failed.", &CWsHttpClient::ReadPostureNotifyResponse);
}

CPostureReevalResponseSPtr CWsHttpClient::SendPostureReeval(CPostureReevalRequestSPtr request)
{
    return PostPosture<CPostureReevalResponseSPtr>(
        request, WEBAUTH_URL_POSTURE_RE_EVAL, L"SendPostureReeval",
        "Sending posture notification re-eval failed. Web Auth Service Connection not initialized.",
        "Sending posture notification re-eval failed. Null Response received",
        "Sending posture notification re-eval failed.", &CWsHttpClient::ReadReevalResponse);
}
