#include "common/HttpClientWrapper/HttpClientWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/HttpClientWrapper/CertUtils.h"
#include "common/HttpClientWrapper/CurlLibrary.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"

namespace VELMAR_COMMON {

static Logger s_log("SentrelPlugin.HttpClientWrapper");

const char* const CHttpClientWrapper::CIPHER_LIST =
    "DHE-RSA-AES128-GCM-SHA256 DHE-RSA-AES256-GCM-SHA384 ECDHE-ECDSA-AES128-GCM-SHA256 "
    "ECDHE-ECDSA-AES256-GCM-SHA384 ECDHE-RSA-AES128-GCM-SHA256 ECDHE-RSA-AES256-GCM-SHA384 "
    "ECDHE-ECDSA-AES256-GCM-SHA384 ECDHE-ECDSA-AES128-GCM-SHA256 ECDHE-RSA-AES256-GCM-SHA384 "
    "ECDHE-RSA-AES128-GCM-SHA256";

namespace {

// Only used when the "DownloadCap" setting's own default were unreadable.
constexpr uint64_t kDownloadCapFallback = 1ull << 30;

struct TraceSettings {
    std::mutex mutex;
    bool enabled = false;
    std::string folder;
};
TraceSettings& Trace()
{
    static TraceSettings settings;
    return settings;
}

// The agent's log folder: the system one for root, the user's own otherwise.
std::string DefaultTraceFolder()
{
    std::wstring folder;
    if (::geteuid() != 0)
        folder = MacAgentSystemInfo::GetCurrentUserLogDir();
    if (folder.empty())
        folder = MacAgentSystemInfo::GetMacAgentLogDir();
    return StringUtils::convertWideStringToString(folder);
}

// The headless agent service (its controller sets the mode at start) names
// itself so.
const char* ProductWord()
{
    return SystemUtils::IsAgentServiceMode() ? "SentrelAgentService" : "Sentrel";
}

std::wstring W(const std::string& s)
{
    return Logging::Widen(s);
}

std::wstring CurlText(CURLcode code)
{
    return W(Curl().easy_strerror(code));
}

// The TLS and certificate failures that give an error response.
bool IsTlsFailure(int code)
{
    switch (code) {
    case 51:
    case 53:
    case 54:
    case 58:
    case 59:
    case 60:
    case 64:
    case 77:
        return true;
    default:
        return false;
    }
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(s[i]) != LowerAscii(prefix[i]))
            return false;
    return true;
}

// Host part of a URL ("[::1]" keeps its brackets); empty when it has none.
std::string HostOfUrl(const std::string& url)
{
    std::string host;
    const CurlApi* curl = CurlLibrary();
    if (!curl)
        return host;
    CURLU* u = curl->url();
    if (u && curl->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl->url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h)
            host = h;
        curl->free(h);
    }
    curl->url_cleanup(u);
    return host;
}

// Writes the trace lines of one transfer: libcurl's own texts and the header
// lines, with the values of credential and cookie headers masked. Bodies and
// raw TLS bytes are never written.
int TraceCB(CURL*, curl_infotype type, char* data, size_t size, void* userData)
{
    FILE* file = static_cast<FILE*>(userData);
    if (!file)
        return 0;
    const char* mark = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        mark = "* ";
        break;
    case CURLINFO_HEADER_IN:
        mark = "< ";
        break;
    case CURLINFO_HEADER_OUT:
        mark = "> ";
        break;
    default:
        return 0;
    }
    std::string block(data, size);
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        std::string line = block.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        pos = end == std::string::npos ? block.size() : end + 1;
        if (type != CURLINFO_TEXT) {
            static const char* const secret[] = {
                "authorization:", "proxy-authorization:", "cookie:", "set-cookie:"};
            for (const char* name : secret)
                if (StartsWithNoCase(line, name)) {
                    line = line.substr(0, std::strlen(name)) + " ***\n";
                    break;
                }
        }
        std::fputs(mark, file);
        std::fwrite(line.data(), 1, line.size(), file);
        if (line.empty() || line.back() != '\n')
            std::fputc('\n', file);
    }
    std::fflush(file);
    return 0;
}

// The trace file of a new transfer, or null when the trace is off or the file
// cannot be opened. Owner-only, appended to, never through a symbolic link.
FILE* OpenTraceFile()
{
    std::string folder;
    {
        TraceSettings& t = Trace();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!t.enabled)
            return nullptr;
        folder = t.folder.empty() ? DefaultTraceFolder() : t.folder;
    }
    if (folder.empty())
        return nullptr;
    std::string path = folder + "/curl_log.txt";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

