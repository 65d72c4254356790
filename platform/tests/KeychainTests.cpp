// The keychain stand-in's files: private folder and items, damaged items and
// access lists, certificate bytes that do not parse, PKCS#12 passwords, and
// the import tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <openssl/pkcs12.h>

#include <string>
#include <vector>

#include "platform/CoreFoundation/CFBundle.h"
#include "platform/Keychain/Keychain.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

namespace {

// Global because the handler is a plain function with no object to write to. SetUp empties it, so
// a test sees only its own messages.
std::vector<std::string> g_diagnostics;
void Record(const char* message)
{
    g_diagnostics.push_back(message);
}

// Gives each test an empty keychain under its own scratch root and captures diagnostics. With a
// fresh root the first import gets number 00000001, which the tests rely on when they build file
// names.
class KeychainStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", m_root.Path());
        g_diagnostics.clear();
        QSCFSetDiagnosticHandler(Record);
    }
    // Both settings are process-wide, so they are undone here before m_root goes away with the
    // fixture.
    void TearDown() override
    {
        QSCFSetDiagnosticHandler(nullptr);
        qs_settings::Set("RootFolder", "");
    }
    // Keeps the permission, set-id and sticky bits and drops the file type. A path that cannot be
    // examined gives -1, which equals no real mode, so a missing file fails the comparison.
    static int Mode(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    // Asks for items by class alone. A failed search also counts as 0, so a result of 0 means
    // "none can be found", not that the search succeeded. The returned array belongs to the caller
    // and is released here.
    static CFIndex IdentityCount()
    {
        const void* keys[] = {kSecClass};
        const void* values[] = {kSecClassIdentity};
        CFDictionaryRef query = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks);
        CFTypeRef result = nullptr;
        const OSStatus status = SecItemCopyMatching(query, &result);
        CFRelease(query);
        const CFIndex n = status == errSecSuccess ? CFArrayGetCount(static_cast<CFArrayRef>(result)) : 0;
        if (result)
            CFRelease(result);
        return n;
    }
    qs_test::ScratchDir m_root;
};

TEST_F(KeychainStandInTest, ItemsArePrivateFilesInAPrivateFolder)
{
    const auto id = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("me"));
    ASSERT_EQ(errSecSuccess, qs_platform::KeychainImportPem(id.CertPem() + id.KeyPem(), {"/usr/bin/a"}));
    const std::string folder = qs_platform::KeychainFolder();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(0, folder.rfind(m_root.Path() + "/Library/Keychains/", 0));
    EXPECT_EQ(0700, Mode(folder));
    EXPECT_EQ(0600, Mode(folder + "/00000001-identity.pem"));
    EXPECT_EQ(0600, Mode(folder + "/00000001-identity.acl.json"));
    EXPECT_EQ(1, IdentityCount());

    // A folder others may read is not used.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ("", qs_platform::KeychainFolder());
    EXPECT_EQ(0, IdentityCount());
}

