// The keychain walk, the stored-record lookup, the access test and grant of
// a private key's lists, and the key facts of certificates.
#include <filesystem>

#include <gtest/gtest.h>

#include "Tavio/Mac/KeychainIdentities.h"
#include "Tavio/tests/KeychainTestSupport.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/Settings/Settings.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/tavio/RecordingLogSink.h"

namespace {

using qs_test::CertSpec;
using qs_test::KeyKind;
using qs_test::TestIdentity;
using Tavio::CFRef;

TestIdentity Leaf(const std::string& name, KeyKind key = KeyKind::EcP256)
{
    CertSpec spec;
    spec.commonName = name;
    spec.key = key;
    return TestIdentity::SelfSigned(spec);
}

// The applications of the first decrypt list of the identity's key.
std::vector<std::string> DecryptApps(SecIdentityRef identity, bool* hasList = nullptr)
{
    std::vector<std::string> out;
    SecKeyRef key = nullptr;
    SecAccessRef access = nullptr;
    EXPECT_EQ(errSecSuccess, SecIdentityCopyPrivateKey(identity, &key));
    EXPECT_EQ(errSecSuccess, SecKeychainItemCopyAccess(key, &access));
    auto keyOwner = CFRef<SecKeyRef>::Adopt(key);
    auto accessOwner = CFRef<SecAccessRef>::Adopt(access);
    auto lists = CFRef<CFArrayRef>::Adopt(SecAccessCopyMatchingACLList(access, kSecACLAuthorizationDecrypt));
    if (!lists || CFArrayGetCount(lists.get()) == 0)
        return out;
    CFArrayRef apps = nullptr;
    CFStringRef description = nullptr;
    SecKeychainPromptSelector prompt = 0;
    EXPECT_EQ(errSecSuccess,
              SecACLCopyContents(static_cast<SecACLRef>(CFArrayGetValueAtIndex(lists.get(), 0)), &apps,
                                 &description, &prompt));
    auto appsOwner = CFRef<CFArrayRef>::Adopt(apps);
    auto descriptionOwner = CFRef<CFStringRef>::Adopt(description);
    if (hasList)
        *hasList = apps != nullptr;
    for (CFIndex i = 0; apps && i < CFArrayGetCount(apps); ++i) {
        CFDataRef data = nullptr;
        SecTrustedApplicationCopyData(static_cast<SecTrustedApplicationRef>(CFArrayGetValueAtIndex(apps, i)),
                                      &data);
        out.emplace_back(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                         size_t(CFDataGetLength(data)) - 1);
        CFRelease(data);
    }
    return out;
}

// A property-list record of the stored certificate.
CFRef<CFDataRef> StoredRecord(const std::string& der, bool withSummary)
{
    auto dict = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    auto data = CFRef<CFDataRef>::Adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(der.data()), CFIndex(der.size())));
    CFDictionarySetValue(dict.get(), CFSTR("certData"), data.get());
    if (withSummary)
        CFDictionarySetValue(dict.get(), CFSTR("certSummary"), CFSTR("user"));
    return CFRef<CFDataRef>::Adopt(
        CFPropertyListCreateData(nullptr, dict.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
}

class KeychainIdentitiesTest : public tavio_test::KeychainTest {};

TEST_F(KeychainIdentitiesTest, WalkGivesEveryIdentityInKeychainOrderAndSkipsOthers)
{
    EXPECT_FALSE(Entries()) << "an empty keychain gives no list";
    const TestIdentity a = Leaf("alpha"), b = Leaf("bravo"), c = Leaf("charlie");
    AddIdentity(a);
    AddCertificate(Leaf("lone certificate"));
    AddIdentity(b);
    // A damaged identity item and a key that belongs to another certificate.
    ASSERT_TRUE(qs_posix::WriteFileAtomic(qs_platform::KeychainFolder() + "/00000004-identity.pem",
                                          "-----BEGIN CERTIFICATE-----\nnot base64\n"));
    ASSERT_EQ(errSecDecode, qs_platform::KeychainImportPem(c.CertPem() + a.KeyPem(), {}));
    AddIdentity(c);

    const auto entries = Entries();
    ASSERT_TRUE(entries);
    ASSERT_EQ(3, CFArrayGetCount(entries.get()));
    const TestIdentity* expected[] = {&a, &b, &c};
    for (CFIndex i = 0; i < 3; ++i) {
        const CFDictionaryRef entry = EntryAt(entries, i);
        EXPECT_TRUE(CFEqual(ValueOf(entry, kVPNConfigurationKeyCertificateRef), Cert(*expected[i]).get()));
        EXPECT_NE(nullptr, IdentityOf(entry));
    }
}

TEST_F(KeychainIdentitiesTest, StoredRecordLookup)
{
    const TestIdentity a = Leaf("alpha"), b = Leaf("bravo");
    EXPECT_EQ(nullptr,
              Tavio::CopyPersistentCertificateInfoForCertData(StoredRecord(b.CertDer(), true).get()));
    EXPECT_TRUE(qs_tavio::Logged("No VPN cert identities found in keychain store"));
    AddIdentity(a);
    AddIdentity(b);
    AddIdentity(b); // a second identity of the same certificate

    struct Case {
        const char* name;
        CFRef<CFDataRef> record;
        bool found;
    } cases[] = {
        {"match", StoredRecord(b.CertDer(), true), true},
        {"no summary although the bytes match", StoredRecord(b.CertDer(), false), false},
        {"certificate not in the keychain", StoredRecord(Leaf("other").CertDer(), true), false},
        {"not a property list", CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, (const UInt8*)"xx", 2)), false},
        {"no record", CFRef<CFDataRef>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = CFRef<CFMutableDictionaryRef>::Adopt(
            Tavio::CopyPersistentCertificateInfoForCertData(c.record.get()));
        ASSERT_EQ(c.found, bool(entry));
        if (entry) {
            EXPECT_TRUE(CFEqual(ValueOf(entry.get(), kVPNConfigurationKeyCertificateRef), Cert(b).get()));
            // The first of the two identities in keychain order.
            EXPECT_EQ(qs_platform::KeychainItemPath(IdentityOf(EntryAt(Entries(), 1))),
                      qs_platform::KeychainItemPath(IdentityOf(entry.get())));
        }
    }
}

