#include "SentrelPluginManager/client/http/ControllerHttpClient.h"

#include <chrono>

#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::CHttpResponseSPtr;
using VELMAR_COMMON::CHttpUtils;
using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.ControllerHttpClient");

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool SameIgnoringCase(const std::string& a, const char* b)
{
    std::string lower;
    for (char c : a)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == b;
}

void Wipe(std::string& text)
{
    if (!text.empty())
        VELMAR_COMMON::SystemUtils::SecureClearMemory(&text[0], static_cast<int32_t>(text.size()));
    text.clear();
}

} // namespace

CControllerHttpClient::CControllerHttpClient(URL url, IpAddress localAddress, CAgentSettingsSPtr settings)
    : CWsHttpClient(url, localAddress, std::move(settings))
{
    m_ControllerConn = std::make_unique<CHostHttpConnClient>(url.m_sHost, true, localAddress);
}

CControllerHttpClient::~CControllerHttpClient()
{
    m_ControllerConn.reset();
}

std::string CControllerHttpClient::FormEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string CControllerHttpClient::BuildFormData(const std::string& userAttr, const std::string& username,
                                                 const std::string& passwordAttr, const std::string& password,
                                                 const std::string& macAttr, const std::string& clientMac)
{
    std::string data = FormEncode(userAttr) + "=" + FormEncode(username) + "&" + FormEncode(passwordAttr) +
                       "=" + FormEncode(password);
    if (!macAttr.empty() && !clientMac.empty())
        data += "&" + FormEncode(macAttr) + "=" + FormEncode(clientMac);
    return data;
}

CHttpResponseSPtr CControllerHttpClient::SubmitToUrl(const std::string& url, const std::string& method,
                                                     const std::string& params, bool followRedirect)
{
    if (url.compare(0, 7, "http://") == 0) {
        QS_LOG_ERROR(s_log, L"SubmitToUrl: Refused controller URL that is not https - " << LogExcerpt(url));
        throw AgentException("Controller URL is not https");
    }
    const bool post = SameIgnoringCase(method, "post");
    return m_ControllerConn->DoSubmit(url, params, post ? CHttpUtils::CONTENT_TYPE_FORM_POST : std::string(),
                                      post, followRedirect, false);
}

bool CControllerHttpClient::SubmitForm(std::string username, std::string password, std::string clientMac)
{
    if (!m_AgentSettings) {
        Wipe(password);
        return false;
    }
    std::string data =
        BuildFormData(m_AgentSettings->GetUsernameAttr(), username, m_AgentSettings->GetPasswordAttr(),
                      password, m_AgentSettings->GetClientMacAttr(), clientMac);
    Wipe(password);
    QS_LOG_DEBUG(s_log, L"SubmitForm: Client MAC attr=" << Widen(m_AgentSettings->GetClientMacAttr())
                                                        << L", Client MAC=" << Widen(clientMac));
    bool sent = false;
    try {
        // Credentials go by POST only, whatever the configured method.
        SubmitToUrl(m_AgentSettings->GetFormSubmitUrl(), "POST", data, true);
        sent = true;
    } catch (const AgentException& e) {
        QS_LOG_WARN(s_log, L"SubmitForm: Exception submitting to controller - " << Widen(e.what()));
    }
    Wipe(data);
    return sent;
}

CHttpResponseSPtr CControllerHttpClient::Logout(bool followRedirect)
{
    if (!m_AgentSettings)
        return CHttpResponseSPtr();
    try {
        const std::string url = m_AgentSettings->GetLogoutUrl();
        const std::string method = m_AgentSettings->GetLogoutSubmitMethod();
        if (!url.empty() && !method.empty())
            return SubmitToUrl(url, method, m_AgentSettings->GetLogoutParams(), followRedirect);
        QS_LOG_INFO(s_log, L"Logout: Skip logout - logout URL or method not present");
    } catch (const AgentException& e) {
        QS_LOG_WARN(s_log, L"Logout: Ignore exception during logout - " << Widen(e.what()));
    }
    return CHttpResponseSPtr();
}

CAuthStatusSPtr CControllerHttpClient::GetRequestStatus(const std::string& statusUrl)
{
    if (!m_WebAuthServiceConn)
        return CAuthStatusSPtr();
    try {
        CHttpResponseSPtr response = m_WebAuthServiceConn->Submit(statusUrl, "", "", true, false);
        if (response && response->IsRedirectResponse())
            response = m_WebAuthServiceConn->FollowRedirect(response->GetRedirectLocation(), true);
        if (!response)
            return CAuthStatusSPtr();
        if (response->IsSuccess())
            return ReadAuthStatus(response->GetResponseBody());
        QS_LOG_ERROR(s_log, L"GetRequestStatus: Response Error message = "
                                << Widen(response->GetErrorMsg()) << L", Status text = "
                                << Widen(response->GetStatusText()));
    } catch (const AgentException& e) {
        QS_LOG_ERROR(s_log,
                     L"GetRequestStatus: Error in submitting Request Status query - " << Widen(e.what()));
    }
    return CAuthStatusSPtr();
}

CAuthStatusSPtr CControllerHttpClient::PollRequestStatus(std::string statusUrl)
{
    VELMAR_COMMON::GetClock().Sleep(std::chrono::seconds(POLL_STATUS_INITIAL_SLEEP_SEC));
    for (int query = 1; query <= MAX_WEBAUTH_STATUS_QUERY_RETRIES; ++query) {
        CAuthStatusSPtr status = GetRequestStatus(statusUrl);
        if (status) {
            QS_LOG_DEBUG(s_log, L"PollRequestStatus: Auth status response: "
                                    << Widen(CWebAuthMessageFactory::AuthResponseToString(status)));
            if (status->GetStatus() == AUTH_STATUS_ERROR)
                return CAuthStatusSPtr();
            return status;
        }
        if (query == MAX_WEBAUTH_STATUS_QUERY_RETRIES)
            break;
        VELMAR_COMMON::GetClock().Sleep(std::chrono::seconds(POLL_STATUS_RETRY_DELAY_SEC));
    }
    return CAuthStatusSPtr();
}

void CControllerHttpClient::SetLocalAddress(IpAddress address)
{
    m_ControllerConn->SetLocalAddress(address);
    CWsHttpClient::SetLocalAddress(address);
}

void CControllerHttpClient::CancelWebAuthRequest()
{
    m_ControllerConn->CancelRequest();
    CWsHttpClient::CancelWebAuthRequest();
}