std::string CHttpClientWrapper::UrlHost(const std::string& url)
{
    return HostOfUrl(url);
}

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = LowerAscii(a[i]);
        char y = LowerAscii(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

// The body of a download on its way to disk: written to a temporary file (0600)
// next to the save path, which is renamed over the save path only when the
// whole transfer succeeded and removed otherwise. New folders are 0700.
struct CHttpClientWrapper::DownloadSink {
    std::string savePath;
    qs_posix::AtomicFile file;
    uint64_t cap = 0;     // most bytes the body may have
    int error = 0;        // errno of a failed folder, open, write or rename
    bool decided = false; // the status of the answer was looked at
    bool discard = false; // not a success answer: its body is dropped
    bool tooLarge = false;
    uint64_t written = 0;

    DownloadSink(const std::string& path, uint64_t maxBytes) : savePath(path), cap(maxBytes) {}

    // Keeps errno as the error, logs it and drops the temporary file.
    void Failed(const wchar_t* what, const std::string& path)
    {
        error = errno != 0 ? errno : EIO;
        QS_LOG_ERROR(s_log,
                     what << W(path) << L". Error - " << error << L" (" << W(std::strerror(error)) << L")");
        file.Abandon();
    }

    bool Open()
    {
        QS_LOG_DEBUG(s_log, L"DownloadFile: Saving file - " << W(savePath));
        const std::string folder = std::filesystem::path(savePath).parent_path().string();
        if (!folder.empty()) {
            struct stat st;
            if (::stat(folder.c_str(), &st) != 0) {
                int e = errno;
                QS_LOG_DEBUG(s_log, L"DownloadFile: Folder does not exists at path - "
                                        << W(folder) << L". Error - " << e << L" (" << W(std::strerror(e))
                                        << L").");
                QS_LOG_DEBUG(s_log, L"DownloadFile: Creating folder at path - " << W(folder));
                // Every folder a download makes is private.
                if (!qs_posix::CreateFolders(folder, 0700, 0700)) {
                    Failed(L"DownloadFile: Failed to create folder - ", folder);
                    return false;
                }
                QS_LOG_DEBUG(s_log, L"DownloadFile: Folder created at path - " << W(folder));
            }
        }
        errno = 0;
        if (!file.Open(savePath)) {
            Failed(L"DownloadFile: Failed to save file - ", savePath);
            return false;
        }
        return true;
    }

    bool Write(const char* data, size_t n)
    {
        if (n > cap - written) {
            tooLarge = true;
            QS_LOG_ERROR(s_log, L"DownloadFile: Download larger than " << cap << L" bytes; not saved - "
                                                                       << W(savePath));
            file.Abandon();
            return false;
        }
        errno = 0;
        if (!file.Write(std::string_view(data, n))) {
            Failed(L"DownloadFile: Failed to save file - ", savePath);
            return false;
        }
        written += n;
        return true;
    }

    bool Commit()
    {
        // Downloads are checked before use and fetched again when lost, so
        // they are not flushed to disk one by one.
        errno = 0;
        if (!file.Commit({0600, false, false})) {
            Failed(L"DownloadFile: Failed to save file - ", savePath);
            return false;
        }
        return true;
    }
};

// Frees the request on every way out of a request, exceptions included.
class CHttpClientWrapper::RequestGuard {
public:
    explicit RequestGuard(CHttpClientWrapper& client) : m_client(client) {}
    ~RequestGuard() { Release(); }
    void Release()
    {
        if (m_active) {
            m_active = false;
            m_client.m_pSink = nullptr;
            m_client.DeleteRequest();
        }
    }

private:
    CHttpClientWrapper& m_client;
    bool m_active = true;
};

CHttpClientWrapper::CHttpClientWrapper() : m_sUserAgent(ProductWord()) {}

CHttpClientWrapper::~CHttpClientWrapper()
{
    QS_LOG_DEBUG(s_log, L"~CHttpClientWrapper: Deleting object.");
    DeleteRequest();
}

void CHttpClientWrapper::SetTraceEnabled(bool enabled, const std::string& folder)
{
    TraceSettings& t = Trace();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.enabled = enabled;
    t.folder = folder;
}

void CHttpClientWrapper::CancelRequest()
{
    m_bCancel = true;
}

void CHttpClientWrapper::ResetCancel()
{
    m_bCancel = false;
}

void CHttpClientWrapper::SetConnectionTimeout(int seconds)
{
    m_iConnectTimeout = seconds;
    QS_LOG_DEBUG(s_log, L"SetConnectionTimeout: New connection timeout value (seconds) - " << seconds);
}

void CHttpClientWrapper::SetConnectionRequestTimeout(int seconds)
{
    m_iRequestTimeout = seconds;
    QS_LOG_DEBUG(s_log, L"SetConnectionRequestTimeout: New connection request timeout value (seconds) - "
                            << seconds);
}

void CHttpClientWrapper::SetStallTimeout(int seconds)
{
    m_iStallTimeout = seconds;
}

void CHttpClientWrapper::SetMaxResponseBodySize(size_t bytes)
{
    m_nMaxBody = bytes;
}

void CHttpClientWrapper::SetRequestCarriesCredentials(bool carriesCredentials)
{
    m_bCarriesCredentials = carriesCredentials;
}

void CHttpClientWrapper::SetPinnedServerCertificate(const std::string& fingerprint)
{
    m_sPinnedFingerprint.clear();
    for (char c : fingerprint)
        m_sPinnedFingerprint.push_back(LowerAscii(c));
}

void CHttpClientWrapper::SetUserAgentVersion(const std::string& version)
{
    m_sUserAgent = std::string(ProductWord()) + " " + version;
    QS_LOG_INFO(s_log, L"SetUserAgentVersion: UserAgent - " << W(m_sUserAgent));
}

void CHttpClientWrapper::SetLocalAddress(const IpAddress& address)
{
    m_localAddress = address;
}

void CHttpClientWrapper::SetReadOnlyHeaders(bool headersOnly)
{
    m_bHeadersOnly = headersOnly;
}

void CHttpClientWrapper::SetDownloadProgressCB(DownloadProgressCallback callback)
{
    m_progressCB = std::move(callback);
}

void CHttpClientWrapper::SetDownloadChunkCB(DownloadChunkCallback callback)
{
    m_chunkCB = std::move(callback);
}

void CHttpClientWrapper::SetClientCertFilePath(const std::wstring& path)
{
    m_sClientCertFilePath = path;
}

std::wstring CHttpClientWrapper::GetClientCertFilePath() const
{
    return m_sClientCertFilePath;
}

void CHttpClientWrapper::GetResponseBody(std::string& out) const
{
    out = m_sResponseBody;
}

void CHttpClientWrapper::UpdateResponseBody(const std::string& bytes)
{
    m_sResponseBody += bytes;
}

void CHttpClientWrapper::AddHeaderToResponse(const std::string& name, const std::string& value)
{
    m_responseHeaders.emplace(name, value);
}

bool CHttpClientWrapper::GetHeaderFromResponse(const std::string& name, std::string& out) const
{
    auto it = m_responseHeaders.find(name); // the first of equal names
    if (it == m_responseHeaders.end())
        return false;
    out = it->second;
    return true;
}

bool CHttpClientWrapper::IsRedirectResponse(long statusCode) const
{
    return statusCode >= 300 && statusCode <= 399;
}

CHttpResponseSPtr CHttpClientWrapper::FollowRedirect(const std::string& url, bool verifyServerCertificate)
{
    (void)url;
    (void)verifyServerCertificate;
    QS_LOG_ERROR(s_log, L"FollowRedirect: Not implemented.");
    return CHttpResponseSPtr();
}

void CHttpClientWrapper::DeleteRequest()
{
    if (m_pHeaderList) {
        Curl().slist_free_all(m_pHeaderList);
        m_pHeaderList = nullptr;
    }
    if (m_pCurl) {
        Curl().easy_cleanup(m_pCurl);
        m_pCurl = nullptr;
    }
    if (m_pTraceFile) {
        std::fclose(m_pTraceFile);
        m_pTraceFile = nullptr;
    }
    m_pSslParam = nullptr;
    m_sResponseBody.clear();
    m_responseHeaders.clear();
    m_nHeaderBytes = 0;
    m_bBodyTooLarge = false;
}

bool CHttpClientWrapper::LocalAddressSet() const
{
    return !m_localAddress.IsUnset();
}

std::string CHttpClientWrapper::LocalAddressText() const
{
    return m_localAddress.toString();
}

bool CHttpClientWrapper::CreateNewRequest()
{
    m_pSslParam = nullptr;
    m_sServerCertFingerprint.clear();
    if (m_pCurl) {
        CURLcode rc = Curl().easy_setopt(m_pCurl, CURLOPT_HTTPGET, 1L);
        if (rc != CURLE_OK)
            QS_LOG_ERROR(s_log, L"CreateNewRequest: Failed to set HTTP GET. Ignoring. Error - " << rc);
    } else {
        const CurlApi* curl = CurlLibrary();
        m_pCurl = curl ? curl->easy_init() : nullptr;
        if (!m_pCurl) {
            QS_LOG_ERROR(s_log, L"CreateNewRequest: Failed to initialize curl.");
            throw "Failed to created Http Client Wrapper object";
        }
        // Certificates are judged by SSLCertVerifyCB against the process's
        // shared trust store (SSLContextFunctionCB hands it to each TLS
        // context): the handle loads no CA bundle of its own.
        Curl().easy_setopt(m_pCurl, CURLOPT_CAINFO, nullptr);
        Curl().easy_setopt(m_pCurl, CURLOPT_CAPATH, nullptr);
        m_pTraceFile = OpenTraceFile();
        if (m_pTraceFile) {
            Curl().easy_setopt(m_pCurl, CURLOPT_STDERR, m_pTraceFile);
            Curl().easy_setopt(m_pCurl, CURLOPT_DEBUGFUNCTION, TraceCB);
            Curl().easy_setopt(m_pCurl, CURLOPT_DEBUGDATA, m_pTraceFile);
            Curl().easy_setopt(m_pCurl, CURLOPT_VERBOSE, 1L);
        }
    }
    CURLcode rc = Curl().easy_setopt(m_pCurl, CURLOPT_USERAGENT, m_sUserAgent.c_str());
    if (rc != CURLE_OK)
        QS_LOG_ERROR(s_log,
                     L"CreateNewRequest: Failed to set User Agent type for http requests. Ignoring. Error - "
                         << rc);
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
    if (rc != CURLE_OK)
        QS_LOG_ERROR(s_log, L"CreateNewRequest: Failed to set No Signal for http requests. Ignoring. Error - "
                                << rc);
    // HTTP/1.1 only, and only http and https URLs: a URL from a server must not
    // reach local files or other protocols.
    Curl().easy_setopt(m_pCurl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Curl().easy_setopt(m_pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    m_bCancelledTransfer = false;
    m_iLastProgressPercent = 0;
    return true;
}

void CHttpClientWrapper::BindLocalAddress(const char* function)
{
    std::string text = LocalAddressText();
    std::string bindText = text;
    IpAddress::CheckAndStripSquareBrackets(bindText);
    if (Curl().easy_setopt(m_pCurl, CURLOPT_INTERFACE, bindText.c_str()) != CURLE_OK) {
        QS_LOG_ERROR(s_log, W(function) << L": Failed to bind to Local IP - " << W(text));
        throw std::string("Failed to bind to Local IP - " + text);
    }
}

CHttpResponseSPtr CHttpClientWrapper::DoSubmit(std::string host, bool useHttps, std::string url,
                                               const std::string& data, std::string mimeType, bool post,
                                               bool followRedirect, bool verifyServerCertificate)
{
    RequestGuard guard(*this);
    CreateNewRequest();

    std::string fullUrl = url;
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0)
        fullUrl = std::string(useHttps ? "https://" : "http://") + host + url;

    if (LocalAddressSet()) {
        BindLocalAddress("DoSubmit");
        QS_LOG_DEBUG(s_log, L"DoSubmit: Bound to local to IP address - " << W(LocalAddressText()));
    } else {
        QS_LOG_WARN(s_log, L"DoSubmit: Local IP not set. Not binding to Local IP");
    }

    CURLcode rc = Curl().easy_setopt(m_pCurl, CURLOPT_URL, fullUrl.c_str());
    if (rc != CURLE_OK) {
        QS_LOG_ERROR(s_log, L"DoSubmit: Failed to set URL. Error - " << rc);
        throw AgentException("Failed to set URL");
    }

    CSSLContextParamSPtr param = std::make_shared<CSSLContextParam>(host, HostOfUrl(fullUrl));
    if (!HandleSslAndTimeout(verifyServerCertificate, param))
        QS_LOG_ERROR(s_log, L"DoSubmit: Handle SSL and Timeout failed.");

    if (post) {
        rc = SetRequestEntity(data, mimeType, true);
        if (rc != CURLE_OK)
            QS_LOG_WARN(s_log, L"DoSubmit: Failed to set Request Entity. Error - " << rc);
    } else if (!data.empty()) {
        if (fullUrl.find('?') != std::string::npos) {
            QS_LOG_WARN(s_log, L"DoSubmit: Wrong method invoked, the get URL already some params set");
            throw AgentException("Wrong method invoked, the get URL already some params set");
        }
        std::string withData = fullUrl + "?" + data;
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_URL, withData.c_str());
        if (rc != CURLE_OK) {
            QS_LOG_ERROR(s_log, L"DoSubmit: Failed to set new URL. Error - " << rc);
            throw AgentException("Failed to set new URL");
        }
    }

    rc = Curl().easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 0L);
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"DoSubmit: Failed to disable redirects. Ignoring. Error - " << rc);

    try {
        CURLcode result = CURLE_OK;
        CHttpResponseSPtr response = ExecuteMethod(host, fullUrl, result);
        if (!response)
            QS_LOG_ERROR(s_log, L"DoSubmit: ExecuteMethod failed for Local IP: "
                                    << W(LocalAddressText()) << L" Remote IP: " << W(host) << L".");
        else if (followRedirect && response->IsRedirectResponse())
            response = FollowRedirect(response->GetRedirectLocation(), verifyServerCertificate);
        guard.Release();
        return response;
    } catch (const AgentException& e) {
        guard.Release();
        QS_LOG_ERROR(s_log, L"DoSubmit: Caught Exception - " << W(e.what()));
        throw AgentException(std::string("Submit failed - ") + e.what());
    }
}