TEST_F(KeychainIdentitiesTest, AccessTestIgnoresLetterCaseAndAgentListFilters)
{
    AddIdentity(Leaf("granted"), {"/usr/bin/other", Agent()});
    AddIdentity(Leaf("not granted"), {"/usr/bin/other"});
    const auto entries = Entries();
    std::string upper = Agent();
    for (char& ch : upper)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(Tavio::HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(entries, 0)), upper.c_str()));
    EXPECT_FALSE(
        Tavio::HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(entries, 1)), Agent().c_str()));
    EXPECT_FALSE(
        Tavio::HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(entries, 0)), "/usr/bin/othe"));

    auto agentOnes = CFRef<CFArrayRef>::Adopt(Tavio::CopyCertificateInfoWithVPNAgentACLFromKeychain());
    ASSERT_TRUE(agentOnes);
    ASSERT_EQ(1, CFArrayGetCount(agentOnes.get()));
    EXPECT_TRUE(CFEqual(ValueOf(EntryAt(agentOnes, 0), kVPNConfigurationKeyCertificateRef),
                        ValueOf(EntryAt(entries, 0), kVPNConfigurationKeyCertificateRef)));

    qs_platform::KeychainFailCall("SecKeychainItemCopyAccess", errSecInvalidACL);
    EXPECT_FALSE(
        Tavio::HasProcessAccessToCertificateIdentity(IdentityOf(EntryAt(entries, 0)), Agent().c_str()));
    EXPECT_TRUE(qs_tavio::Logged("Failed to copy access information from private key. Error code - -67708"));
}

