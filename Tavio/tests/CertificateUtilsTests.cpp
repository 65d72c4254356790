// The certificate information dictionary, trust and expiry, the import into
// the keychain, the chain above a certificate and the property readers.
#include <gtest/gtest.h>

#include <openssl/pkcs12.h>

#include <cmath>

#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/tests/KeychainTestSupport.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace {

using qs_test::CertSpec;
using qs_test::KeyKind;
using qs_test::TestIdentity;
using Tavio::CertificateUtils;
using Tavio::CFRef;

CFAbsoluteTime g_now = 0;
CFAbsoluteTime FixedNow()
{
    return g_now;
}

class CertificateUtilsTest : public tavio_test::KeychainTest {
protected:
    void TearDown() override
    {
        CertificateUtils::setClockForTesting(nullptr);
        KeychainTest::TearDown();
    }
    // The certificate's not-after or not-before time as an absolute time.
    static CFAbsoluteTime TimeOf(SecCertificateRef cert, CFStringRef oid)
    {
        auto values = CFRef<CFDictionaryRef>::Adopt(SecCertificateCopyValues(cert, nullptr, nullptr));
        auto record = static_cast<CFDictionaryRef>(CFDictionaryGetValue(values.get(), oid));
        double at = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(record, kSecPropertyKeyValue)),
                         kCFNumberFloat64Type, &at);
        return at;
    }
};

TEST_F(CertificateUtilsTest, InformationDictionaryAndTrust)
{
    const TestIdentity ca = TestIdentity::SelfSigned(CertSpec::Ca("Issuing CA"));
    CertSpec spec;
    spec.commonName = "Jo";
    spec.extraCommonNames = {"User"};
    const TestIdentity leaf = TestIdentity::IssuedBy(ca, spec);
    const auto cert = Cert(leaf);

    auto info = CertificateUtils::getCertificationInfo(cert.get());
    ASSERT_TRUE(info);
    EXPECT_EQ("Jo User", tavio_test::Text(info.get(), kCertificateInfoSubjectCommonName));
    EXPECT_EQ("Issuing CA", tavio_test::Text(info.get(), kCertificateInfoIssuedBy));
    EXPECT_EQ(kCFBooleanFalse, CFDictionaryGetValue(info.get(), kCertificateInfoIsValid));
    auto end = static_cast<CFDateRef>(CFDictionaryGetValue(info.get(), kCertificateInfoValidToDate));
    ASSERT_NE(nullptr, end);
    EXPECT_EQ(std::floor(TimeOf(cert.get(), kSecOIDX509V1ValidityNotAfter)), CFDateGetAbsoluteTime(end));
    EXPECT_TRUE(CFEqual(cert.get(), ValueOf(info.get(), kVPNConfigurationKeyCertificateRef)));
    EXPECT_FALSE(CertificateUtils::getCertificationInfo(nullptr));

    // The user's mark on the issuer makes the leaf trusted.
    ASSERT_EQ(errSecSuccess, qs_platform::KeychainSetUserTrust(Cert(ca).get(), true));
    info = CertificateUtils::getCertificationInfo(cert.get());
    EXPECT_EQ(kCFBooleanTrue, CFDictionaryGetValue(info.get(), kCertificateInfoIsValid));
}

