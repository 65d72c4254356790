#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "common/HttpClientWrapper/CertUtils.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/TestPki.h"

using namespace VELMAR_COMMON;
using qs_test::CertSpec;
using qs_test::TestIdentity;

namespace {

class CertUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestIdentity::SelfSigned(CertSpec::Ca("Test Root"));
        qs_platform::TrustStoreAddAnchor(root.Cert());
    }
    void TearDown() override { qs_platform::TrustStoreClearAddedAnchors(); }

    TestIdentity root;
};

} // namespace

TEST_F(CertUtilsTest, TrustDependsOnAnchorValidityAndPurpose)
{
    TestIdentity stranger = TestIdentity::SelfSigned(CertSpec::Ca("Unknown Root"));
    CertSpec expired = CertSpec::Server("server.test");
    expired.notBeforeOffset = -10L * 24 * 3600;
    expired.notAfterOffset = -24L * 3600;
    CertSpec notYet = CertSpec::Server("server.test");
    notYet.notBeforeOffset = 24L * 3600;
    notYet.notAfterOffset = 10L * 24 * 3600;
    CertSpec signing = CertSpec::Server("server.test");
    signing.extendedKeyUsage = "codeSigning";
    CertSpec rsa = CertSpec::Server("server.test");
    rsa.key = qs_test::KeyKind::Rsa2048;

    struct Case {
        const char* name;
        TestIdentity id;
        int expected;
        int error;
    } cases[] = {
        {"issued by the trusted root", TestIdentity::IssuedBy(root, CertSpec::Server("server.test")), 1,
         X509_V_OK},
        {"RSA key", TestIdentity::IssuedBy(root, rsa), 1, X509_V_OK},
        {"unknown root", TestIdentity::IssuedBy(stranger, CertSpec::Server("server.test")), 0,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"self-signed leaf", TestIdentity::SelfSigned(CertSpec::Server("server.test")), 0,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"expired", TestIdentity::IssuedBy(root, expired), 0, X509_V_ERR_CERT_HAS_EXPIRED},
        {"not yet valid", TestIdentity::IssuedBy(root, notYet), 0, X509_V_ERR_CERT_NOT_YET_VALID},
        {"not for TLS servers", TestIdentity::IssuedBy(root, signing), 0, X509_V_ERR_INVALID_PURPOSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CertUtils::VerifyServerCertificate(c.id.Cert()), c.expected) << c.name;
        int error = -1;
        EXPECT_EQ(CertUtils::VerifyServerCertificate(c.id.Cert(), nullptr, "", &error), c.expected) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST_F(CertUtilsTest, AnchorsAddedAtRunTimeCanBeRemoved)
{
    TestIdentity leaf = TestIdentity::IssuedBy(root, CertSpec::Server("server.test"));
    EXPECT_EQ(CertUtils::VerifyServerCertificate(leaf.Cert()), 1);
    qs_platform::TrustStoreClearAddedAnchors();
    EXPECT_EQ(CertUtils::VerifyServerCertificate(leaf.Cert()), 0);
}

TEST_F(CertUtilsTest, IntermediatesFromTheServerBuildTheChainButAreNoAnchors)
{
    CertSpec mid = CertSpec::Ca("Test Intermediate");
    TestIdentity intermediate = TestIdentity::IssuedBy(root, mid);
    TestIdentity leaf = TestIdentity::IssuedBy(intermediate, CertSpec::Server("server.test"));

    STACK_OF(X509)* sent = sk_X509_new_null();
    sk_X509_push(sent, leaf.Cert());
    sk_X509_push(sent, intermediate.Cert());
    EXPECT_EQ(CertUtils::VerifyServerCertificate(leaf.Cert()), 0);
    EXPECT_EQ(CertUtils::VerifyServerCertificate(leaf.Cert(), sent, "", nullptr), 1);

    // A chain that ends in a root the store does not hold stays untrusted,
    // even when the server sends that root along.
    TestIdentity stranger = TestIdentity::SelfSigned(CertSpec::Ca("Unknown Root"));
    TestIdentity strangerLeaf = TestIdentity::IssuedBy(stranger, CertSpec::Server("server.test"));
    STACK_OF(X509)* sentWithRoot = sk_X509_new_null();
    sk_X509_push(sentWithRoot, stranger.Cert());
    int error = 0;
    EXPECT_EQ(CertUtils::VerifyServerCertificate(strangerLeaf.Cert(), sentWithRoot, "", &error), 0);
    EXPECT_EQ(error, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    sk_X509_free(sent);
    sk_X509_free(sentWithRoot);
}

TEST_F(CertUtilsTest, HostRuleMatchesNamesAndAddresses)
{
    TestIdentity byName = TestIdentity::IssuedBy(root, CertSpec::Server("server.test"));
    TestIdentity byIp = TestIdentity::IssuedBy(root, CertSpec::Server("127.0.0.1"));
    TestIdentity byIpv6 = TestIdentity::IssuedBy(root, CertSpec::Server("::1"));
    struct Case {
        X509* cert;
        const char* host;
        int expected;
        int error;
    } cases[] = {
        {byName.Cert(), "server.test", 1, X509_V_OK},
        {byName.Cert(), "SERVER.test", 1, X509_V_OK},
        {byName.Cert(), "other.test", 0, X509_V_ERR_HOSTNAME_MISMATCH},
        {byIp.Cert(), "127.0.0.1", 1, X509_V_OK},
        {byIp.Cert(), "127.0.0.2", 0, X509_V_ERR_IP_ADDRESS_MISMATCH},
        {byIpv6.Cert(), "[::1]", 1, X509_V_OK},
        {byName.Cert(), "", 1, X509_V_OK},
    };
    for (const auto& c : cases) {
        int error = -1;
        EXPECT_EQ(CertUtils::VerifyServerCertificate(c.cert, nullptr, c.host, &error), c.expected) << c.host;
        EXPECT_EQ(error, c.error) << c.host;
    }
}

TEST_F(CertUtilsTest, NullCertificateCannotBeConverted)
{
    EXPECT_EQ(CertUtils::VerifyServerCertificate(nullptr), -1);
    EXPECT_EQ(CertUtils::GetCertInfoAsString(nullptr), "");
}

TEST_F(CertUtilsTest, CertInfoIsOneLineOfNamedFields)
{
    CertSpec spec;
    spec.organization = "Example";
    spec.commonName = "server";
    TestIdentity id = TestIdentity::IssuedBy(root, spec);
    ERR_clear_error();
    std::string info = CertUtils::GetCertInfoAsString(id.Cert());
    EXPECT_EQ(ERR_peek_error(), 0u) << "nothing left queued";

    EXPECT_EQ(info.rfind("Subject:  O=Example CN=server\nIssuer:  O=Test PKI CN=Test Root\nType: ", 0), 0u)
        << info;
    // 20 octets: the serial in full, in decimal.
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(id.Cert()), nullptr);
    char* dec = BN_bn2dec(bn);
    const std::string serial = dec;
    OPENSSL_free(dec);
    BN_free(bn);
    EXPECT_GT(serial.size(), 20u);
    EXPECT_NE(info.find(" Serial No.: " + serial + " Not Before: "), std::string::npos) << info;
    const ASN1_TIME* notAfter = X509_get0_notAfter(id.Cert());
    std::string after(reinterpret_cast<const char*>(ASN1_STRING_get0_data(notAfter)),
                      static_cast<size_t>(ASN1_STRING_length(notAfter)));
    EXPECT_EQ(after.size(), 13u); // UTCTime as stored: twelve digits and Z
    EXPECT_NE(info.find(" Not After: " + after + " Signature Type: 0"), std::string::npos) << info;
    EXPECT_EQ(info.back(), '0');
}
