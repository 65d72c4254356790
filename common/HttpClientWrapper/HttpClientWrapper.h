// The HTTP(S) client of the agent deliverables: one libcurl transfer at a time,
// optionally bound to one interface's address, TLS 1.2 or later with a fixed
// cipher list for TLS 1.2, the server certificate judged by the system trust
// store when the caller asks for it. Redirects are never followed.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/HttpClientWrapper/AgentException.h"
#include "common/HttpClientWrapper/HttpResponse.h"
#include "common/NetworkUtils/IpAddress.h"

namespace VELMAR_COMMON {

// What the TLS callbacks of one request receive; lives until its transfer ended.
class CSSLContextParam {
public:
    // host: the server host of the request (empty for downloads). verifyHost:
    // the name the server certificate must carry, from the request URL.
    explicit CSSLContextParam(const std::string& host, const std::string& verifyHost = std::string())
        : m_sHost(host), m_sVerifyHost(verifyHost)
    {
    }
    const std::string& GetHost() const { return m_sHost; }
    const std::string& GetVerifyHost() const { return m_sVerifyHost; }

    // How the server certificate is judged: by the trust store, or (with a
    // pinned fingerprint) only by being that one certificate, or not at all.
    void SetTrustStoreCheck(bool check) { m_bTrustStoreCheck = check; }
    bool GetTrustStoreCheck() const { return m_bTrustStoreCheck; }
    void SetPinnedFingerprint(const std::string& fingerprint) { m_sPinnedFingerprint = fingerprint; }
    const std::string& GetPinnedFingerprint() const { return m_sPinnedFingerprint; }
    // Fingerprint of the certificate the server presented; set by the TLS
    // callback during the handshake.
    void SetPresentedFingerprint(const std::string& fingerprint) { m_sPresentedFingerprint = fingerprint; }
    const std::string& GetPresentedFingerprint() const { return m_sPresentedFingerprint; }

private:
    std::string m_sHost;
    std::string m_sVerifyHost;
    bool m_bTrustStoreCheck = true;
    std::string m_sPinnedFingerprint;
    std::string m_sPresentedFingerprint;
};
using CSSLContextParamSPtr = std::shared_ptr<CSSLContextParam>;

// Header names compare without regard to case, as HTTP defines them.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class CHttpClientWrapper {
public:
    // Receives the download percentage; a non-zero result aborts the transfer.
    using DownloadProgressCallback = std::function<int(int)>;
    // Receives every chunk DownloadFile saves: its size, the bytes saved so
    // far and the announced length (-1 when the server announced none).
    using DownloadChunkCallback = std::function<void(uint64_t chunk, uint64_t total, int64_t expected)>;

    static const char* const CIPHER_LIST;

    CHttpClientWrapper();
    virtual ~CHttpClientWrapper();
    CHttpClientWrapper(const CHttpClientWrapper&) = delete;
    CHttpClientWrapper& operator=(const CHttpClientWrapper&) = delete;

    // Aborts the transfer in progress at its next progress report, and every
    // later one of this client until ResetCancel. Any thread.
    virtual void CancelRequest();
    // Lets the transfers of a cancelled client run again.
    void ResetCancel();

    // One GET or POST. data is read in place and must not change until the call
    // returns. Empty result: the transfer failed without an answer. An error
    // response (status -1, libcurl code set): a TLS or certificate failure.
    CHttpResponseSPtr DoSubmit(std::string host, bool useHttps, std::string url, const std::string& data,
                               std::string mimeType, bool post, bool followRedirect,
                               bool verifyServerCertificate);

    // Streams the body of url to savePath (missing folders are made 0700, the
    // file is 0600). 0 when saved; a libcurl code (22 for an HTTP status that
    // is not a success, 63 for a body larger than the "DownloadCap" setting),
    // an errno value when the file cannot be written, or -1. Nothing is left
    // at savePath when it fails.
    int DownloadFile(const std::string& url, bool verifyServerCertificate, const std::string& savePath);

    void SetConnectionTimeout(int seconds);
    // Limit for the whole request; 0 or less: none.
    void SetConnectionRequestTimeout(int seconds);
    // A transfer during which nothing arrives for this long is aborted (libcurl
    // code 28); 0 or less: never. Default kDefaultStallTimeoutSeconds.
    void SetStallTimeout(int seconds);
    // Largest body DoSubmit keeps in memory; a longer one fails the request.
    void SetMaxResponseBodySize(size_t bytes);
    // Marks the following requests as carrying credentials: with the certificate
    // check off they still check the host name (logged), so a server with a
    // wrong name is refused with libcurl code 60.
    void SetRequestCarriesCredentials(bool carriesCredentials);
    bool GetRequestCarriesCredentials() const { return m_bCarriesCredentials; }
    // With the certificate check off, the following requests accept only the
    // server certificate with this SHA-256 fingerprint (the form of
    // CertUtils::GetCertFingerprint), its chain unchecked; any other fails
    // like a rejected certificate (libcurl code 60). Empty: no pin. With the
    // check on, the trust store decides and the pin is not used.
    void SetPinnedServerCertificate(const std::string& fingerprint);
    const std::string& GetPinnedServerCertificate() const { return m_sPinnedFingerprint; }
    // Fingerprint of the certificate the server presented in the last request
    // of DoSubmit or DownloadFile, accepted or not; empty when none was seen.
    const std::string& GetServerCertFingerprint() const { return m_sServerCertFingerprint; }