bool CHttpClientWrapper::HandleSslAndTimeout(bool verify, CSSLContextParamSPtr param)
{
    if (!m_pCurl) {
        QS_LOG_ERROR(s_log, L"HandleSslAndTimeout: Handle not intialized.");
        return false;
    }
    CURLcode rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"HandleSslAndTimeout: Failed to set TLS Version 1.2 Ignoring. Error - " << rc);
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_CIPHER_LIST, CIPHER_LIST);
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"Failed to set Cipher suite.Error - " << rc);
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_iConnectTimeout));
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"HandleSslAndTimeout: Failed to set Timeout value. Ignoring. Error - " << rc);
    if (m_iRequestTimeout > 0) {
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_TIMEOUT, static_cast<long>(m_iRequestTimeout));
        if (rc != CURLE_OK)
            QS_LOG_WARN(s_log, L"HandleSslAndTimeout: Failed to set request timeout value. Ignoring. Error - "
                                   << rc);
    }
    if (m_iStallTimeout > 0) {
        Curl().easy_setopt(m_pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Curl().easy_setopt(m_pCurl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_iStallTimeout));
    }
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_TCP_NODELAY, 0L);
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"HandleSslAndTimeout: Failed to set TCP no-delay. Ignoring. Error - " << rc);

    m_pSslParam = param.get();
    if (param) {
        param->SetTrustStoreCheck(verify);
        param->SetPinnedFingerprint(verify ? std::string() : m_sPinnedFingerprint);
        // The certificate callback runs in every handshake: it notes the
        // server's certificate and judges it as the param says.
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_CTX_FUNCTION, SSLContextFunctionCB);
        if (rc == CURLE_OK)
            rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_CTX_DATA, param.get());
        if (rc != CURLE_OK) {
            QS_LOG_ERROR(s_log, L"HandleSslAndTimeout: Failed to set SSL CTX function. Error - " << rc);
            if (verify)
                return false;
        }
    }
    const bool pinned = param && !param->GetPinnedFingerprint().empty();

    if (pinned) {
        // Only the certificate the user accepted passes, and nothing else about
        // it is checked; a resumed session would skip the check, so none is.
        QS_LOG_INFO(s_log, L"HandleSslAndTimeout: Verify Server certificate not enabled; only the accepted "
                           L"certificate is allowed - "
                               << W(param->GetPinnedFingerprint()));
        Curl().easy_setopt(m_pCurl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
        if (rc != CURLE_OK) {
            QS_LOG_ERROR(s_log,
                         L"HandleSslAndTimeout: Failed to enable the accepted certificate check. Error - "
                             << rc);
            return false;
        }
        if (m_bCarriesCredentials)
            QS_LOG_WARN(s_log,
                        L"HandleSslAndTimeout: Request carries credentials; its host name is checked.");
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, m_bCarriesCredentials ? 2L : 0L);
        if (rc != CURLE_OK)
            QS_LOG_WARN(s_log,
                        L"HandleSslAndTimeout: Failed to set verify host flag. Ignoring. Error - " << rc);
        return true;
    }

    if (!verify) {
        QS_LOG_INFO(s_log, L"HandleSslAndTimeout: Verify Server certificate not enabled.");
        long verifyHost = 0;
        if (m_bCarriesCredentials) {
            verifyHost = 2;
            QS_LOG_WARN(s_log, L"HandleSslAndTimeout: Request carries credentials; the server certificate is "
                               L"not verified but its host name is checked.");
        }
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, verifyHost);
        if (rc != CURLE_OK)
            QS_LOG_WARN(s_log,
                        L"HandleSslAndTimeout: Failed to set verify host flag. Ignoring. Error - " << rc);
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 0L);
        if (rc != CURLE_OK)
            QS_LOG_WARN(s_log, L"HandleSslAndTimeout: Failed to "
                                   << L"disable" << L" Certification Verification. Error - " << rc);
        return true;
    }

    rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    if (rc != CURLE_OK) {
        QS_LOG_ERROR(s_log, L"HandleSslAndTimeout: Failed to "
                                << L"enable" << L" Certification Verification. Error - " << rc);
        return false;
    }
    QS_LOG_DEBUG(s_log, L"HandleSslAndTimeout: Successfully set verify certificate");
    if (!param) {
        rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_CTX_FUNCTION, SSLContextFunctionCB);
        if (rc != CURLE_OK) {
            QS_LOG_ERROR(s_log, L"HandleSslAndTimeout: Failed to set SSL CTX function. Error - " << rc);
            return false;
        }
    }
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (rc != CURLE_OK)
        QS_LOG_ERROR(s_log, L"HandleSslTimeout: Failed to set verify host. Error - " << rc);
    return true;
}

