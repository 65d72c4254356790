// One HTTPS request of any method (GET, POST, HEAD) on the HTTP client: its own
// headers and body, the process's shared cookie store when asked, a cancel
// from any thread (the transfer aborts at its next progress report, error
// -999), and a record of the handshake: every certificate the server
// presented, whether the check accepted it or not.
//
// The server certificate is judged by the trust store with the request's host
// name, or, when the caller accepts one certificate the user was shown, only
// by being that certificate (its SHA-256 fingerprint). No other relaxation
// exists: without a fingerprint the trust store decides.
//
// The client has no response cache, so nothing here answers from cached data
// and there is no cache to empty.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/HttpClientWrapper/HttpClientWrapper.h"

namespace VELMAR_COMMON {

struct CHttpRequestSpec {
    std::string method = "GET"; // "GET", "POST" or "HEAD"
    std::string url;            // absolute http or https URL; a fragment is not sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // POST only
    bool handleCookies = false;
    // Empty: the trust store decides. Otherwise only the certificate with this
    // fingerprint (the form of CertUtils::GetCertFingerprint) passes.
    std::string acceptedFingerprint;
    int timeoutSeconds = 0; // whole request; 0 or less: none
    size_t maxBodyBytes = CHttpClientWrapper::kDefaultMaxResponseBodySize;
};

class CHttpRequestOperation : private CHttpClientWrapper {
public:
    explicit CHttpRequestOperation(CHttpRequestSpec spec);
    ~CHttpRequestOperation() override;

    const CHttpRequestSpec& Spec() const { return m_spec; }

    // Runs the request on the calling thread; once. Never throws.
    void Run();
    // Any thread, before or during Run.
    void Cancel();
    bool IsCancelled() const { return m_cancelled; }
    bool IsFinished() const { return m_finished; }

    // Results, read after Run.
    // Status of the answer; 0 when none arrived.
    long Status() const { return m_status; }
    const std::string& Body() const { return m_body; }
    // First header of that name (any case); empty when absent.
    std::string ResponseHeader(const std::string& name) const;
    size_t ResponseHeaderCount() const { return m_headers.size(); }
    // 0, or the URL error of a failed transfer (UrlErrors.h).
    int ErrorCode() const { return m_errorCode; }
    std::string ErrorDescription() const;
    int CurlCode() const { return m_curlCode; }

    // The TLS record: whether a handshake reached the certificate check, the
    // certificates the server sent (DER, its own first), whether the check
    // refused them and the X.509 error it found.
    bool HandshakeSeen() const { return m_handshakeSeen; }
    const std::vector<std::string>& PresentedChain() const { return m_chain; }
    bool CertificateRefused() const { return m_refused; }
    int VerifyError() const { return m_verifyError; }

private:
    struct TlsRecord;
    static CURLcode ContextHook(CURL* handle, void* sslContext, void* record);
    static int VerifyHook(X509_STORE_CTX* storeContext, void* record);
    void Perform();
    bool Configure(TlsRecord& record, curl_slist*& headerList);

    CHttpRequestSpec m_spec;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    long m_status = 0;
    std::string m_body;
    std::multimap<std::string, std::string, HeaderNameLess> m_headers;
    int m_errorCode = 0;
    int m_curlCode = 0;
    bool m_handshakeSeen = false;
    std::vector<std::string> m_chain;
    bool m_refused = false;
    int m_verifyError = 0;
};

} // namespace VELMAR_COMMON