TEST_F(KeychainStandInTest, BadInputGivesAStatusNeverAnItem)
{
    const auto id = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("me"));
    const std::string der = id.CertDer();
    // The input must be exactly one certificate: plain text, a valid one with a byte appended and
    // a valid one missing its last byte are all refused.
    for (const std::string& bytes : {std::string("junk"), der + "x", der.substr(0, der.size() - 1)}) {
        CFDataRef data =
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
        EXPECT_EQ(nullptr, SecCertificateCreateWithData(nullptr, data));
        CFRelease(data);
    }
    EXPECT_EQ(errSecDecode, qs_platform::KeychainImportPem("-----BEGIN CERTIFICATE-----\nAAAA\n", {}));

    // Only the first list is well formed. The others each break one thing: a string where an array
    // belongs, a number as an application, a negative prompt, an object as description, an object
    // for acls, an array at top level, and text that stops early.
    struct {
        const char* text;
        OSStatus status;
    } lists[] = {
        {R"({"acls":[{"authorizations":["ACLAuthorizationDecrypt"],"applications":["/a"],"prompt":3}]})",
         errSecSuccess},
        {R"({"acls":[{"authorizations":"ACLAuthorizationDecrypt"}]})", errSecInvalidACL},
        {R"({"acls":[{"authorizations":[],"applications":[7]}]})", errSecInvalidACL},
        {R"({"acls":[{"authorizations":[],"prompt":-1}]})", errSecInvalidACL},
        {R"({"acls":[{"authorizations":[],"description":{}}]})", errSecInvalidACL},
        {R"({"acls":{}})", errSecInvalidACL},
        {R"([1,2])", errSecInvalidACL},
        {R"({"acls":[)", errSecInvalidACL},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.text);
        SecAccessRef access = nullptr;
        // access starts null, so the next check also shows that a refused list hands back no
        // object to release.
        EXPECT_EQ(c.status, qs_platform::KeychainAccessCreateFromJSON(c.text, &access));
        EXPECT_EQ(c.status == errSecSuccess, access != nullptr);
        if (access)
            CFRelease(access);
    }

    // A damaged access-list file: a diagnostic and a status.
    ASSERT_EQ(errSecSuccess, qs_platform::KeychainImportPem(id.CertPem() + id.KeyPem(), {}));
    const std::string folder = qs_platform::KeychainFolder();
    // Valid JSON whose prompt has the wrong type, written over the list the import made. The
    // identity and its key must still be found; only reading the access list fails.
    ASSERT_TRUE(
        qs_posix::WriteFileAtomic(folder + "/00000001-identity.acl.json", "{\"acls\":[{\"prompt\":\"x\"}]}"));
    const void* keys[] = {kSecClass};
    const void* values[] = {kSecClassIdentity};
    CFDictionaryRef query = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    CFTypeRef result = nullptr;
    ASSERT_EQ(errSecSuccess, SecItemCopyMatching(query, &result));
    CFRelease(query);
    SecKeyRef key = nullptr;
    // The identity is borrowed from the result array, so the array has to stay alive until the key
    // has been copied out. The key is a reference of its own and is released separately.
    ASSERT_EQ(errSecSuccess, SecIdentityCopyPrivateKey(static_cast<SecIdentityRef>(CFArrayGetValueAtIndex(
                                                           static_cast<CFArrayRef>(result), 0)),
                                                       &key));
    SecAccessRef access = nullptr;
    EXPECT_EQ(errSecInvalidACL, SecKeychainItemCopyAccess(key, &access));
    EXPECT_EQ(nullptr, access);
    ASSERT_FALSE(g_diagnostics.empty());
    EXPECT_NE(std::string::npos, g_diagnostics.back().find("damaged access list"));
    CFRelease(key);
    CFRelease(result);
}

TEST_F(KeychainStandInTest, Pkcs12NeedsItsPassword)
{
    const auto id = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("p12"));
    PKCS12* p12 = PKCS12_create("right", "p12", id.Key(), id.Cert(), nullptr, 0, 0, 0, 0, 0);
    // A null pointer makes i2d_PKCS12 allocate the buffer itself. The bytes are copied into der
    // before that buffer goes back through OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_PKCS12(p12, &out);
    PKCS12_free(p12);
    const std::string der(reinterpret_cast<char*>(out), size_t(n));
    OPENSSL_free(out);
    EXPECT_EQ(errSecAuthFailed, qs_platform::KeychainImportPkcs12(der, "wrong", {}));
    // With the right password, the first 40 bytes alone are a decoding error, which callers can
    // tell apart from the authentication error above.
    EXPECT_EQ(errSecDecode, qs_platform::KeychainImportPkcs12(der.substr(0, 40), "right", {}));
    // Neither failed import may leave a partial item behind.
    EXPECT_EQ(0, IdentityCount());
    EXPECT_EQ(errSecSuccess, qs_platform::KeychainImportPkcs12(der, "right", {}));
    EXPECT_EQ(1, IdentityCount());
}

} // namespace