CURLcode CHttpClientWrapper::SetRequestEntity(const std::string& data, const std::string& mimeType, bool post)
{
    if (!post)
        return CURLE_OK;
    CURLcode rc = Curl().easy_setopt(m_pCurl, CURLOPT_CUSTOMREQUEST, "POST");
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"SetRequestEntity: Failed to set Custom Request. Error - " << rc);
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_POST, 1L);
    if (rc != CURLE_OK) {
        QS_LOG_WARN(s_log, L"SetRequestEntity: Failed to set Post Type. Error - " << rc);
        return rc;
    }
    if (data.empty()) {
        // An explicit empty body: without it libcurl would read the body from
        // standard input.
        Curl().easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE, 0L);
        Curl().easy_setopt(m_pCurl, CURLOPT_POSTFIELDS, "");
        return CURLE_OK;
    }
    QS_LOG_INFO(s_log,
                L"SetRequestEntity: Mime Type - " << W(mimeType) << L" Post Data Size - " << data.size());
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    if (rc != CURLE_OK) {
        QS_LOG_ERROR(s_log, L"SetRequestEntity: Failed to set Post Fields Size. Error - " << rc);
        return rc;
    }
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_POSTFIELDS, data.data());
    if (rc != CURLE_OK) {
        QS_LOG_ERROR(s_log, L"SetRequestEntity: Failed to set Post Fields. Error - " << rc);
        return rc;
    }
    std::string line = CHttpUtils::ContentType_Header + ": " + mimeType + "; " + CHttpUtils::CharSet_Utf8;
    curl_slist* list = Curl().slist_append(m_pHeaderList, line.c_str());
    if (!list) {
        QS_LOG_ERROR(s_log, L"SetRequestEntity: Failed to create Header List.");
        return CURLE_OUT_OF_MEMORY;
    }
    m_pHeaderList = list;
    rc = Curl().easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, m_pHeaderList);
    if (rc != CURLE_OK)
        QS_LOG_WARN(s_log, L"SetRequestEntity: Failed to set Http Header List. Error - " << rc);
    return rc;
}

