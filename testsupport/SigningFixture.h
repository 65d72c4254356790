// A throw-away maker PKI for signature tests: a CA pinned as the anchor (for
// this process and the stand-in tools it runs), an application and an
// installer identity, and a stranger CA with the same names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

namespace qs_test {

inline CertSpec CodeSignerSpec(const std::string& name)
{
    CertSpec spec;
    spec.commonName = name;
    spec.organization = "Test Maker";
    spec.keyUsage = "digitalSignature";
    spec.extendedKeyUsage = "codeSigning";
    return spec;
}

class SigningFixture : public testing::Test {
protected:
    static constexpr const char* kApplication = "Test Maker Application";
    static constexpr const char* kInstaller = "Test Maker Installer";

    SigningFixture()
        : ca(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA"))),
          stranger(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA"))),
          application(TestIdentity::IssuedBy(ca, CodeSignerSpec(kApplication))),
          installer(TestIdentity::IssuedBy(ca, CodeSignerSpec(kInstaller))),
          other(TestIdentity::IssuedBy(ca, CodeSignerSpec("Someone Else")))
    {
    }

    void SetUp() override
    {
        anchor = dir.Write("anchor.pem", ca.CertPem());
        qs_platform::CodeSigningSetAnchorFile(anchor);
        qs_platform::CodeSigningSetApplicationIdentity(kApplication);
    }
    void TearDown() override
    {
        qs_platform::CodeSigningSetAnchorFile("");
        qs_platform::CodeSigningSetApplicationIdentity("");
    }

    void Sign(const std::string& path, const TestIdentity& id)
    {
        std::vector<X509*> chain;
        for (const auto& issuer : id.Issuers())
            chain.push_back(issuer.get());
        std::string error;
        ASSERT_TRUE(qs_platform::SignCode(path, id.Cert(), id.Key(), chain, &error)) << error;
    }
    TestIdentity Stranger(const std::string& name)
    {
        return TestIdentity::IssuedBy(stranger, CodeSignerSpec(name));
    }

    ScratchDir dir;
    TestIdentity ca;
    TestIdentity stranger;
    TestIdentity application;
    TestIdentity installer;
    TestIdentity other;
    std::string anchor;
};

} // namespace qs_test
