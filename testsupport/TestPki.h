// Throw-away certificates for tests, made in memory: certificate authorities,
// leaf certificates with names, validity windows and key usages of the test's
// choosing. Nothing is written to disk unless a test asks for the PEM text.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace qs_test {

// EcUnnamed: P-256 with explicit curve parameters instead of its name.
enum class KeyKind { EcP256, Rsa2048, EcP224, EcP384, EcP521, EcUnnamed };

struct CertSpec {
    std::string commonName;
    std::string organization;                  // empty: no O entry
    std::vector<std::string> dnsNames;         // subjectAltName DNS entries
    std::vector<std::string> ipAddresses;      // subjectAltName IP entries
    std::vector<std::string> extraCommonNames; // further CN entries after commonName
    std::string ntPrincipalName;               // subjectAltName Windows principal name; empty: none
    // Validity window relative to now, in seconds.
    long notBeforeOffset = -3600;
    long notAfterOffset = 30L * 24 * 3600;
    bool isCa = false;
    int pathLength = -1; // CA only; -1 leaves it open
    // OpenSSL extension texts, e.g. "digitalSignature,keyEncipherment" and
    // "serverAuth,clientAuth" or "codeSigning". Empty key usage: keyCertSign and
    // cRLSign for a CA, digitalSignature and keyEncipherment otherwise. Empty
    // extended key usage: no such extension.
    std::string keyUsage;
    std::string extendedKeyUsage;
    KeyKind key = KeyKind::EcP256;

    // A CA named name.
    static CertSpec Ca(const std::string& name);
    // A TLS server certificate for host (a DNS name or an IP literal, put into
    // both the common name and the subjectAltName).
    static CertSpec Server(const std::string& host);
};

// A certificate, its private key and the certificates that issued it.
class TestIdentity {
public:
    X509* Cert() const { return m_cert.get(); }
    EVP_PKEY* Key() const { return m_key.get(); }
    // Issuers from the direct issuer up to the root; empty when self-signed.
    const std::vector<std::shared_ptr<X509>>& Issuers() const { return m_issuers; }

    std::string CertPem() const;
    std::string CertDer() const;
    std::string KeyPem() const;
    // The certificate followed by its issuers except a self-signed root: what
    // a server sends.
    std::string ChainPem() const;

    // Self-signed (a root CA, or a lone self-signed leaf).
    static TestIdentity SelfSigned(const CertSpec& spec);
    // Signed by issuer.
    static TestIdentity IssuedBy(const TestIdentity& issuer, const CertSpec& spec);

private:
    std::shared_ptr<X509> m_cert;
    std::shared_ptr<EVP_PKEY> m_key;
    std::vector<std::shared_ptr<X509>> m_issuers;
};

std::string ToPem(X509* cert);
std::shared_ptr<X509> FromPem(const std::string& pem);

} // namespace qs_test
