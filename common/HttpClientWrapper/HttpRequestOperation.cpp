#include "common/HttpClientWrapper/HttpRequestOperation.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "common/HttpClientWrapper/CurlLibrary.h"
#include "common/HttpClientWrapper/HttpCookieShare.h"
#include "common/HttpClientWrapper/UrlErrors.h"
#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

static Logger s_log("SentrelPlugin.HttpRequestOperation");

// What the handshake of one request leaves; lives on Perform's stack.
struct CHttpRequestOperation::TlsRecord {
    CSSLContextParamSPtr param;
    bool seen = false;
    std::vector<std::string> chain;
    bool refused = false;
    int verifyError = 0;
};

namespace {

std::string Der(X509* cert)
{
    unsigned char* out = nullptr;
    int n = cert ? i2d_X509(cert, &out) : -1;
    std::string der;
    if (n > 0)
        der.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    return der;
}

struct HeaderListGuard {
    curl_slist*& list;
    ~HeaderListGuard()
    {
        if (list)
            Curl().slist_free_all(list);
    }
};

} // namespace

CHttpRequestOperation::CHttpRequestOperation(CHttpRequestSpec spec) : m_spec(std::move(spec)) {}

CHttpRequestOperation::~CHttpRequestOperation()
{
    // A login body holds the password.
    if (!m_spec.body.empty())
        OPENSSL_cleanse(&m_spec.body[0], m_spec.body.size());
}

void CHttpRequestOperation::Cancel()
{
    m_cancelled = true;
    CancelRequest();
}

std::string CHttpRequestOperation::ResponseHeader(const std::string& name) const
{
    auto it = m_headers.find(name);
    return it == m_headers.end() ? std::string() : it->second;
}

std::string CHttpRequestOperation::ErrorDescription() const
{
    return m_errorCode == 0 ? std::string() : std::string(URLErrorDescription(m_errorCode));
}

void CHttpRequestOperation::Run()
{
    try {
        Perform();
    } catch (...) {
        QS_LOG_ERROR(s_log, L"Run: The request could not be made.");
        m_errorCode = kURLErrorUnknown;
    }
    DeleteRequest();
    m_finished = true;
}

void CHttpRequestOperation::Perform()
{
    if (m_cancelled) {
        m_curlCode = CURLE_ABORTED_BY_CALLBACK;
        m_errorCode = kURLErrorCancelled;
        return;
    }
    CreateNewRequest();
    TlsRecord record;
    curl_slist* headerList = nullptr;
    HeaderListGuard guard{headerList};
    if (!Configure(record, headerList)) {
        m_errorCode = kURLErrorUnsupportedURL;
        return;
    }
    CURLcode result = CURLE_OK;
    CHttpResponseSPtr response = ExecuteMethod(UrlHost(m_spec.url), m_spec.url, result);
    m_handshakeSeen = record.seen;
    m_chain = std::move(record.chain);
    m_refused = record.refused;
    m_verifyError = record.verifyError;
    m_headers = ResponseHeaders();
    if (result != CURLE_OK) {
        m_curlCode = result;
        if (m_cancelled && result == CURLE_ABORTED_BY_CALLBACK)
            m_errorCode = kURLErrorCancelled;
        else if (m_refused)
            m_errorCode = kURLErrorUserCancelledAuthentication;
        else if (BodyTooLarge())
            m_errorCode = kURLErrorDataLengthExceedsMaximum;
        else
            m_errorCode = URLErrorForCurlCode(result).code;
        return;
    }
    if (!response) {
        m_errorCode = kURLErrorBadServerResponse;
        return;
    }
    m_status = response->GetStatusCode();
    m_body = response->GetResponseBody();
}

bool CHttpRequestOperation::Configure(TlsRecord& record, curl_slist*& headerList)
{
    CURL* handle = CurlHandle();
    const bool post = m_spec.method == "POST";
    if (!handle || (!post && m_spec.method != "GET" && m_spec.method != "HEAD")) {
        QS_LOG_ERROR(s_log, L"Configure: Unsupported request.");
        return false;
    }
    SetConnectionRequestTimeout(m_spec.timeoutSeconds);
    SetMaxResponseBodySize(m_spec.maxBodyBytes);
    SetReadOnlyHeaders(m_spec.method == "HEAD");
    if (Curl().easy_setopt(handle, CURLOPT_URL, m_spec.url.c_str()) != CURLE_OK)
        return false;

    const bool verify = m_spec.acceptedFingerprint.empty();
    SetPinnedServerCertificate(m_spec.acceptedFingerprint);
    const std::string host = UrlHost(m_spec.url);
    record.param = std::make_shared<CSSLContextParam>(host, host);
    if (!HandleSslAndTimeout(verify, record.param))
        return false;
    // Every handshake runs the check (no resumed sessions), through the hook
    // that records what the server presented.
    if (Curl().easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, ContextHook) != CURLE_OK ||
        Curl().easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &record) != CURLE_OK ||
        Curl().easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L) != CURLE_OK)
        return false;

    if (post) {
        Curl().easy_setopt(handle, CURLOPT_POST, 1L);
        Curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_spec.body.size()));
        Curl().easy_setopt(handle, CURLOPT_POSTFIELDS, m_spec.body.c_str());
    }
    for (const auto& header : m_spec.headers) {
        curl_slist* list = Curl().slist_append(headerList, (header.first + ": " + header.second).c_str());
        if (!list)
            return false;
        headerList = list;
    }
    if (curl_slist* list = Curl().slist_append(headerList, "Expect:"))
        headerList = list;
    Curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);

    if (m_spec.handleCookies) {
        if (CURLSH* share = CHttpCookieShare::Shared())
            Curl().easy_setopt(handle, CURLOPT_SHARE, share);
        Curl().easy_setopt(handle, CURLOPT_COOKIEFILE, ""); // the engine on, no file
    }
    Curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    return true;
}

CURLcode CHttpRequestOperation::ContextHook(CURL* handle, void* sslContext, void* record)
{
    auto* rec = static_cast<TlsRecord*>(record);
    CURLcode rc = SSLContextFunctionCB(handle, sslContext, rec ? rec->param.get() : nullptr);
    if (sslContext && rec)
        SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), VerifyHook, rec);
    return rc;
}

int CHttpRequestOperation::VerifyHook(X509_STORE_CTX* storeContext, void* record)
{
    auto* rec = static_cast<TlsRecord*>(record);
    if (rec && storeContext) {
        rec->seen = true;
        rec->chain.clear();
        X509* leaf = X509_STORE_CTX_get0_cert(storeContext);
        if (leaf)
            rec->chain.push_back(Der(leaf));
        STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(storeContext);
        for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
            X509* cert = sk_X509_value(sent, i);
            if (cert && (!leaf || X509_cmp(cert, leaf) != 0))
                rec->chain.push_back(Der(cert));
        }
    }
    int ok = SSLCertVerifyCB(storeContext, rec ? rec->param.get() : nullptr);
    if (rec) {
        rec->refused = ok != 1;
        rec->verifyError = ok == 1 || !storeContext ? 0 : X509_STORE_CTX_get_error(storeContext);
    }
    return ok;
}

} // namespace VELMAR_COMMON
