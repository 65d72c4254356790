#include "testsupport/TestPki.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qs_test {

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        unsigned long e = ERR_get_error();
        char buf[256] = {};
        ERR_error_string_n(e, buf, sizeof(buf));
        throw std::runtime_error(std::string("TestPki: ") + what + ": " + buf);
    }
}

std::shared_ptr<EVP_PKEY> MakeKey(KeyKind kind)
{
    EVP_PKEY* key = nullptr;
    switch (kind) {
    case KeyKind::Rsa2048:
        key = EVP_RSA_gen(2048);
        break;
    case KeyKind::EcP224:
        key = EVP_EC_gen("P-224");
        break;
    case KeyKind::EcP384:
        key = EVP_EC_gen("P-384");
        break;
    case KeyKind::EcP521:
        key = EVP_EC_gen("P-521");
        break;
    case KeyKind::EcUnnamed: {
        // P-256 with its parameters spelt out: a curve without a name.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        char group[] = "P-256";
        char encoding[] = "explicit";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", group, 0),
                                     OSSL_PARAM_construct_utf8_string("encoding", encoding, 0),
                                     OSSL_PARAM_END};
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1)
            EVP_PKEY_generate(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        break;
    }
    default:
        key = EVP_EC_gen("P-256");
    }
    Check(key != nullptr, "key generation");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

bool IsIpLiteral(const std::string& host)
{
    return host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
}

void AddName(X509_NAME* name, const char* field, const std::string& value)
{
    if (value.empty())
        return;
    Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
          "name entry");
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
}

} // namespace

CertSpec CertSpec::Ca(const std::string& name)
{
    CertSpec spec;
    spec.commonName = name;
    spec.organization = "Test PKI";
    spec.isCa = true;
    return spec;
}

CertSpec CertSpec::Server(const std::string& host)
{
    CertSpec spec;
    spec.commonName = host;
    spec.organization = "Test PKI";
    if (IsIpLiteral(host))
        spec.ipAddresses.push_back(host);
    else
        spec.dnsNames.push_back(host);
    spec.extendedKeyUsage = "serverAuth";
    return spec;
}

// Extensions of spec, signed by issuerKey (issuerCert == cert when self-signed).
static void Finish(X509* cert, X509* issuerCert, EVP_PKEY* issuerKey, const CertSpec& spec)
{
    std::string bc = spec.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE";
    if (spec.isCa && spec.pathLength >= 0)
        bc += ",pathlen:" + std::to_string(spec.pathLength);
    AddExtension(cert, issuerCert, NID_basic_constraints, bc);
    std::string ku = spec.keyUsage;
    if (ku.empty())
        ku = spec.isCa ? "keyCertSign,cRLSign" : "digitalSignature,keyEncipherment";
    AddExtension(cert, issuerCert, NID_key_usage, "critical," + ku);
    if (!spec.extendedKeyUsage.empty())
        AddExtension(cert, issuerCert, NID_ext_key_usage, spec.extendedKeyUsage);
    std::string san;
    for (const auto& d : spec.dnsNames)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& ip : spec.ipAddresses)
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!spec.ntPrincipalName.empty())
        san += (san.empty() ? "" : ",") + std::string("otherName:1.3.6.1.4.1.311.20.2.3;UTF8:") +
               spec.ntPrincipalName;
    if (!san.empty())
        AddExtension(cert, issuerCert, NID_subject_alt_name, san);
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuerCert != cert)
        AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "sign");
}

// Subject, serial, validity and key of spec; issuer name and signature later.
static std::shared_ptr<X509> Begin(const CertSpec& spec, EVP_PKEY* key)
{
    X509* raw = X509_new();
    Check(raw != nullptr, "X509_new");
    std::shared_ptr<X509> cert(raw, X509_free);
    X509_set_version(raw, 2);
    // 20 random octets, as OpenSSL's own tools make them: more than a long holds.
    unsigned char serial[20];
    Check(RAND_bytes(serial, sizeof(serial)) == 1, "serial");
    serial[0] &= 0x7f;
    serial[0] |= 0x01;
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    Check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(raw)) != nullptr, "serial");
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(raw);
    AddName(name, "O", spec.organization);
    AddName(name, "CN", spec.commonName);
    for (const auto& cn : spec.extraCommonNames)
        AddName(name, "CN", cn);
    X509_gmtime_adj(X509_getm_notBefore(raw), spec.notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(raw), spec.notAfterOffset);
    Check(X509_set_pubkey(raw, key) == 1, "public key");
    return cert;
}

TestIdentity TestIdentity::SelfSigned(const CertSpec& spec)
{
    TestIdentity id;
    id.m_key = MakeKey(spec.key);
    id.m_cert = Begin(spec, id.m_key.get());
    X509_set_issuer_name(id.m_cert.get(), X509_get_subject_name(id.m_cert.get()));
    Finish(id.m_cert.get(), id.m_cert.get(), id.m_key.get(), spec);
    return id;
}

TestIdentity TestIdentity::IssuedBy(const TestIdentity& issuer, const CertSpec& spec)
{
    TestIdentity id;
    id.m_key = MakeKey(spec.key);
    id.m_cert = Begin(spec, id.m_key.get());
    X509_set_issuer_name(id.m_cert.get(), X509_get_subject_name(issuer.Cert()));
    Finish(id.m_cert.get(), issuer.Cert(), issuer.Key(), spec);
    id.m_issuers.push_back(issuer.m_cert);
    id.m_issuers.insert(id.m_issuers.end(), issuer.m_issuers.begin(), issuer.m_issuers.end());
    return id;
}

std::string TestIdentity::CertPem() const
{
    return ToPem(m_cert.get());
}

std::string TestIdentity::CertDer() const
{
    unsigned char* der = nullptr;
    int len = i2d_X509(m_cert.get(), &der);
    Check(len > 0, "DER");
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::string TestIdentity::KeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    Check(bio && PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    return BioText(bio);
}

std::string TestIdentity::ChainPem() const
{
    std::string out = CertPem();
    for (const auto& c : m_issuers)
        if (X509_check_issued(c.get(), c.get()) != X509_V_OK)
            out += ToPem(c.get());
    return out;
}

std::string ToPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    Check(bio && PEM_write_bio_X509(bio, cert) == 1, "certificate PEM");
    return BioText(bio);
}

std::shared_ptr<X509> FromPem(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Check(bio != nullptr, "BIO");
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    Check(cert != nullptr, "read PEM");
    return std::shared_ptr<X509>(cert, X509_free);
}

} // namespace qs_test