TEST_F(CertificateUtilsTest, SelfSignedUnmarkedIsUntrustedWithCodeMinus9)
{
    const auto cert = Cert(TestIdentity::SelfSigned(CertSpec::Server("vpn.example")));
    Tavio::TavioErrorPtr error;
    EXPECT_FALSE(CertificateUtils::isCertificateTrusted(cert.get(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(-9, error->code);
    EXPECT_EQ("TavioErrorDomainVPN", error->domain);

    ASSERT_EQ(errSecSuccess, qs_platform::KeychainSetUserTrust(cert.get(), true));
    SecTrustRef trust = nullptr;
    ASSERT_EQ(errSecSuccess, SecTrustCreateWithCertificates(cert.get(), nullptr, &trust));
    SecTrustResultType result = 0;
    EXPECT_EQ(errSecSuccess, SecTrustEvaluate(trust, &result));
    EXPECT_EQ(kSecTrustResultProceed, result);
    CFRelease(trust);
    error = nullptr;
    EXPECT_TRUE(CertificateUtils::isCertificateTrusted(cert.get(), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(CertificateUtils::isCertificateTrusted(nullptr, nullptr));
}

TEST_F(CertificateUtilsTest, ExpiryIncludesBothEndsOfTheValidityPeriod)
{
    const auto cert = Cert(TestIdentity::SelfSigned(CertSpec::Ca("c")));
    const CFAbsoluteTime notBefore = TimeOf(cert.get(), kSecOIDX509V1ValidityNotBefore);
    const CFAbsoluteTime notAfter = TimeOf(cert.get(), kSecOIDX509V1ValidityNotAfter);
    CertificateUtils::setClockForTesting(FixedNow);
    struct Case {
        CFAbsoluteTime now;
        bool expired;
    } cases[] = {
        {notAfter, false},     {notAfter + 1, true},    {notBefore, false},
        {notBefore - 1, true}, {notBefore + 60, false},
    };
    for (const Case& c : cases) {
        g_now = c.now;
        EXPECT_EQ(c.expired, CertificateUtils::isCertificateExpired(cert.get())) << c.now - notBefore;
    }
    EXPECT_TRUE(CertificateUtils::isCertificateExpired(nullptr));
    CertificateUtils::setClockForTesting(nullptr);
    CertSpec expired = CertSpec::Ca("old");
    expired.notBeforeOffset = -7200;
    expired.notAfterOffset = -3600;
    CertSpec future = CertSpec::Ca("new");
    future.notBeforeOffset = 3600;
    EXPECT_TRUE(CertificateUtils::isCertificateExpired(Cert(TestIdentity::SelfSigned(expired)).get()));
    EXPECT_TRUE(CertificateUtils::isCertificateExpired(Cert(TestIdentity::SelfSigned(future)).get()));
}

TEST_F(CertificateUtilsTest, PropertyRecordReaders)
{
    CertSpec spec = CertSpec::Ca("rsa");
    spec.key = KeyKind::Rsa2048;
    const auto cert = Cert(TestIdentity::SelfSigned(spec));
    auto values = CFRef<CFDictionaryRef>::Adopt(SecCertificateCopyValues(cert.get(), nullptr, nullptr));
    auto size = CertificateUtils::readCertificateValueFromDictionary(
        static_cast<CFDictionaryRef>(CFDictionaryGetValue(values.get(), kSecOIDX509V1SubjectPublicKeySize)));
    EXPECT_EQ("2048", Tavio::Utf8Of(static_cast<CFStringRef>(size.get())));

    // Unknown types and empty records give nothing; the section lookup takes
    // the first record with the label.
    const void* keys[] = {kSecPropertyKeyType, kSecPropertyKeyValue};
    const void* odd[] = {CFSTR("blob"), CFSTR("x")};
    auto oddRecord = CFRef<CFDictionaryRef>::Adopt(CFDictionaryCreate(
        nullptr, keys, odd, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    EXPECT_FALSE(CertificateUtils::readCertificateValueFromDictionary(oddRecord.get()));
    EXPECT_FALSE(CertificateUtils::readCertificateValueFromDictionary(nullptr));
    auto issuer = static_cast<CFDictionaryRef>(CFDictionaryGetValue(values.get(), kSecOIDX509V1IssuerName));
    auto section = CertificateUtils::readCertificateValueFromDictionary(issuer);
    ASSERT_TRUE(Tavio::isArrayRef(section.get()));
    auto cn = CertificateUtils::readCertificateValueFromSection(static_cast<CFArrayRef>(section.get()),
                                                                kSecOIDCommonName);
    EXPECT_EQ("rsa", Tavio::Utf8Of(static_cast<CFStringRef>(cn.get())));
    EXPECT_FALSE(
        CertificateUtils::readCertificateValueFromSection(static_cast<CFArrayRef>(section.get()), CFSTR("")));

    // Index in a list of entries.
    AddIdentity(TestIdentity::SelfSigned(CertSpec::Ca("first")));
    const TestIdentity second = TestIdentity::SelfSigned(CertSpec::Ca("second"));
    AddIdentity(second);
    auto all = CertificateUtils::getAllCertificates();
    EXPECT_EQ(1, CertificateUtils::getIndexOfCertificate(Cert(second).get(), all.get()));
    EXPECT_EQ(Tavio::kCertificateNotFound, CertificateUtils::getIndexOfCertificate(cert.get(), all.get()));
    EXPECT_EQ(Tavio::kCertificateNotFound, CertificateUtils::getIndexOfCertificate(nullptr, all.get()));
}

TEST_F(CertificateUtilsTest, ChainAboveALeafIsIntermediateThenRoot)
{
    const TestIdentity rootCa = TestIdentity::SelfSigned(CertSpec::Ca("Root"));
    const TestIdentity intermediate = TestIdentity::IssuedBy(rootCa, CertSpec::Ca("Intermediate"));
    const TestIdentity leaf = TestIdentity::IssuedBy(intermediate, CertSpec::Server("leaf.example"));
    AddCertificate(intermediate);
    ASSERT_EQ(errSecSuccess, qs_platform::KeychainSetUserTrust(Cert(rootCa).get(), true));
    Tavio::TavioErrorPtr error = Tavio::MakeTavioError("x", 1);
    auto chain = CertificateUtils::getCertificateChain(Cert(leaf).get(), &error);
    ASSERT_TRUE(chain);
    EXPECT_FALSE(error);
    ASSERT_EQ(2, CFArrayGetCount(chain.get()));
    EXPECT_TRUE(CFEqual(Cert(intermediate).get(), CFArrayGetValueAtIndex(chain.get(), 0)));
    EXPECT_TRUE(CFEqual(Cert(rootCa).get(), CFArrayGetValueAtIndex(chain.get(), 1)));
    EXPECT_FALSE(CertificateUtils::getCertificateChain(nullptr, &error));
}

TEST_F(CertificateUtilsTest, ImportWithTheSecurityTool)
{
    // An empty path: nothing, the error untouched.
    Tavio::TavioErrorPtr error = Tavio::MakeTavioError("untouched", 7);
    EXPECT_FALSE(CertificateUtils::installCertificateFromPath("", &error));
    EXPECT_EQ("untouched", error->domain);

    const TestIdentity id = TestIdentity::SelfSigned(CertSpec::Ca("imported"));
    const std::string file = root.Write("in/identity.pem", id.CertPem() + id.KeyPem());
    auto out = CertificateUtils::installCertificateFromPath(file, &error);
    ASSERT_TRUE(out);
    EXPECT_EQ("1 identity imported.\n", *out);
    EXPECT_FALSE(error);
    auto all = CertificateUtils::getAllCertificates();
    ASSERT_TRUE(all);
    ASSERT_EQ(1, CFArrayGetCount(all.get()));
    EXPECT_TRUE(Tavio::HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(all, 0)), Agent().c_str()));
    EXPECT_EQ(1, CFArrayGetCount(CertificateUtils::getCertificatesFromApplicationStore().get()));

    // A failing tool: error 1000 with its error output; words of the path are
    // not read by a shell.
    out = CertificateUtils::installCertificateFromPath(root / "in/missing $(touch x);.pem", &error);
    ASSERT_TRUE(out);
    EXPECT_EQ("", *out);
    ASSERT_TRUE(error);
    EXPECT_EQ(1000, error->code);
    EXPECT_NE(std::string::npos, error->Text(kTavioLocalizedDescriptionKey).find("cannot read"))
        << error->Text(kTavioLocalizedDescriptionKey);
}

TEST_F(CertificateUtilsTest, ImportWithPasswordInProcess)
{
    const TestIdentity id = TestIdentity::SelfSigned(CertSpec::Ca("p12"));
    PKCS12* p12 = PKCS12_create("secret", "p12", id.Key(), id.Cert(), nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(nullptr, p12);
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    const std::string file = root.Write("in/id.p12", std::string(reinterpret_cast<char*>(der), size_t(n)));
    OPENSSL_free(der);

    Tavio::TavioErrorPtr error;
    EXPECT_EQ(errSecAuthFailed, CertificateUtils::installCertificateFromPath(file, "wrong", &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(CertificateUtils::getAllCertificates());
    EXPECT_EQ(errSecIO, CertificateUtils::installCertificateFromPath(root / "none.p12", "secret", nullptr));
    EXPECT_EQ(errSecDecode,
              CertificateUtils::installCertificateFromPath(root.Write("junk", "junk"), "x", nullptr));

    EXPECT_EQ(0, CertificateUtils::installCertificateFromPath(file, "secret", &error));
    auto all = CertificateUtils::getAllCertificates();
    ASSERT_TRUE(all);
    EXPECT_TRUE(Tavio::HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(all, 0)), Agent().c_str()));

    // The grant through the class: a status error on failure.
    qs_platform::KeychainFailCall("SecACLRemove", errSecInvalidACL);
    AddIdentity(TestIdentity::SelfSigned(CertSpec::Ca("other")), {});
    all = CertificateUtils::getAllCertificates();
    EXPECT_FALSE(CertificateUtils::setIdentityACL(IdentityOf(EntryAt(all, 1)), "/usr/bin/x", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(errSecInvalidACL, error->code);
    EXPECT_TRUE(CertificateUtils::setIdentityACL(IdentityOf(EntryAt(all, 1)), "/usr/bin/x", &error));
}

} // namespace