    void SetUserAgentVersion(const std::string& version);
    const std::string& GetUserAgent() const { return m_sUserAgent; }
    void SetLocalAddress(const IpAddress& address);
    void SetReadOnlyHeaders(bool headersOnly);
    void SetDownloadProgressCB(DownloadProgressCallback callback);
    void SetDownloadChunkCB(DownloadChunkCallback callback);
    void SetClientCertFilePath(const std::wstring& path);
    std::wstring GetClientCertFilePath() const;

    void GetResponseBody(std::string& out) const;
    void UpdateResponseBody(const std::string& bytes);
    void AddHeaderToResponse(const std::string& name, const std::string& value);
    // First stored header of that name; false when there is none.
    bool GetHeaderFromResponse(const std::string& name, std::string& out) const;
    bool IsRedirectResponse(long statusCode) const;
    // Follows nothing: logs and returns an empty pointer.
    CHttpResponseSPtr FollowRedirect(const std::string& url, bool verifyServerCertificate);
    // Frees the transfer and its header list and empties the response.
    void DeleteRequest();

    // Process-wide libcurl trace, off by default. When on, every new transfer
    // appends to "curl_log.txt" in folder (empty: the agent log folder);
    // header values that hold credentials or cookies are masked.
    static void SetTraceEnabled(bool enabled, const std::string& folder = std::string());

    static constexpr int kDefaultConnectTimeoutSeconds = 15;
    static constexpr int kDefaultStallTimeoutSeconds = 60;
    static constexpr size_t kDefaultMaxResponseBodySize = 32u * 1024 * 1024;
    static constexpr size_t kMaxResponseHeaderBytes = 256u * 1024;

    // Transfer callbacks; userData is the client.
    static size_t ReadHeaderDataCB(char* data, size_t size, size_t count, void* userData);
    static size_t ReadResponseBodyCB(char* data, size_t size, size_t count, void* userData);
    static int ProgressCB(void* userData, curl_off_t totalToDownload, curl_off_t downloaded,
                          curl_off_t totalToUpload, curl_off_t uploaded);
    // TLS callbacks; param is the request's CSSLContextParam.
    static CURLcode SSLContextFunctionCB(CURL* handle, void* sslContext, void* param);
    static int SSLCertVerifyCB(X509_STORE_CTX* storeContext, void* param);

    // Host part of a URL ("[::1]" keeps its brackets); empty when it has none.
    static std::string UrlHost(const std::string& url);

protected:
    // For request kinds built on this client (HttpRequestOperation.h).
    CURL* CurlHandle() const { return m_pCurl; }
    bool BodyTooLarge() const { return m_bBodyTooLarge; }
    const std::multimap<std::string, std::string, HeaderNameLess>& ResponseHeaders() const
    {
        return m_responseHeaders;
    }

    bool CreateNewRequest();
    bool HandleSslAndTimeout(bool verifyServerCertificate, CSSLContextParamSPtr param);
    CURLcode SetRequestEntity(const std::string& data, const std::string& mimeType, bool post);
    CHttpResponseSPtr ExecuteMethod(const std::string& host, const std::string& url, CURLcode& result);

private:
    struct DownloadSink;
    class RequestGuard;
    std::string LocalAddressText() const;
    bool LocalAddressSet() const;
    void BindLocalAddress(const char* function);
    void SetCommonOptions(const std::string& fullUrl);
    size_t StoreBody(const char* data, size_t n);

    CURL* m_pCurl = nullptr;
    curl_slist* m_pHeaderList = nullptr;
    IpAddress m_localAddress;
    std::string m_sUserAgent;
    std::multimap<std::string, std::string, HeaderNameLess> m_responseHeaders;
    size_t m_nHeaderBytes = 0;
    std::string m_sResponseBody;
    std::atomic<bool> m_bCancel{false};
    bool m_bCancelledTransfer = false;
    int m_iLastProgressPercent = 0;
    bool m_bHeadersOnly = false;
    int m_iConnectTimeout = kDefaultConnectTimeoutSeconds;
    int m_iRequestTimeout = 0;
    int m_iStallTimeout = kDefaultStallTimeoutSeconds;
    size_t m_nMaxBody = kDefaultMaxResponseBodySize;
    bool m_bBodyTooLarge = false;
    bool m_bCarriesCredentials = false;
    std::string m_sPinnedFingerprint;
    std::string m_sServerCertFingerprint;
    std::wstring m_sClientCertFilePath;
    DownloadProgressCallback m_progressCB;
    DownloadChunkCallback m_chunkCB;
    FILE* m_pTraceFile = nullptr;
    DownloadSink* m_pSink = nullptr; // set while DownloadFile runs
    // The TLS callbacks' param of the request being made; set by
    // HandleSslAndTimeout, it lives until its transfer ended.
    CSSLContextParam* m_pSslParam = nullptr;
};

} // namespace VELMAR_COMMON
