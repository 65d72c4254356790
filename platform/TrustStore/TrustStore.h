// The system's certificate trust evaluation: a certificate is trusted when a
// chain from it reaches an anchor of the trust store and every certificate of
// the chain passes the policy. The store holds the system's default CA
// locations, the certificates of the PEM file named by the setting
// "TrustAnchorsFile" (read when the store is built) and anchors added at run
// time.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace qs_platform {

using TrustCertificateRef = std::shared_ptr<X509>;

// A certificate from DER bytes; empty when the bytes are not one.
TrustCertificateRef TrustCertificateCreateWithData(const unsigned char* der, size_t length);

struct TrustPolicy {
    bool sslServer = false; // TLS-server purpose (key usages included)
    std::string host;       // with sslServer: DNS name or IP literal that must match; empty: none
};
// Chain and validity only.
TrustPolicy TrustPolicyCreateBasicX509();
// Chain, validity, the TLS-server purpose and, when host is not empty, the host name.
TrustPolicy TrustPolicyCreateSSL(const std::string& host);

enum TrustResultType {
    kTrustResultInvalid = 0,
    kTrustResultProceed = 1,
    kTrustResultUnspecified = 4,
    kTrustResultRecoverableTrustFailure = 5,
    kTrustResultFatalTrustFailure = 6,
    kTrustResultOtherError = 7,
};

struct TrustEvaluation {
    TrustResultType result = kTrustResultInvalid;
    int error = 0; // X509_V_* code of the failure; X509_V_OK when trusted
    std::string errorText;
};

// Status codes of TrustEvaluate besides 0.
constexpr int kTrustStatusParam = -50;     // no certificate given
constexpr int kTrustStatusAllocate = -108; // the evaluation could not be set up

// certificates[0] is the certificate to judge; the others are candidates for
// intermediate certificates of its chain, never anchors. Returns 0 and fills
// *out when the evaluation ran.
int TrustEvaluate(const std::vector<TrustCertificateRef>& certificates, const TrustPolicy& policy,
                  TrustEvaluation* out);

// Anchors beyond the system's own (administrator-trusted roots; tests add
// their CA here). Clearing removes only the added ones.
void TrustStoreAddAnchor(X509* certificate);
void TrustStoreClearAddedAnchors();
// Whether the system's default CA locations take part (default true).
void TrustStoreUseSystemAnchors(bool use);

// The process's prepared store of anchors, the one TrustEvaluate uses: built
// once, again only after the anchors change. A new reference the caller
// gives back with X509_STORE_free (or hands to an SSL_CTX); null when it
// cannot be built. It must not be changed.
X509_STORE* TrustStoreShared();

} // namespace qs_platform