TEST_F(KeychainIdentitiesTest, GrantAddsTheAgentToTheDecryptList)
{
    AddIdentity(Leaf("named"), {Agent()});
    AddIdentity(Leaf("others"), {"/usr/bin/a", "/usr/bin/b"});
    AddIdentity(Leaf("any application"));
    const auto entries = Entries();

    // Already named: unchanged.
    const SecIdentityRef named = IdentityOf(EntryAt(entries, 0));
    const std::string before = ReadText(AclFile(named));
    EXPECT_EQ(0, Tavio::AddProccessInACLForIdentity(named, Agent().c_str()));
    EXPECT_EQ(before, ReadText(AclFile(named)));
    EXPECT_TRUE(qs_tavio::Logged("Identity already has process - " + Agent() + " in ACL"));

    const SecIdentityRef others = IdentityOf(EntryAt(entries, 1));
    EXPECT_EQ(0, Tavio::AddProccessInACLForIdentity(others, Agent().c_str()));
    EXPECT_EQ((std::vector<std::string>{"/usr/bin/a", "/usr/bin/b", Agent()}), DecryptApps(others));
    EXPECT_TRUE(Tavio::HasProcessAccessToCertificateIdentity(others, Agent().c_str()));

    // A decrypt list without an application list ends with only the agent.
    const SecIdentityRef any = IdentityOf(EntryAt(entries, 2));
    qs_posix::WriteFileAtomic(
        AclFile(any),
        R"({"acls":[{"authorizations":["ACLAuthorizationDecrypt"],"description":"d","prompt":1},)"
        R"({"authorizations":["ACLAuthorizationChangeACL"],"applications":[]}]})");
    bool hasList = true;
    DecryptApps(any, &hasList);
    EXPECT_FALSE(hasList);
    EXPECT_EQ(0, Tavio::AddProccessInACLForIdentity(any, Agent().c_str()));
    EXPECT_EQ(std::vector<std::string>{Agent()}, DecryptApps(any, &hasList));

    EXPECT_EQ(-1, Tavio::AddProccessInACLForIdentity(nullptr, Agent().c_str()));
    EXPECT_EQ(-1, Tavio::AddProccessInACLForIdentity(any, nullptr));
    EXPECT_TRUE(qs_tavio::Logged("Can't add process in ACL. Error - NULL process path"));
}

