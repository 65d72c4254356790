/*
 * Verifies signed files, bundles and installer packages from end to end with certificates made by
 * the fixture, then tests the parsers of the tools' output on fixed text. A file passes only when
 * its signature is intact, comes from the expected anchor and names one of the given signers
 * exactly. Most tests write a file, sign it, perhaps change it, and then ask the verifier; the
 * order matters, because writing after signing is what breaks a signature. Log texts are checked
 * to tell which step refused.
 */
#include <gmock/gmock.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/SignatureVerifier.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/SigningFixture.h"

using testing::HasSubstr;
using VELMAR_COMMON::CSignatureVerifier;

namespace {

class SignatureVerifierTest : public qs_test::SigningFixture {
protected:
    // Widens the path byte by byte, which gives the right text only for ASCII paths, so test file
    // names keep to ASCII.
    bool Verify(const std::string& path, const std::list<std::wstring>& signers)
    {
        return CSignatureVerifier::VerifySignatureMac(std::wstring(path.begin(), path.end()), signers);
    }
    // Writes a small script that prints its own name, so that two tools differ in content and a
    // signature for one does not fit the other.
    std::string Tool(const char* file)
    {
        return dir.Write(file, std::string("#!/bin/sh\necho ") + file + "\n");
    }
};

// The maker's code passes; every other kind of file fails.
TEST_F(SignatureVerifierTest, OnlyCodeSignedByTheMakerPasses)
{
    // The file is made by a function and not in the table itself, so it is written and signed only
    // when its case runs, with the log capture already in place.
    struct Case {
        const char* name;
        std::function<std::string()> make;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"signed by the maker",
         [&] {
             const std::string f = Tool("maker");
             Sign(f, application);
             return f;
         },
         true},
        {"unsigned", [&] { return Tool("plain"); }, false},
        {"signed by another CA",
         [&] {
             const std::string f = Tool("stranger");
             // The certificate bears the maker's name but comes from another CA. This must fail on
             // the chain, since the name alone would match.
             Sign(f, Stranger(kApplication));
             return f;
         },
         false},
        {"signed under another identity",
         [&] {
             const std::string f = Tool("other");
             // This signature is intact and chains to the right anchor, but its signer is not in
             // the list.
             Sign(f, other);
             return f;
         },
         false},
        {"changed after signing",
         [&] {
             const std::string f = Tool("changed");
             Sign(f, application);
             // Overwrites the signed script and leaves the signature as it was, so the two no
             // longer belong together.
             dir.Write("changed", "#!/bin/sh\necho evil\n");
             return f;
         },
         false},
        {"unsigned, with the identity in its path",
         [&] { return dir.Write(std::string(kApplication) + "/tool", "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::LogCapture log;
        const std::string path = c.make();
        EXPECT_EQ(Verify(path, {L"Test Maker Application"}), c.passes);
        const std::wstring wide(path.begin(), path.end());
        // Success and failure each have their own message, and the two checks together ask for the
        // right one and the absence of the other.
        EXPECT_EQ(log.Contains(L"VerifySignatureMac: Signature verification succeeded for " + wide),
                  c.passes);
        EXPECT_EQ(log.Contains(L"VerifySignatureMac: Signature verification failed for " + wide), !c.passes);
    }
}

TEST_F(SignatureVerifierTest, SignerNameMustEqualTheLeafExactly)
{
    const std::string f = Tool("maker");
    Sign(f, application);
    struct Case {
        std::list<std::wstring> signers;
        bool passes;
    };
    // One match anywhere in the list is enough, and names that do not match do no harm. A name has
    // to equal the whole leaf name, including case, so parts and extensions of it fail. An empty
    // name matches nothing, though it is part of every string.
    const Case cases[] = {
        {{L"Test Maker Application"}, true},
        {{L"", L"Nobody", L"Test Maker Application"}, true},
        {{L"Test Maker"}, false}, // a part of the authority
        {{L"Application"}, false},
        {{L"Test Maker Application Extra"}, false},
        {{L"test maker application"}, false},
        {{L"Test Maker CA"}, false}, // the anchor is no signer
        {{L""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.signers));
        EXPECT_EQ(Verify(f, c.signers), c.passes);
    }
}

// A name in the path cannot pose as an authority line, even for signed code.
TEST_F(SignatureVerifierTest, AuthorityLineInsideAFileNameDoesNotCount)
{
    // When a tool prints this path, the newline in it puts "Authority=Test Maker Application" on a
    // line of its own. The real signer is Someone Else, and the second check shows that the file
    // itself is validly signed.
    const std::string f = dir.Write("x\nAuthority=Test Maker Application\n", "x");
    Sign(f, other);
    EXPECT_FALSE(Verify(f, {L"Test Maker Application"}));
    EXPECT_TRUE(Verify(f, {L"Someone Else"}));
}

TEST_F(SignatureVerifierTest, BundleFolderIsVerifiedAsAWhole)
{
    dir.Write("Agent.bundle/Contents/MacOS/Agent", "binary");
    dir.Write("Agent.bundle/Contents/Info.plist", "<plist/>");
    Sign(dir / "Agent.bundle", application);
    EXPECT_TRUE(Verify(dir / "Agent.bundle", {L"Test Maker Application"}));
    // The signed files are untouched, and the added one alone breaks the bundle. A check of just
    // the main executable would not notice it.
    dir.Write("Agent.bundle/Contents/MacOS/Injected.dylib", "evil");
    EXPECT_FALSE(Verify(dir / "Agent.bundle", {L"Test Maker Application"}));
}

TEST_F(SignatureVerifierTest, ListsAreRequiredAndTheFirstFailureStops)
{
    const std::string a = Tool("a");
    const std::string b = Tool("b");
    const std::string c = Tool("c");
    Sign(a, application);
    Sign(c, application);
    const std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end()), wc(c.begin(), c.end());

    qs_test::LogCapture log;
    // An empty list of files must not count as "all passed", which is what a plain loop over it
    // would give. The same goes for an empty list of signers.
    EXPECT_FALSE(CSignatureVerifier::VerifyBinarySignatures({}, {L"Test Maker Application"}));
    EXPECT_TRUE(log.Contains(L"VerifyBinarySignatureMac: List of File path is empty."));
    EXPECT_FALSE(CSignatureVerifier::VerifyBinarySignatures({wa}, {}));
    EXPECT_TRUE(log.Contains(L"VerifyBinarySignatureMac: List of signer names is empty."));

    // Starts the count from zero. Of the three files the unsigned wb stops the run, so two are
    // looked at, and wc is not reached although it is signed well.
    log.Clear();
    EXPECT_FALSE(CSignatureVerifier::VerifyBinarySignatures({wa, wb, wc}, {L"Test Maker Application"}));
    EXPECT_EQ(log.Count(L"VerifySignatureMac: Verifying code signing of given file - "), 2u);
    EXPECT_TRUE(log.Contains(L"VerifyBinarySignatureMac: Signature verification failed for " + wb));
    EXPECT_TRUE(CSignatureVerifier::VerifyBinarySignatures({wa, wc}, {L"Test Maker Application"}));
}

TEST_F(SignatureVerifierTest, ToolThatCannotRunFailsTheCheck)
{
    const std::string f = Tool("maker");
    Sign(f, application);
    qs_test::FakeCommandRunner runner;
    // The fake runner knows a command by its full text, so this string has to match what the
    // verifier builds, including the escaping. The display goes to standard error, hence 2>&1.
    const std::string command = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::CODESIGN) +
                                " --display -vvvv " + ExecuteCommandHelper::GetEscapedArgument(f) + " 2>&1";
    runner.FailToStart(command);
    qs_test::LogCapture log;
    EXPECT_FALSE(Verify(f, {L"Test Maker Application"}));
    EXPECT_TRUE(log.Contains(L"VerifySignatureMac: Failed to execute command - "));
    // After the failed start no other command is tried, so a tool that is missing ends in a
    // refusal.
    EXPECT_EQ(runner.Commands(), std::vector<std::string>{command});

    // A tool that names another authority than the signature carries is not believed.
    runner.Answer(command, "Executable=" + f + "\nAuthority=Someone Else\n");
    // The file is signed by the application certificate, while the answer of the tool names
    // Someone Else. Asking for just that name still fails, so the tool's text alone is not enough
    // to pass.
    EXPECT_FALSE(Verify(f, {L"Someone Else"}));
}

TEST_F(SignatureVerifierTest, InstallerPackages)
{
    const std::string pkg = dir.Write("Update.pkg", "package");
    Sign(pkg, installer);
    EXPECT_TRUE(CSignatureVerifier::VerifyPKGFileSignature(pkg, {"Test Maker Installer"}));
    // Packages follow the same rule of exact names, and the name of the application certificate
    // does not stand in for the installer one.
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature(pkg, {"Test Maker"}));
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature(pkg, {"Test Maker Application"}));

    const std::string named = dir.Write("Test Maker Installer.pkg", "package"); // the name is no signer
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature(named, {"Test Maker Installer"}));
    // Now the package has a signature and the right name on it, but from another CA, so it is
    // still refused.
    Sign(named, Stranger(kInstaller));
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature(named, {"Test Maker Installer"}));
    // Uses the path that passed at the start of this test: with new content under the old
    // signature it fails.
    dir.Write("Update.pkg", "changed package");
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature(pkg, {"Test Maker Installer"}));

    qs_test::LogCapture log;
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature("", {"Test Maker Installer"}));
    EXPECT_TRUE(log.Contains(L"VerifyPKGFileSignature: PKG File path is empty."));
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature(pkg, {}));
    EXPECT_TRUE(log.Contains(L"VerifyPKGFileSignature: List of signer names is empty."));
}

