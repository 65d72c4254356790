// A scratch keychain for the certificate tests: identities and certificates
// of the test PKI added through the keychain stand-in.
#pragma once

#include <string>
#include <vector>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/KeychainIdentities.h"
#include "Tavio/tests/TavioTestSupport.h"
#include "platform/Keychain/Keychain.h"
#include "platform/Posix/Posix.h"
#include "testsupport/TestPki.h"

namespace tavio_test {

class KeychainTest : public ScratchUserTest {
protected:
    void TearDown() override
    {
        qs_platform::KeychainFailCall("", 0);
        ScratchUserTest::TearDown();
    }
    static CFTypeRef ValueOf(CFDictionaryRef dict, CFTypeRef key)
    {
        return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key));
    }
    static std::string Agent() { return Tavio::AppConfigurationInfo::GetVPNAgentBinaryPath(); }

    void AddIdentity(const qs_test::TestIdentity& id, const std::vector<std::string>& apps = {})
    {
        ASSERT_EQ(errSecSuccess, qs_platform::KeychainImportPem(id.CertPem() + id.KeyPem(), apps));
    }
    void AddCertificate(const qs_test::TestIdentity& id)
    {
        ASSERT_EQ(errSecSuccess, qs_platform::KeychainImportPem(id.CertPem(), {}));
    }
    static Tavio::CFRef<SecCertificateRef> Cert(const qs_test::TestIdentity& id)
    {
        const std::string der = id.CertDer();
        auto data = Tavio::CFRef<CFDataRef>::Adopt(
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(der.data()), CFIndex(der.size())));
        return Tavio::CFRef<SecCertificateRef>::Adopt(SecCertificateCreateWithData(nullptr, data.get()));
    }
    // The keychain's entries (certificate and identity), in order.
    static Tavio::CFRef<CFArrayRef> Entries()
    {
        return Tavio::CFRef<CFArrayRef>::Adopt(Tavio::CopyAllCertificatesInfoFromKeychain());
    }
    static CFDictionaryRef EntryAt(const Tavio::CFRef<CFArrayRef>& entries, CFIndex i)
    {
        return static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(entries.get(), i));
    }
    static SecIdentityRef IdentityOf(CFDictionaryRef entry)
    {
        return static_cast<SecIdentityRef>(CFDictionaryGetValue(entry, kTavioIdentityRefKey));
    }
    static std::string ReadText(const std::string& path)
    {
        std::string text;
        qs_posix::ReadFileBounded(path, 1 << 20, text);
        return text;
    }
    static std::string AclFile(SecIdentityRef identity)
    {
        const std::string item = qs_platform::KeychainItemPath(identity);
        return item.substr(0, item.size() - 4) + ".acl.json";
    }
};

} // namespace tavio_test