TEST_F(KeychainIdentitiesTest, GrantFailuresLogTheirStepAndLeaveTheListAlone)
{
    AddIdentity(Leaf("others"), {"/usr/bin/a"});
    const auto entries = Entries();
    const SecIdentityRef identity = IdentityOf(EntryAt(entries, 0));
    const std::string before = ReadText(AclFile(identity));
    struct Case {
        const char* function;
        int skip; // calls the access test makes first
        OSStatus status;
        const char* line;
    } cases[] = {
        {"SecIdentityCopyPrivateKey", 1, -25300, "Failed to copy private key. Error code - -25300"},
        {"SecKeychainItemCopyAccess", 1, -25243, "Failed to copy access. Error code - -25243"},
        {"SecAccessCopyMatchingACLList", 0, -1, "Failed to update certificate ACL. NULL ACL list"},
        {"SecACLCopyContents", 2, -67708, "Failed to copy acl content. Error code - -67708"},
        {"SecTrustedApplicationCreateFromPath", 0, -50,
         "Failed to create trusted application. Error code - -50"},
        {"SecACLRemove", 0, -67708, "Failed to remove old ACL. Error code - -67708"},
        {"SecACLCreateWithSimpleContents", 0, -108, "Failed to create new ACL. Error code - -108"},
        {"SecACLUpdateAuthorizations", 0, -50,
         "Failed to update authorization with new ACL. Error code - -50"},
        {"SecKeychainItemSetAccess", 0, -36, "Failed to set new access. Error code - -36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        qs_tavio::ClearLoggedLines();
        qs_platform::KeychainFailCall(c.function, c.status, c.skip);
        EXPECT_EQ(c.status, Tavio::AddProccessInACLForIdentity(identity, Agent().c_str()));
        EXPECT_TRUE(qs_tavio::Logged(c.line));
        EXPECT_EQ(before, ReadText(AclFile(identity)));
        qs_platform::KeychainFailCall("", 0);
    }

    // No decrypt list; a full one (20 applications) is refused, not trimmed.
    const std::string aclPath = AclFile(identity);
    qs_posix::WriteFileAtomic(aclPath,
                              R"({"acls":[{"authorizations":["ACLAuthorizationSign"],"applications":[]}]})");
    EXPECT_EQ(-1, Tavio::AddProccessInACLForIdentity(identity, Agent().c_str()));
    EXPECT_TRUE(qs_tavio::Logged("Failed to update certificate ACL. Empty ACL list"));
    for (int count : {19, 20}) {
        SCOPED_TRACE(count);
        std::string apps;
        for (int i = 0; i < count; ++i)
            apps += std::string(i ? "," : "") + "\"/usr/bin/app" + std::to_string(i) + "\"";
        qs_posix::WriteFileAtomic(
            aclPath,
            R"({"acls":[{"authorizations":["ACLAuthorizationDecrypt"],"applications":[)" + apps + "]}]}");
        EXPECT_EQ(count == 19 ? 0 : -1, Tavio::AddProccessInACLForIdentity(identity, Agent().c_str()));
        EXPECT_EQ(20u, DecryptApps(identity).size());
        EXPECT_EQ(count == 19, Tavio::HasProcessAccessToCertificateIdentity(identity, Agent().c_str()));
    }
}

TEST_F(KeychainIdentitiesTest, KeyAlgorithmAndCurveSize)
{
    struct Case {
        KeyKind key;
        int algorithm;
        int curveSize;
    } cases[] = {
        {KeyKind::Rsa2048, 1, 256}, {KeyKind::EcP224, 2, 224}, {KeyKind::EcP256, 2, 256},
        {KeyKind::EcP384, 2, 384},  {KeyKind::EcP521, 2, 521}, {KeyKind::EcUnnamed, 2, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        const auto cert = Cert(Leaf("k", c.key));
        EXPECT_EQ(c.algorithm, Tavio::getCertAlog(cert.get()));
        EXPECT_EQ(c.curveSize, Tavio::getECCertKeySize(cert.get()));
    }
    EXPECT_EQ(0, Tavio::getCertAlog(nullptr));
    EXPECT_EQ(0, Tavio::getECCertKeySize(nullptr));
    // A row matches only when the bytes are at least as long as the row.
    const UInt8 p224[] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x21};
    EXPECT_EQ(224, Tavio::getECCurveSize(p224, sizeof p224));
    EXPECT_EQ(256, Tavio::getECCurveSize(p224, sizeof p224 - 1));
}

TEST_F(KeychainIdentitiesTest, NamesOfACertificate)
{
    const TestIdentity ca = TestIdentity::SelfSigned(CertSpec::Ca("Issuing CA"));
    CertSpec spec;
    spec.commonName = "Jo User";
    spec.extraCommonNames = {"Second"};
    spec.ntPrincipalName = "jo@corp.example";
    spec.notAfterOffset = 0;
    const auto cert = Cert(TestIdentity::IssuedBy(ca, spec));
    auto text = [](CFStringRef s) {
        const std::string t = Tavio::Utf8Of(s);
        if (s)
            CFRelease(s);
        return t;
    };
    EXPECT_EQ("Jo User", text(Tavio::CopyCommonName(cert.get())));
    EXPECT_EQ("Issuing CA", text(Tavio::CopyIssuerName(cert.get())));
    EXPECT_EQ("jo@corp.example", text(Tavio::CopyNtPrincipalName(cert.get())));
    EXPECT_EQ(nullptr, Tavio::CopyNtPrincipalName(Cert(ca).get()));
    const std::string validity = text(Tavio::CopyValidity(cert.get()));
    EXPECT_TRUE(validity.find(' ') != std::string::npos && validity.size() >= 10) << validity;
    EXPECT_EQ("The specified item could not be found in the keychain.",
              Tavio::GetErrorStringForStatusCode(-25300));
}

TEST(KeychainUtilities, SystemMajorAndMinorVersion)
{
    qs_test::ScratchDir facts;
    qs_settings::Set("SystemFactsRoot", facts.Path());
    struct Case {
        const char* osRelease; // null: no file
        bool read;
        int major;
        int minor;
    } cases[] = {
        {"NAME=x\nVERSION_ID=\"13.4.1\"\n", true, 13, 4},
        {"VERSION_ID=12\n", true, 12, 0},
        {"VERSION_ID=\"rolling\"\n", false, 0, 0},
        {"ID=x\n", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osRelease ? c.osRelease : "no file");
        if (c.osRelease)
            facts.Write("etc/os-release", c.osRelease);
        else
            std::filesystem::remove(facts / "etc/os-release");
        int major = 7;
        int minor = 7;
        EXPECT_EQ(c.read, Tavio::getOSMajorMinorVersion(major, minor));
        EXPECT_EQ(c.major, major);
        EXPECT_EQ(c.minor, minor);
    }
    qs_settings::Set("SystemFactsRoot", "");
}

} // namespace