CHttpResponseSPtr CHttpClientWrapper::ExecuteMethod(const std::string& host, const std::string& url,
                                                    CURLcode& result)
{
    result = CURLE_OK;
    QS_LOG_INFO(s_log, L"ExecuteMethod: Local IP: " << W(LocalAddressText()) << L" Remote IP: " << W(host)
                                                    << L", url: " << W(url));
    auto warn = [](const wchar_t* text, CURLcode rc) {
        QS_LOG_WARN(s_log, text << rc << L"(" << CurlText(rc) << L")");
    };
    CURLcode rc = Curl().easy_setopt(m_pCurl, CURLOPT_NOPROGRESS, 0L);
    if (rc != CURLE_OK) {
        warn(L"ExecuteMethod: Failed to enable Progress Callback. Error - ", rc);
    } else if ((rc = Curl().easy_setopt(m_pCurl, CURLOPT_XFERINFOFUNCTION, ProgressCB)) != CURLE_OK) {
        warn(L"ExecuteMethod: Failed to set Progress Callback function. Error - ", rc);
    } else if ((rc = Curl().easy_setopt(m_pCurl, CURLOPT_XFERINFODATA, this)) != CURLE_OK) {
        warn(L"ExecuteMethod: Failed to set user datat for Progress Callback function. Error - ", rc);
    }
    if ((rc = Curl().easy_setopt(m_pCurl, CURLOPT_HEADERFUNCTION, ReadHeaderDataCB)) != CURLE_OK)
        warn(L"ExecuteMethod: Failed to set Read Response Header function. Error - ", rc);
    else if ((rc = Curl().easy_setopt(m_pCurl, CURLOPT_HEADERDATA, this)) != CURLE_OK)
        warn(L"ExecuteMethod: Failed to set User data for Read Response Header function. Error - ", rc);
    if ((rc = Curl().easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, ReadResponseBodyCB)) != CURLE_OK)
        warn(L"ExecuteMethod: Failed to set Read Response Body function. Error - ", rc);
    else if ((rc = Curl().easy_setopt(m_pCurl, CURLOPT_WRITEDATA, this)) != CURLE_OK)
        warn(L"ExecuteMethod: Failed to set User data for Read Response Body function. Error - ", rc);
    if (m_bHeadersOnly && (rc = Curl().easy_setopt(m_pCurl, CURLOPT_NOBODY, 1L)) != CURLE_OK)
        warn(L"ExecuteMethod: Failed to set CURLOPT_NOBODY. Error - ", rc);

    CURLcode code = Curl().easy_perform(m_pCurl);
    if (m_pSslParam)
        m_sServerCertFingerprint = m_pSslParam->GetPresentedFingerprint();
    if (code != CURLE_OK) {
        QS_LOG_ERROR(s_log, L"ExecuteMethod: Send Request failed from Local IP: "
                                << W(LocalAddressText()) << L" to Remote IP: " << W(host) << L". Error - "
                                << code << L"(" << CurlText(code) << L")");
        if (m_bBodyTooLarge)
            QS_LOG_ERROR(s_log, L"ExecuteMethod: Response body larger than " << m_nMaxBody << L" bytes.");
        result = code;
        if (IsTlsFailure(code)) {
            auto response = std::make_shared<CHttpResponse>(std::string(Curl().easy_strerror(code)));
            response->SetCurlErrorCode(code);
            return response;
        }
        return CHttpResponseSPtr();
    }

    long status = 0;
    rc = Curl().easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        // No answer to build; reported like a failed transfer.
        QS_LOG_ERROR(s_log, L"ExectueMethod: Failed to retreive HTTP Response Code. Error - " << rc);
        return CHttpResponseSPtr();
    }
    QS_LOG_INFO(s_log, L"ExecuteMethod: HTTP Response Code - " << status);

    if (IsRedirectResponse(status)) {
        char* location = nullptr;
        rc = Curl().easy_getinfo(m_pCurl, CURLINFO_REDIRECT_URL, &location);
        if (rc != CURLE_OK || !location || !*location) {
            // A redirect without a target cannot be used; reported like a
            // failed transfer.
            QS_LOG_ERROR(s_log, L"ExectueMethod: Failed to retreive Redirect URL. Error - " << rc);
            return CHttpResponseSPtr();
        }
        QS_LOG_DEBUG(s_log, L"ExecuteMethod: Redirect URL: " << W(location));
        return std::make_shared<CHttpResponse>(static_cast<int>(status), std::string(location));
    }

    try {
        std::string statusText;
        GetHeaderFromResponse(CHttpUtils::StatusText_Header, statusText);
        curl_off_t length = -1;
        rc = Curl().easy_getinfo(m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (rc == CURLE_OK)
            QS_LOG_DEBUG(s_log, L"ExecuteMethod: Content-Length: " << static_cast<long long>(length));
        else
            QS_LOG_WARN(s_log, L"ExectueMethod: Failed to retreive Content-Length. Error - " << rc);
        char* type = nullptr;
        rc = Curl().easy_getinfo(m_pCurl, CURLINFO_CONTENT_TYPE, &type);
        if (rc != CURLE_OK)
            QS_LOG_WARN(s_log, L"ExectueMethod: Failed to retreive Content-Type. Error - " << rc);
        else if (type)
            QS_LOG_INFO(s_log, L"ExecuteMethod: Content-Type - " << W(type));
        return std::make_shared<CHttpResponse>(static_cast<int>(status), statusText, m_sResponseBody);
    } catch (const std::exception&) {
        QS_LOG_ERROR(s_log, L"ExectueMethod: caught exception");
        throw AgentException("Failed to parse HTTP Response");
    }
}

