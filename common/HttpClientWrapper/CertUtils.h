// Server-certificate trust: the system trust store judges the server's
// certificate; a certificate can also be rendered as one line for the log.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

#include "platform/TrustStore/TrustStore.h"

namespace VELMAR_COMMON {

class CertUtils {
public:
    CertUtils() = delete;

    // 1 trusted, 0 not trusted, -1 when the certificate cannot be converted,
    // another non-zero trust-store status when the evaluation could not run.
    static int VerifyServerCertificate(X509* certificate);
    // The same, with the other certificates the server sent as candidates for
    // intermediates (never anchors) and, when host is not empty, the host-name
    // rule. *verifyError (may be null) receives the X509_V_* code of a rejection.
    static int VerifyServerCertificate(X509* certificate, STACK_OF(X509) * intermediates,
                                       const std::string& host, int* verifyError);

    // Evaluation of a converted certificate under policy; same results.
    static int VerifyServerCertificateMacOs(
        const qs_platform::TrustCertificateRef& certificate, const qs_platform::TrustPolicy& policy,
        const std::vector<qs_platform::TrustCertificateRef>& intermediates, int* verifyError);

    // SHA-256 fingerprint of the certificate's DER form, 64 lower-case hex
    // digits; empty for a null certificate or when it cannot be encoded.
    static std::string GetCertFingerprint(X509* certificate);

    // "Subject: ... Issuer: ... Type: ... Serial No.: ... Not Before: ...
    // Not After: ... Signature Type: ..."; empty for a null certificate.
    static std::string GetCertInfoAsString(X509* certificate);
};

} // namespace VELMAR_COMMON
