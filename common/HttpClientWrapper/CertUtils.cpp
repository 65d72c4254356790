#include "common/HttpClientWrapper/CertUtils.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace VELMAR_COMMON {

static Logger s_log("Common.CertUtils");

namespace {

// DER form of a certificate through the platform's certificate type; empty
// (and *converted false) when OpenSSL cannot encode it.
qs_platform::TrustCertificateRef Convert(X509* certificate, bool* converted)
{
    *converted = false;
    unsigned char* der = nullptr;
    int len = certificate ? i2d_X509(certificate, &der) : -1;
    if (len <= 0) {
        OPENSSL_free(der);
        return nullptr;
    }
    *converted = true;
    qs_platform::TrustCertificateRef ref =
        qs_platform::TrustCertificateCreateWithData(der, static_cast<size_t>(len));
    OPENSSL_free(der);
    return ref;
}

// The serial in decimal, whatever its length (a certificate may carry up to
// 20 octets; ASN1_INTEGER_get gives up past a long and queues an error).
std::string SerialText(const ASN1_INTEGER* serial)
{
    BIGNUM* bn = serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
    char* dec = bn ? BN_bn2dec(bn) : nullptr;
    std::string text = dec ? dec : "";
    OPENSSL_free(dec);
    BN_free(bn);
    return text;
}

std::string NameText(X509_NAME* name)
{
    char buf[1024] = {};
    if (!name || !X509_NAME_oneline(name, buf, sizeof(buf)))
        return std::string();
    std::string text(buf);
    std::replace(text.begin(), text.end(), '/', ' ');
    return text;
}

} // namespace

int CertUtils::VerifyServerCertificate(X509* certificate)
{
    return VerifyServerCertificate(certificate, nullptr, std::string(), nullptr);
}

int CertUtils::VerifyServerCertificate(X509* certificate, STACK_OF(X509) * intermediates,
                                       const std::string& host, int* verifyError)
{
    bool converted = false;
    qs_platform::TrustCertificateRef cert = Convert(certificate, &converted);
    if (!converted) {
        QS_LOG_ERROR(s_log, L"VerifyServerCertificate: Failed to convert X509 Cert to DER format.");
        return -1;
    }
    if (!cert) {
        QS_LOG_ERROR(s_log, L"VerifyServerCertificate: Could not create certificate object");
        return -1;
    }
    std::vector<qs_platform::TrustCertificateRef> others;
    for (int i = 0; intermediates && i < sk_X509_num(intermediates); ++i) {
        X509* c = sk_X509_value(intermediates, i);
        if (!c || X509_cmp(c, certificate) == 0)
            continue;
        bool ok = false;
        qs_platform::TrustCertificateRef ref = Convert(c, &ok);
        if (ref)
            others.push_back(ref);
    }
    return VerifyServerCertificateMacOs(cert, qs_platform::TrustPolicyCreateSSL(host), others, verifyError);
}

int CertUtils::VerifyServerCertificateMacOs(
    const qs_platform::TrustCertificateRef& certificate, const qs_platform::TrustPolicy& policy,
    const std::vector<qs_platform::TrustCertificateRef>& intermediates, int* verifyError)
{
    std::vector<qs_platform::TrustCertificateRef> certs;
    certs.push_back(certificate);
    certs.insert(certs.end(), intermediates.begin(), intermediates.end());
    if (!certificate) {
        QS_LOG_ERROR(s_log, L"VerifyServerCertificateMacOs: Failed to create server trust object. Status -"
                                << qs_platform::kTrustStatusParam);
        return qs_platform::kTrustStatusParam;
    }
    qs_platform::TrustEvaluation eval;
    int status = qs_platform::TrustEvaluate(certs, policy, &eval);
    if (status != 0) {
        QS_LOG_ERROR(s_log,
                     L"VerifyServerCertificateMacOs: Server Trust evaluate failed. Status -" << status);
        return status;
    }
    if (verifyError)
        *verifyError = eval.error;
    switch (eval.result) {
    case qs_platform::kTrustResultProceed:
    case qs_platform::kTrustResultUnspecified:
        QS_LOG_INFO(s_log, L"VerifyServerCertificateMacOs: Server Certificate verified successfully.");
        return 1;
    case qs_platform::kTrustResultRecoverableTrustFailure:
        QS_LOG_INFO(s_log,
                    L"VerifyServerCertificateMacOs: Server Certificate Validation failed but recoverable."
                        << L" " << Logging::Widen(eval.errorText));
        return 0;
    default:
        QS_LOG_INFO(s_log, L"VerifyServerCertificateMacOs: Server Certificate Validation failed"
                               << L" " << Logging::Widen(eval.errorText));
        return 0;
    }
}

std::string CertUtils::GetCertFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return std::string();
    return StringUtils::toHexString(reinterpret_cast<const char*>(digest), static_cast<int>(length), false);
}

std::string CertUtils::GetCertInfoAsString(X509* certificate)
{
    if (!certificate)
        return std::string();
    std::string text = "Subject: " + NameText(X509_get_subject_name(certificate));
    text += "\nIssuer: " + NameText(X509_get_issuer_name(certificate));
    // The key and signature kinds as OpenSSL's bit set (kept for the log format).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    int type = X509_certificate_type(certificate, X509_get0_pubkey(certificate));
#pragma GCC diagnostic pop
    text += "\nType: " + std::to_string(type);
    text += " Serial No.: " + SerialText(X509_get0_serialNumber(certificate));
    const ASN1_TIME* times[2] = {X509_get0_notBefore(certificate), X509_get0_notAfter(certificate)};
    const char* labels[2] = {" Not Before: ", " Not After: "};
    for (int i = 0; i < 2; ++i) {
        if (!times[i] || ASN1_STRING_length(times[i]) <= 0)
            return text;
        text += labels[i];
        text.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(times[i])),
                    static_cast<size_t>(ASN1_STRING_length(times[i])));
    }
    text += " Signature Type: " + std::to_string(EVP_PKEY_type(X509_get_signature_nid(certificate)));
    return text;
}

} // namespace VELMAR_COMMON