int CHttpClientWrapper::DownloadFile(const std::string& url, bool verifyServerCertificate,
                                     const std::string& savePath)
{
    RequestGuard guard(*this);
    CreateNewRequest();
    if (LocalAddressSet())
        BindLocalAddress("DownloadFile");

    QS_LOG_INFO(s_log, L"DownloadFile: Full Url - " << W(url));
    if (Curl().easy_setopt(m_pCurl, CURLOPT_URL, url.c_str()) != CURLE_OK) {
        QS_LOG_ERROR(s_log, L"DownloadFile: Failed to set URL. Error - " << CURLE_OUT_OF_MEMORY);
        throw AgentException("Failed to set URL");
    }
    CSSLContextParamSPtr param = std::make_shared<CSSLContextParam>(std::string(), HostOfUrl(url));
    HandleSslAndTimeout(verifyServerCertificate, param);
    m_iLastProgressPercent = 0;

    DownloadSink sink(savePath, qs_settings::GetNumber("DownloadCap", kDownloadCapFallback));
    try {
        m_pSink = &sink;
        CURLcode curlCode = CURLE_OK;
        CHttpResponseSPtr response = ExecuteMethod("", url, curlCode);
        int code = curlCode;
        bool success = false;
        if (response && code == 0) {
            if (response->IsRedirectResponse()) {
                response = FollowRedirect(response->GetRedirectLocation(), verifyServerCertificate);
                QS_LOG_ERROR(s_log,
                             L"DownloadFile: Failed to download file as Redirect Response is not supported.");
            } else if (response->IsSuccess()) {
                success = true;
                QS_LOG_INFO(s_log, L"DownloadFile: Response Body Size - " << sink.written);
            } else {
                QS_LOG_ERROR(s_log, L"DownloadFile: Failed to download file. HTTP Response code - "
                                        << response->GetStatusCode());
                code = CURLE_HTTP_RETURNED_ERROR;
            }
        } else {
            QS_LOG_ERROR(s_log, L"DownloadFile: ExecuteMethod failed. Remote IP: . Error - " << code);
        }
        guard.Release();
        if (sink.tooLarge)
            code = CURLE_FILESIZE_EXCEEDED;
        else if (sink.error != 0)
            code = sink.error; // the file, not the transfer, failed
        if (code != 0) {
            QS_LOG_ERROR(s_log, L"DownloadFile: Failed to download file. Error - " << code);
            return code;
        }
        if (!success)
            return -1;
        if (!sink.file.IsOpen() && !sink.Open()) // an empty body
            return sink.error;
        if (!sink.Commit())
            return sink.error;
        QS_LOG_DEBUG(s_log, L"DownloadFile: File saved successfully.");
        return 0;
    } catch (const AgentException& e) {
        guard.Release();
        QS_LOG_ERROR(s_log, L"DownloadFile: Caught Exception - " << W(e.what()));
        throw AgentException(std::string("Download file failed - ") + e.what());
    } catch (const std::exception& e) {
        guard.Release();
        QS_LOG_ERROR(s_log, L"DownloadFile: Failed to save file - " << W(savePath) << L". Exception - "
                                                                    << W(e.what()));
        return -1;
    }
}

