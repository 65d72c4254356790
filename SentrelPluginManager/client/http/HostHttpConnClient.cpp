#include "SentrelPluginManager/client/http/HostHttpConnClient.h"

#include <exception>

#include "common/Logging/Log.h"
#include "common/NetworkUtils/Ipv6Helper.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::AgentException;
using VELMAR_COMMON::CHttpResponseSPtr;
using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger hostLog("SentrelPlugin.HostHttpConnClient");
Logger authLog("SentrelPlugin.AuthServerHttpConnClient");

} // namespace

const char* const CHostHttpConnClient::USER_AGENT_VERSION = "6.10.1.181134";

int PolicyServerHttpsPort()
{
    const unsigned long long port = qs_settings::GetNumber("PolicyServerHttpsPort", 443);
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 443;
}

int PolicyServerRequestTimeout()
{
    const unsigned long long secs = qs_settings::GetNumber("PolicyServerRequestTimeoutSecs", 60);
    return secs > 86400 ? 86400 : static_cast<int>(secs);
}

CHostHttpConnClient::CHostHttpConnClient(std::string host, bool secure, IpAddress localAddress)
    : m_sHost(std::move(host)), m_bSecure(secure)
{
    SetLocalAddress(localAddress);
    SetUserAgentVersion(USER_AGENT_VERSION);
    SetConnectionRequestTimeout(PolicyServerRequestTimeout());
}

std::string PolicyServerRequestHost(const std::string& server)
{
    std::string host = VELMAR_COMMON::Ipv6Helper::CheckAddSqBracketsIfIPv6(server, nullptr);
    const int port = PolicyServerHttpsPort();
    if (port != 443)
        host += ":" + std::to_string(port);
    return host;
}

CHttpResponseSPtr CHostHttpConnClient::DoSubmit(const std::string& url, const std::string& data,
                                                const std::string& contentType, bool post,
                                                bool followRedirect, bool /*flag*/)
{
    return CHttpClientWrapper::DoSubmit(PolicyServerRequestHost(m_sHost), m_bSecure, url, data, contentType,
                                        post, followRedirect, m_bVerifyServerCertificate);
}

int CHostHttpConnClient::DownloadFile(const std::string& url, bool verifyServerCertificate,
                                      const std::string& savePath, int failRetryCount)
{
    if (url.compare(0, 8, "https://") != 0) {
        QS_LOG_ERROR(hostLog, L"DownloadFile: Refused URL that is not https - '"
                                  << VELMAR_COMMON::Logging::LogExcerpt(url) << L"'");
        return -1;
    }
    if (!verifyServerCertificate)
        QS_LOG_WARN(hostLog, L"DownloadFile: Server certificate verification is always on for downloads");
    if (failRetryCount <= 0) {
        QS_LOG_DEBUG(hostLog, L"DownloadFile: Invalid Fail Retry Count value - " << failRetryCount
                                                                                 << L". Setting it to 1.");
        failRetryCount = 1;
    }
    int result = -1;
    for (int attempt = 0; attempt < failRetryCount; ++attempt) {
        QS_LOG_INFO(hostLog, L"DownloadFile: Downloading file from URL - '"
                                 << Widen(url) << L"'. Fail Retry count - " << attempt);
        try {
            result = CHttpClientWrapper::DownloadFile(url, true, savePath);
            if (result == 0) {
                QS_LOG_INFO(hostLog, L"DownloadFile: File downloaded successfully.");
                return 0;
            }
            QS_LOG_ERROR(hostLog, L"DownloadFile: Failed to download file from URL - '"
                                      << Widen(url) << L"'. Error - " << result);
        } catch (const std::exception& e) {
            QS_LOG_ERROR(hostLog,
                         L"DownloadFile: Caught Exception while downloading file - " << Widen(e.what()));
            result = -1;
        }
        if (attempt + 1 < failRetryCount)
            QS_LOG_DEBUG(hostLog, L"DownloadFile: Will try to download again.");
    }
    return result;
}

CAuthServerHttpConnClient::CAuthServerHttpConnClient(std::string host, std::string basePath, bool secure,
                                                     IpAddress localAddress)
    : CHostHttpConnClient(std::move(host), secure, localAddress), m_sBasePath(std::move(basePath))
{
}

std::string CAuthServerHttpConnClient::GetFullUri(const std::string& uri) const
{
    if (uri.empty())
        return m_sBasePath;
    if (uri[0] == '/')
        return m_sBasePath + uri;
    return m_sBasePath + "/" + uri;
}

CHttpResponseSPtr CAuthServerHttpConnClient::Submit(const std::string& uri, const std::string& data,
                                                    const std::string& contentType, bool post, bool flag)
{
    try {
        return DoSubmit(GetFullUri(uri), data, contentType, post, false, flag);
    } catch (const AgentException& e) {
        QS_LOG_ERROR(authLog, L"Submit: Submit failed - " << Widen(e.what()));
        throw AgentException(e.what());
    }
}