TEST(SignatureOutputParsingTest, LeafAuthorityIsTheFirstAuthorityLine)
{
    struct Case {
        const char* output;
        const char* leaf;
    };
    // Only a line that begins with Authority= counts, and the first one is the leaf, as the chain
    // runs from leaf to CA. The last case skips the text inside the path and the indented line and
    // takes Real, which has no newline after it. A carriage return at the end is dropped, and no
    // such line gives an empty name.
    const Case cases[] = {
        {"Executable=/a/Developer ID\nAuthority=Leaf\r\nAuthority=CA\n", "Leaf"},
        {"Executable=/a/b\nIdentifier=b\n", ""},
        {"/a/b: code object is not signed at all\n", ""},
        {"Executable=/a/Authority=Forged\n Authority=Indented\nAuthority=Real", "Real"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSignatureVerifier::ParseLeafAuthority(c.output), c.leaf) << c.output;
}

TEST(SignatureOutputParsingTest, PackageStatusAndFirstCertificate)
{
    struct Case {
        const char* output;
        bool valid;
        const char* leaf;
    };
    // The status line decides validity and the first entry of the chain gives the leaf. The two
    // are separate: an untrusted certificate still yields its name but is not valid, and a trusted
    // status without a chain is not valid either. "1. Leaf.pkg" in the package name is no chain
    // entry, and neither is a numbered line ahead of the status.
    const Case cases[] = {
        {"Package \"a.pkg\":\n   Status: signed by a certificate trusted by the system\n   Certificate "
         "Chain:\n"
         "    1. Leaf\n       Expires: x\n    2. CA\n",
         true, "Leaf"},
        {"Package \"a.pkg\":\n   Status: signed by a developer certificate issued by the maker for "
         "distribution\n"
         "   Certificate Chain:\n    1. Leaf\n",
         true, "Leaf"},
        {"Package \"1. Leaf.pkg\":\n   Status: no signature\n", false, ""},
        {"Package \"a.pkg\":\n   Status: signed by untrusted certificate\n   Certificate Chain:\n    1. "
         "Leaf\n",
         false, "Leaf"},
        {"Package \"a.pkg\":\n   Status: signed by a certificate trusted by the system\n", false, ""},
        {"    1. Leaf\n   Status: signed by a certificate trusted by the system\n", false, ""},
    };
    for (const Case& c : cases) {
        std::string leaf;
        EXPECT_EQ(CSignatureVerifier::ParsePackageSignature(c.output, &leaf), c.valid) << c.output;
        EXPECT_EQ(leaf, c.leaf) << c.output;
    }
}

TEST(SignatureVerifierLoggingTest, CopiesWithoutLoggerWriteToStandardOutput)
{
    // The switch is static and outlives this test, so it is set back below. Capture has to start
    // before the calls and end before the text is compared.
    CSignatureVerifier::SetLogToStandardOutput(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CSignatureVerifier::VerifyBinarySignatures({}, {L"x"}));
    EXPECT_FALSE(CSignatureVerifier::VerifyPKGFileSignature("", {"x"}));
    const std::string out = testing::internal::GetCapturedStdout();
    CSignatureVerifier::SetLogToStandardOutput(false);
    EXPECT_EQ(out, "ERROR: VerifyBinarySignatureMac: List of File path is empty.\n"
                   "ERROR: VerifyPKGFileSignature: PKG File path is empty.\n");
}

TEST(SignatureVerifierInstanceTest, OneInstanceUntilFreed)
{
    CSignatureVerifier* first = CSignatureVerifier::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CSignatureVerifier::GetInstance(), first);
    CSignatureVerifier::FreeInstance();
    // Only asks for some instance and not for a different address, because a new object may be
    // placed where the freed one was.
    EXPECT_NE(CSignatureVerifier::GetInstance(), nullptr);
    CSignatureVerifier::FreeInstance();
}

} // namespace
