/*
 * Checks that the anchors file named by QS_TRUST_ANCHORS_FILE decides whether a server certificate
 * is accepted. Judge evaluates one certificate while the test changes the setting; a change counts
 * only once TrustStoreClearAddedAnchors has run. System anchors stay off meanwhile, so the test CA
 * alone matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <openssl/x509.h>

#include "platform/TrustStore/TrustStore.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

using namespace qs_platform;
using qs_test::CertSpec;
using qs_test::TestIdentity;

namespace {

TrustResultType Judge(const TestIdentity& server)
{
    // The reference made below frees the certificate when it goes, while the identity keeps its
    // own, so the count is raised first.
    X509_up_ref(server.Cert());
    const std::vector<TrustCertificateRef> chain{TrustCertificateRef(server.Cert(), X509_free)};
    TrustEvaluation eval;
    EXPECT_EQ(TrustEvaluate(chain, TrustPolicyCreateSSL("127.0.0.2"), &eval), 0);
    return eval.result;
}

TEST(TrustStore, AnchorsFileOfTheSettingJoinsTheStore)
{
    const TestIdentity ca = TestIdentity::SelfSigned(CertSpec::Ca("Anchors File CA"));
    const TestIdentity server = TestIdentity::IssuedBy(ca, CertSpec::Server("127.0.0.2"));
    qs_test::ScratchDir dir;
    dir.Write("anchors.pem", ca.CertPem());
    TrustStoreUseSystemAnchors(false);
    EXPECT_EQ(Judge(server), kTrustResultRecoverableTrustFailure);

    setenv("QS_TRUST_ANCHORS_FILE", (dir.Path() + "/anchors.pem").c_str(), 1);
    TrustStoreClearAddedAnchors(); // the store is built again
    EXPECT_EQ(Judge(server), kTrustResultUnspecified);

    setenv("QS_TRUST_ANCHORS_FILE", (dir.Path() + "/missing.pem").c_str(), 1);
    TrustStoreClearAddedAnchors();
    EXPECT_EQ(Judge(server), kTrustResultRecoverableTrustFailure);
    unsetenv("QS_TRUST_ANCHORS_FILE");
    TrustStoreUseSystemAnchors(true);
}

} // namespace
