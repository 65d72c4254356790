// Signature checks with leaf validity over the detached-signature stand-in:
// the requirement (signer and anchor), the chain's dates, and the statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/CodeSignVerification/KNOSXSignVerifier.h"
#include "testsupport/SigningFixture.h"

namespace {

using namespace qs_platform;
using VELMAR_COMMON::CheckCodeSignWithLeafValidity;
using VELMAR_COMMON::CheckKorvelSigningCertChain;
using VELMAR_COMMON::KNStaticCode;

class KNOSXSignVerifierTest : public qs_test::SigningFixture {
protected:
    std::string File(const std::string& name, const qs_test::TestIdentity* signer, bool modify = false)
    {
        const std::string path = dir.Write(name, "code of " + name);
        if (signer)
            Sign(path, *signer);
        if (modify)
            std::ofstream(path, std::ios::app) << "!";
        return path;
    }
};

TEST_F(KNOSXSignVerifierTest, StatusOfEachKindOfFileUnderEachPairOfFlags)
{
    qs_test::CertSpec expiredSpec = qs_test::CodeSignerSpec(kApplication);
    expiredSpec.notBeforeOffset = -7200;
    expiredSpec.notAfterOffset = -3600;
    const qs_test::TestIdentity expired = qs_test::TestIdentity::IssuedBy(ca, expiredSpec);
    const qs_test::TestIdentity foreign = Stranger(kApplication);
    const std::string good = File("good", &application);
    const std::string unsignedFile = File("unsigned", nullptr);
    const std::string modified = File("modified", &application, true);
    const std::string otherSigner = File("other", &other);
    const std::string otherCa = File("foreign", &foreign);
    const std::string expiredLeaf = File("expired", &expired);
    const struct {
        const std::string& path;
        CodeSignStatusCode neither, requirementOnly, chainOnly, both;
    } cases[] = {
        {good, kCodeSignOk, kCodeSignOk, kCodeSignOk, kCodeSignOk},
        {unsignedFile, kCodeSignUnsigned, kCodeSignUnsigned, kCodeSignUnsigned, kCodeSignUnsigned},
        {modified, kCodeSignModified, kCodeSignModified, kCodeSignModified, kCodeSignModified},
        // Another signer fails the requirement; the chain is not evaluated.
        {otherSigner, kCodeSignOk, kCodeSignRequirementFailed, kCodeSignOk, kCodeSignRequirementFailed},
        {otherCa, kCodeSignOk, kCodeSignRequirementFailed, kCodeSignChainNotTrusted,
         kCodeSignRequirementFailed},
        // Validity does not look at dates; the chain check does.
        {expiredLeaf, kCodeSignOk, kCodeSignOk, kCodeSignChainNotTrusted, kCodeSignChainNotTrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.neither, CheckCodeSignWithLeafValidity(c.path, kApplication, false, false));
        EXPECT_EQ(c.requirementOnly, CheckCodeSignWithLeafValidity(c.path, kApplication, true, false));
        EXPECT_EQ(c.chainOnly, CheckCodeSignWithLeafValidity(c.path, kApplication, false, true));
        EXPECT_EQ(c.both, CheckCodeSignWithLeafValidity(c.path, kApplication, true, true));
    }
    EXPECT_EQ(kCodeSignNotFound, CheckCodeSignWithLeafValidity(dir / "missing", kApplication, true, true));
}

TEST_F(KNOSXSignVerifierTest, NoSignerNameChecksNothing)
{
    const std::string good = File("good", &application);
    for (bool requirement : {false, true})
        for (bool chain : {false, true})
            EXPECT_EQ(kCodeSignNoSignerName, CheckCodeSignWithLeafValidity(good, "", requirement, chain));
    EXPECT_EQ(kCodeSignNoSignerName, CheckCodeSignWithLeafValidity(dir / "missing", "", true, true));
}

TEST_F(KNOSXSignVerifierTest, ChainCheckOfUnsignedCodeHasNoChain)
{
    KNStaticCode code;
    code.path = File("unsigned", nullptr);
    code.fd.Reset(::open(code.path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(kCodeSignNoCertificateChain, CheckKorvelSigningCertChain(code));
}

} // namespace
