#include "common/HttpClientWrapper/UrlErrors.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace VELMAR_COMMON {

const char* const kURLErrorDomain = "NSURLErrorDomain";

namespace {

constexpr const char* kSecureText =
    "An SSL error has occurred and a secure connection to the server cannot be made.";

// The last row stands for every result not named above it.
const URLErrorEntry kCurlErrors[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, kURLErrorUnsupportedURL, "unsupported URL"},
    {CURLE_URL_MALFORMAT, kURLErrorBadURL, "bad URL"},
    {CURLE_COULDNT_RESOLVE_HOST, kURLErrorCannotFindHost,
     "A server with the specified hostname could not be found."},
    {CURLE_COULDNT_CONNECT, kURLErrorCannotConnectToHost, "Could not connect to the server."},
    {CURLE_OPERATION_TIMEDOUT, kURLErrorTimedOut, "The request timed out."},
    {CURLE_ABORTED_BY_CALLBACK, kURLErrorCancelled, "cancelled"},
    {CURLE_TOO_MANY_REDIRECTS, kURLErrorHTTPTooManyRedirects, "too many HTTP redirects"},
    {CURLE_GOT_NOTHING, kURLErrorNetworkConnectionLost, "The network connection was lost."},
    {CURLE_SEND_ERROR, kURLErrorNetworkConnectionLost, "The network connection was lost."},
    {CURLE_RECV_ERROR, kURLErrorNetworkConnectionLost, "The network connection was lost."},
    {CURLE_SSL_CONNECT_ERROR, kURLErrorSecureConnectionFailed, kSecureText},
    {CURLE_SSL_CIPHER, kURLErrorSecureConnectionFailed, kSecureText},
    {CURLE_SSL_SHUTDOWN_FAILED, kURLErrorSecureConnectionFailed, kSecureText},
    {CURLE_PEER_FAILED_VERIFICATION, kURLErrorServerCertificateUntrusted,
     "The certificate for this server is invalid."},
    {CURLE_SSL_ISSUER_ERROR, kURLErrorServerCertificateUntrusted,
     "The certificate for this server is invalid."},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kURLErrorServerCertificateUntrusted,
     "The certificate for this server is invalid."},
    {CURLE_SSL_INVALIDCERTSTATUS, kURLErrorServerCertificateUntrusted,
     "The certificate for this server is invalid."},
    {CURLE_SSL_CERTPROBLEM, kURLErrorClientCertificateRejected, "The server did not accept the certificate."},
    {CURLE_SSL_CLIENTCERT, kURLErrorClientCertificateRequired, "The server requires a client certificate."},
    {CURLE_SSL_ENGINE_NOTFOUND, kURLErrorCannotLoadFromNetwork, kSecureText},
    {CURLE_SSL_ENGINE_SETFAILED, kURLErrorCannotLoadFromNetwork, kSecureText},
    {CURLE_SSL_ENGINE_INITFAILED, kURLErrorCannotLoadFromNetwork, kSecureText},
    {CURLE_SSL_CACERT_BADFILE, kURLErrorCannotLoadFromNetwork, kSecureText},
    {CURLE_SSL_CRL_BADFILE, kURLErrorCannotLoadFromNetwork, kSecureText},
    {-1, kURLErrorUnknown, "An unknown error occurred."},
};

// Texts of the codes the operations set themselves.
const URLErrorEntry kOwnErrors[] = {
    {-1, kURLErrorBadServerResponse, "bad server response"},
    {-1, kURLErrorUserCancelledAuthentication, "cancelled"},
    {-1, kURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size"},
    {-1, kURLErrorServerCertificateHasBadDate, "The certificate for this server has expired."},
    {-1, kURLErrorServerCertificateHasUnknownRoot,
     "The certificate for this server was signed by an unknown certifying authority."},
    {-1, kURLErrorServerCertificateNotYetValid, "The certificate for this server is not yet valid."},
};

} // namespace

const URLErrorEntry& URLErrorForCurlCode(int curlCode)
{
    const size_t n = sizeof(kCurlErrors) / sizeof(kCurlErrors[0]);
    for (size_t i = 0; i + 1 < n; ++i)
        if (kCurlErrors[i].curlCode == curlCode)
            return kCurlErrors[i];
    return kCurlErrors[n - 1];
}

const char* URLErrorDescription(int code)
{
    for (const URLErrorEntry& e : kCurlErrors)
        if (e.code == code)
            return e.description;
    for (const URLErrorEntry& e : kOwnErrors)
        if (e.code == code)
            return e.description;
    return URLErrorForCurlCode(-1).description;
}

int URLErrorForVerifyError(int x509Error)
{
    switch (x509Error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return kURLErrorServerCertificateHasBadDate;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return kURLErrorServerCertificateNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return kURLErrorServerCertificateHasUnknownRoot;
    default:
        return kURLErrorServerCertificateUntrusted;
    }
}

} // namespace VELMAR_COMMON