size_t CHttpClientWrapper::ReadHeaderDataCB(char* data, size_t size, size_t count, void* userData)
{
    size_t n = size * count;
    auto* client = static_cast<CHttpClientWrapper*>(userData);
    if (!client) {
        QS_LOG_ERROR(s_log, L"ReadHeaderDataCB: User Data is null.");
        return n;
    }
    client->m_nHeaderBytes += n;
    if (client->m_nHeaderBytes > kMaxResponseHeaderBytes) {
        QS_LOG_ERROR(s_log, L"ReadHeaderDataCB: Response headers larger than " << kMaxResponseHeaderBytes
                                                                               << L" bytes.");
        return 0; // aborts the transfer
    }
    std::string line(data, n);
    size_t cut = line.find_first_of(" :");
    if (cut == std::string::npos) {
        client->AddHeaderToResponse(" ", line);
    } else {
        static const std::string blanks = " \t\r\n";
        client->AddHeaderToResponse(StringUtils::trim(line.substr(0, cut), blanks),
                                    StringUtils::trim(line.substr(cut + 1), blanks));
    }
    return n;
}

size_t CHttpClientWrapper::StoreBody(const char* data, size_t n)
{
    if (m_pSink) {
        DownloadSink& sink = *m_pSink;
        if (!sink.decided) {
            sink.decided = true;
            long status = 0;
            Curl().easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status);
            sink.discard = !(status == 200 || status == 201 || status == 202);
            curl_off_t declared = -1;
            if (!sink.discard &&
                Curl().easy_getinfo(m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
                declared > 0 && static_cast<uint64_t>(declared) > sink.cap) {
                sink.tooLarge = true;
                QS_LOG_ERROR(s_log, L"DownloadFile: Download of "
                                        << static_cast<long long>(declared) << L" bytes larger than "
                                        << sink.cap << L" bytes; not saved - " << W(sink.savePath));
                return 0;
            }
            if (!sink.discard && !sink.Open())
                return 0; // aborts the transfer; the error is in the sink
        }
        if (sink.discard)
            return n;
        if (!sink.Write(data, n))
            return 0;
        if (m_chunkCB) {
            curl_off_t expected = -1;
            if (Curl().easy_getinfo(m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK)
                expected = -1;
            m_chunkCB(n, sink.written, static_cast<int64_t>(expected));
        }
        return n;
    }
    if (m_sResponseBody.size() + n > m_nMaxBody) {
        m_bBodyTooLarge = true;
        return 0;
    }
    m_sResponseBody.append(data, n);
    return n;
}

size_t CHttpClientWrapper::ReadResponseBodyCB(char* data, size_t size, size_t count, void* userData)
{
    size_t n = size * count;
    auto* client = static_cast<CHttpClientWrapper*>(userData);
    if (!client) {
        QS_LOG_ERROR(s_log, L"ReadResponseBodyCB: User Data is null.");
        return n;
    }
    return client->StoreBody(data, n);
}

int CHttpClientWrapper::ProgressCB(void* userData, curl_off_t totalToDownload, curl_off_t downloaded,
                                   curl_off_t totalToUpload, curl_off_t uploaded)
{
    (void)totalToUpload;
    (void)uploaded;
    auto* client = static_cast<CHttpClientWrapper*>(userData);
    if (!client) {
        QS_LOG_WARN(s_log, L"ProgressCB: User Data is null.");
        return 0;
    }
    if (client->m_bCancel) {
        if (!client->m_bCancelledTransfer)
            QS_LOG_DEBUG(s_log, L"ProgressCB: Cancelling current request");
        client->m_bCancelledTransfer = true;
        return 1;
    }
    if (totalToDownload <= 0 || !client->m_progressCB)
        return 0;
    int64_t percent = static_cast<int64_t>(downloaded) * 100 / static_cast<int64_t>(totalToDownload);
    if (percent <= client->m_iLastProgressPercent || percent % 5 != 0)
        return 0;
    QS_LOG_INFO(s_log, L"ProgressCB:" << L" Progress Percent - " << percent << L" %");
    client->m_iLastProgressPercent = static_cast<int>(percent);
    return client->m_progressCB(static_cast<int>(percent));
}

CURLcode CHttpClientWrapper::SSLContextFunctionCB(CURL* handle, void* sslContext, void* param)
{
    (void)handle;
    if (!sslContext)
        QS_LOG_WARN(s_log, L"SSLContextFunctionCB: SSL Context is NULL");
    if (!param)
        QS_LOG_WARN(s_log, L"SSLContextFunctionCB: Param is NULL");
    if (sslContext) {
        auto* ctx = static_cast<SSL_CTX*>(sslContext);
        // The context owns the reference from here on.
        if (X509_STORE* store = qs_platform::TrustStoreShared())
            SSL_CTX_set_cert_store(ctx, store);
        SSL_CTX_set_cert_verify_callback(ctx, SSLCertVerifyCB, param);
    }
    return CURLE_OK;
}

namespace {

// Errors the check queues on the thread (a certificate's fields read for the
// log, the trust evaluation's own chain) are its own: the verdict goes back
// through the store context alone. Left queued, they would come before the
// handshake's "certificate verify failed", and libcurl, which reads the first
// error, would report a connect error instead of the certificate failure.
class ErrorQueueMark {
public:
    ErrorQueueMark() { ERR_set_mark(); }
    ~ErrorQueueMark() { ERR_pop_to_mark(); }
    ErrorQueueMark(const ErrorQueueMark&) = delete;
    ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

} // namespace

int CHttpClientWrapper::SSLCertVerifyCB(X509_STORE_CTX* storeContext, void* param)
{
    ErrorQueueMark mark;
    if (!storeContext) {
        QS_LOG_WARN(s_log, L"SSLCertVerifyCB: X509 Store Context is NULL");
        return -1;
    }
    if (!param)
        QS_LOG_WARN(s_log, L"SSLCertVerifyCB: Param is NULL");
    auto* context = static_cast<CSSLContextParam*>(param);
    X509* leaf = X509_STORE_CTX_get0_cert(storeContext);
    QS_LOG_DEBUG(s_log, L"SSLCertVerifyCB: Server Certificate - " << W(CertUtils::GetCertInfoAsString(leaf)));
    const std::string fingerprint = CertUtils::GetCertFingerprint(leaf);
    if (context)
        context->SetPresentedFingerprint(fingerprint);
    if (context && !context->GetTrustStoreCheck()) {
        const std::string& pin = context->GetPinnedFingerprint();
        if (pin.empty() || (!fingerprint.empty() && fingerprint == pin)) {
            if (!pin.empty())
                QS_LOG_DEBUG(s_log, L"SSLCertVerifyCB: Server Certificate is the accepted one - " << W(pin));
            X509_STORE_CTX_set_error(storeContext, X509_V_OK);
            return 1;
        }
        QS_LOG_ERROR(s_log, L"SSLCertVerifyCB: Server Certificate "
                                << W(fingerprint) << L" is not the accepted one - " << W(pin));
        X509_STORE_CTX_set_error(storeContext, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    std::string host = context ? context->GetVerifyHost() : std::string();
    int verifyError = X509_V_OK;
    int result = CertUtils::VerifyServerCertificate(leaf, X509_STORE_CTX_get0_untrusted(storeContext), host,
                                                    &verifyError);
    QS_LOG_DEBUG(s_log, L"SSLCertVerifyCB: Verify Server Certificate result - " << result);
    if (result == 1) {
        X509_STORE_CTX_set_error(storeContext, X509_V_OK);
        return 1;
    }
    X509_STORE_CTX_set_error(storeContext,
                             verifyError != X509_V_OK ? verifyError : X509_V_ERR_CERT_UNTRUSTED);
    return 0;
}

} // namespace VELMAR_COMMON
