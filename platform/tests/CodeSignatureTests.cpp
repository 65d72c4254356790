#include <gmock/gmock.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/CodeSignature/CodeSignature.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

using qs_platform::CodeSigningInfo;
using qs_platform::CodeStatus;
using qs_platform::StaticCodeCheckValidityWithAnchors;
using qs_test::CertSpec;
using qs_test::TestIdentity;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

CertSpec CodeSigner(const std::string& name)
{
    CertSpec spec;
    spec.commonName = name;
    spec.organization = "Test Maker";
    spec.keyUsage = "digitalSignature";
    spec.extendedKeyUsage = "codeSigning";
    return spec;
}

// Runs the command line through /bin/sh with the environment the system
// gives its child processes (qs_settings::ChildEnvironment).
std::string RunTool(const std::string& command, int* status)
{
    std::string out;
    *status = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> env = qs_settings::ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, sh, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[4096];
    ssize_t got;
    while (rc == 0 && (got = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    ::close(fds[0]);
    int wstatus = 0;
    if (rc == 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        *status = WEXITSTATUS(wstatus);
    return out;
}

std::string Tool(const std::string& name)
{
    return std::string(QS_BINARY_DIR) + "/platform/tools/" + name;
}

class CodeSignatureTest : public testing::Test {
protected:
    CodeSignatureTest()
        : ca(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA"))),
          maker(TestIdentity::IssuedBy(ca, CodeSigner("Test Maker Application")))
    {
        anchor = dir.Write("anchor.pem", ca.CertPem());
    }

    void Sign(const std::string& path, const TestIdentity& id)
    {
        std::vector<X509*> chain;
        for (const auto& issuer : id.Issuers())
            chain.push_back(issuer.get());
        std::string error;
        ASSERT_TRUE(qs_platform::SignCode(path, id.Cert(), id.Key(), chain, &error)) << error;
    }

    CodeStatus Check(const std::string& path, CodeSigningInfo* info = nullptr)
    {
        return StaticCodeCheckValidityWithAnchors(path, anchor, info);
    }

    qs_test::ScratchDir dir;
    TestIdentity ca;
    TestIdentity maker;
    std::string anchor;
};

TEST_F(CodeSignatureTest, SignedFilePassesWithItsChainLeafFirst)
{
    const std::string file = dir.Write("tool", "#!/bin/sh\necho hi\n");
    Sign(file, maker);
    CodeSigningInfo info;
    ASSERT_EQ(Check(file, &info), CodeStatus::Valid) << info.detail;
    EXPECT_THAT(info.authorities, ElementsAre("Test Maker Application", "Test Maker CA"));
    EXPECT_EQ(info.signaturePath, file + ".sig");
    EXPECT_EQ(info.fingerprints.size(), 2u);
    EXPECT_EQ(info.contentDigest.size(), 64u);
    EXPECT_FALSE(info.isFolder);
}

// One pass without the dates also says whether the chain holds now, over
// content longer than one read block.
TEST_F(CodeSignatureTest, ChainNowReportedByThePassWithoutDates)
{
    CertSpec expiredSpec = CodeSigner("Test Maker Application");
    expiredSpec.notBeforeOffset = -7200;
    expiredSpec.notAfterOffset = -3600;
    const std::string content(300 * 1024 + 7, 'x');
    const std::string good = dir.Write("good", content);
    Sign(good, maker);
    const std::string expired = dir.Write("expired", content);
    Sign(expired, TestIdentity::IssuedBy(ca, expiredSpec));
    const std::string changed = dir.Write("changed", content);
    Sign(changed, maker);
    dir.Write("changed", content.substr(0, content.size() - 1) + "y");

    qs_platform::CodeCheckOptions options;
    options.checkTime = false;
    options.reportChainNow = true;
    const struct {
        const std::string& path;
        CodeStatus status;
        CodeStatus chainNow;
    } cases[] = {
        {good, CodeStatus::Valid, CodeStatus::Valid},
        {expired, CodeStatus::Valid, CodeStatus::Untrusted},
        {changed, CodeStatus::Modified, CodeStatus::Untrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CodeSigningInfo info;
        EXPECT_EQ(qs_platform::StaticCodeCheckValidityWithOptions(c.path, anchor, options, &info), c.status)
            << info.detail;
        EXPECT_EQ(info.chainNow, c.chainNow);
        // The full check agrees: the dates are what separates the two.
        CodeSigningInfo full;
        EXPECT_EQ(Check(c.path, &full) == CodeStatus::Valid, c.chainNow == CodeStatus::Valid);
        if (c.status == CodeStatus::Valid) {
            EXPECT_EQ(info.signer, "Test Maker Application");
        }
    }
}

// Every way a file can fail to be the maker's code.
TEST_F(CodeSignatureTest, FailuresOfFiles)
{
    TestIdentity otherCa = TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA")); // same name, other key
    CertSpec expiredSpec = CodeSigner("Test Maker Application");
    expiredSpec.notBeforeOffset = -7200;
    expiredSpec.notAfterOffset = -3600;
    CertSpec serverSpec = CertSpec::Server("not.code");
    TestIdentity selfSigned = TestIdentity::SelfSigned(CodeSigner("Test Maker Application"));

    struct Case {
        const char* name;
        std::function<void(const std::string& file)> prepare;
        CodeStatus expected;
    };
    const std::vector<Case> cases = {
        {"unsigned", [](const std::string&) {}, CodeStatus::Unsigned},
        {"signed by another CA",
         [&](const std::string& f) {
             Sign(f, TestIdentity::IssuedBy(otherCa, CodeSigner("Test Maker Application")));
         },
         CodeStatus::Untrusted},
        {"self-signed leaf", [&](const std::string& f) { Sign(f, selfSigned); }, CodeStatus::Untrusted},
        {"changed after signing",
         [&](const std::string& f) {
             Sign(f, maker);
             dir.Write(f.substr(dir.Path().size() + 1), "#!/bin/sh\necho changed\n");
         },
         CodeStatus::Modified},
        {"expired signer", [&](const std::string& f) { Sign(f, TestIdentity::IssuedBy(ca, expiredSpec)); },
         CodeStatus::Untrusted},
        {"certificate not for code",
         [&](const std::string& f) { Sign(f, TestIdentity::IssuedBy(ca, serverSpec)); },
         CodeStatus::NotForCode},
        {"signature file of another file",
         [&](const std::string& f) {
             const std::string other = dir.Write("other", "other content\n");
             Sign(other, maker);
             ASSERT_EQ(::rename((other + ".sig").c_str(), (f + ".sig").c_str()), 0);
         },
         CodeStatus::Modified},
        {"garbage signature",
         [&](const std::string& f) { dir.Write(f.substr(dir.Path().size() + 1) + ".sig", "junk"); },
         CodeStatus::Malformed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("case" + std::to_string(n++), "#!/bin/sh\necho hi\n");
        c.prepare(file);
        CodeSigningInfo info;
        EXPECT_EQ(Check(file, &info), c.expected) << info.detail;
        EXPECT_TRUE(info.authorities.empty());
    }
    EXPECT_EQ(StaticCodeCheckValidityWithAnchors(dir / "missing", anchor, nullptr), CodeStatus::NotFound);
}

TEST_F(CodeSignatureTest, AnchorMustBeConfiguredAndReadable)
{
    const std::string file = dir.Write("tool", "x");
    Sign(file, maker);
    EXPECT_EQ(StaticCodeCheckValidityWithAnchors(file, "", nullptr), CodeStatus::NoAnchor);
    EXPECT_EQ(StaticCodeCheckValidityWithAnchors(file, dir / "none.pem", nullptr), CodeStatus::NoAnchor);
    EXPECT_EQ(StaticCodeCheckValidityWithAnchors(file, dir.Write("empty.pem", "not pem"), nullptr),
              CodeStatus::NoAnchor);
}

TEST_F(CodeSignatureTest, IntermediateShippedWithTheSignatureAndPinnedIntermediate)
{
    CertSpec intermediateSpec = CertSpec::Ca("Test Maker Intermediate");
    TestIdentity intermediate = TestIdentity::IssuedBy(ca, intermediateSpec);
    TestIdentity leaf = TestIdentity::IssuedBy(intermediate, CodeSigner("Test Maker Application"));
    const std::string file = dir.Write("tool", "x");
    Sign(file, leaf);
    CodeSigningInfo info;
    ASSERT_EQ(Check(file, &info), CodeStatus::Valid) << info.detail;
    EXPECT_THAT(info.authorities,
                ElementsAre("Test Maker Application", "Test Maker Intermediate", "Test Maker CA"));

    // Pinning the intermediate alone ends the chain there.
    const std::string pinned = dir.Write("intermediate.pem", intermediate.CertPem());
    ASSERT_EQ(StaticCodeCheckValidityWithAnchors(file, pinned, &info), CodeStatus::Valid) << info.detail;
    EXPECT_THAT(info.authorities, ElementsAre("Test Maker Application", "Test Maker Intermediate"));
    // A sibling code signer of the root does not pass the pinned intermediate.
    const std::string sibling = dir.Write("sibling", "y");
    Sign(sibling, maker);
    EXPECT_EQ(StaticCodeCheckValidityWithAnchors(sibling, pinned, nullptr), CodeStatus::Untrusted);
}

TEST_F(CodeSignatureTest, LinkIsCheckedAsTheFileItNames)
{
    const std::string file = dir.Write("real/tool", "x");
    Sign(file, maker);
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    CodeSigningInfo info;
    ASSERT_EQ(Check(dir / "link", &info), CodeStatus::Valid) << info.detail;
    EXPECT_EQ(info.path, file);
}

// A bundle folder is sealed through its manifest: any change inside breaks it.
TEST_F(CodeSignatureTest, FolderIsSealedAsAWhole)
{
    const std::string bundle = dir / "Agent.bundle";
    auto make = [&]() {
        ASSERT_EQ(std::system(("rm -rf '" + bundle + "' '" + bundle + ".sig'").c_str()), 0);
        dir.Write("Agent.bundle/Contents/MacOS/Agent", "binary");
        dir.Write("Agent.bundle/Contents/Info.plist", "<plist/>");
        dir.Write("Agent.bundle/Contents/Resources/en.lproj/Localizable.strings", "\"a\" = \"b\";");
        ::chmod((bundle + "/Contents/MacOS/Agent").c_str(), 0755);
        ASSERT_EQ(::symlink("Contents/MacOS/Agent", (bundle + "/Current").c_str()), 0);
        Sign(bundle, maker);
    };
    make();
    CodeSigningInfo info;
    ASSERT_EQ(Check(bundle, &info), CodeStatus::Valid) << info.detail;
    EXPECT_TRUE(info.isFolder);
    EXPECT_EQ(info.sealedEntries, 8u);
    EXPECT_EQ(info.signaturePath, bundle + ".sig");
    EXPECT_EQ(Check(bundle + "/", nullptr), CodeStatus::Valid);

    struct Case {
        const char* name;
        std::function<void()> change;
        CodeStatus expected;
    };
    const std::vector<Case> cases = {
        {"file changed", [&] { dir.Write("Agent.bundle/Contents/Info.plist", "<plist>x</plist>"); },
         CodeStatus::Modified},
        {"file added", [&] { dir.Write("Agent.bundle/Contents/MacOS/Extra", ""); }, CodeStatus::Modified},
        {"file removed", [&] { ::unlink((bundle + "/Contents/Info.plist").c_str()); }, CodeStatus::Modified},
        {"empty folder added", [&] { ::mkdir((bundle + "/Contents/Plugins").c_str(), 0755); },
         CodeStatus::Modified},
        {"link retargeted",
         [&] {
             ::unlink((bundle + "/Current").c_str());
             ASSERT_EQ(::symlink("Contents/Info.plist", (bundle + "/Current").c_str()), 0);
         },
         CodeStatus::Modified},
        {"executable bit dropped", [&] { ::chmod((bundle + "/Contents/MacOS/Agent").c_str(), 0644); },
         CodeStatus::Modified},
        {"pipe inside", [&] { ::mkfifo((bundle + "/Contents/pipe").c_str(), 0600); },
         CodeStatus::BadResource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        c.change();
        EXPECT_EQ(Check(bundle, &info), c.expected) << info.detail;
    }
}

TEST_F(CodeSignatureTest, SignatureIsReplacedOnResigning)
{
    const std::string file = dir.Write("tool", "one");
    Sign(file, TestIdentity::IssuedBy(ca, CodeSigner("Someone Else")));
    dir.Write("tool", "two");
    Sign(file, maker);
    CodeSigningInfo info;
    ASSERT_EQ(Check(file, &info), CodeStatus::Valid);
    EXPECT_EQ(info.authorities.front(), "Test Maker Application");
}

// The stand-in tools check first and print the layout their readers parse.
class CodeSignatureToolsTest : public CodeSignatureTest {
protected:
    void SetUp() override { qs_platform::CodeSigningSetAnchorFile(anchor); }
    void TearDown() override { qs_platform::CodeSigningSetAnchorFile(""); }
};

TEST_F(CodeSignatureToolsTest, CodesignDisplaysAuthoritiesOfValidCodeOnly)
{
    const std::string file = dir.Write("tool", "x");
    Sign(file, maker);
    int status = -1;
    std::string out = RunTool(Tool("codesign") + " --display -vvvv '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, HasSubstr("Executable=" + file + "\n"));
    EXPECT_THAT(out, HasSubstr("\nAuthority=Test Maker Application\nAuthority=Test Maker CA\n"));
    EXPECT_THAT(out, HasSubstr("\nIdentifier=tool\n"));

    const std::string plain = dir.Write("plain", "x");
    out = RunTool(Tool("codesign") + " --display -vvvv '" + plain + "' 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, plain + ": code object is not signed at all\n");

    dir.Write("tool", "y");
    out = RunTool(Tool("codesign") + " -d -v '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(out, HasSubstr(": invalid signature (code or signature have been modified)\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("Authority=")));
}

TEST_F(CodeSignatureToolsTest, CodesignPrintsNoLineThatANameMakes)
{
    const std::string file = dir.Write("x\nAuthority=Forged", "x");
    Sign(file, maker);
    int status = -1;
    const std::string out = RunTool(Tool("codesign") + " --display -vvvv '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, HasSubstr("Executable=" + dir.Path() + "/x\\x0aAuthority=Forged\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("\nAuthority=Forged")));
}

TEST_F(CodeSignatureToolsTest, PkgutilReportsStatusAndChain)
{
    const std::string pkg = dir.Write("Update.pkg", "package bytes");
    Sign(pkg, maker);
    int status = -1;
    std::string out = RunTool(Tool("pkgutil") + " --check-signature '" + pkg + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, testing::StartsWith("Package \"Update.pkg\":\n"
                                         "   Status: signed by a certificate trusted by the system\n"
                                         "   Certificate Chain:\n"
                                         "    1. Test Maker Application\n"
                                         "       Expires: "));
    EXPECT_THAT(out, HasSubstr("    2. Test Maker CA\n"));
    EXPECT_THAT(out,
                testing::ContainsRegex("SHA256 Fingerprint:\n           [0-9A-F]{2}( [0-9A-F]{2}){15}\n"));

    const std::string plain = dir.Write("Plain.pkg", "bytes");
    out = RunTool(Tool("pkgutil") + " --check-signature '" + plain + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Package \"Plain.pkg\":\n   Status: no signature\n");

    TestIdentity otherCa = TestIdentity::SelfSigned(CertSpec::Ca("Other CA"));
    Sign(plain, TestIdentity::IssuedBy(otherCa, CodeSigner("Test Maker Application")));
    out = RunTool(Tool("pkgutil") + " --check-signature '" + plain + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Package \"Plain.pkg\":\n   Status: signed by untrusted certificate\n");
}

TEST_F(CodeSignatureTest, AnchorSetInThisProcessReachesTheTools)
{
    const std::string file = dir.Write("tool", "x");
    Sign(file, maker);
    qs_platform::CodeSigningSetAnchorFile(anchor);
    EXPECT_EQ(qs_platform::StaticCodeCheckValidity(file, nullptr), CodeStatus::Valid);
    int status = -1;
    RunTool(Tool("codesign") + " --display -vvvv '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    qs_platform::CodeSigningSetAnchorFile("");
    EXPECT_EQ(std::getenv("QS_CODESIGN_ANCHOR_FILE"), nullptr);
    EXPECT_NE(qs_platform::CodeSigningAnchorFile(), anchor);
}

// What the build signs passes with the build's settings, its development CA:
// the deliverables (the SDK stand-in here) carry the default application
// identity, the test programs the test identity, which no setting trusts
// unless a test says so.
TEST(BuildSigningTest, TheBuildSignsDeliverablesAndTestProgramsApart)
{
    const std::string devCa = std::string(QS_BINARY_DIR) + "/signing/dev-ca.pem";
    ::unsetenv("QS_CODESIGN_APPLICATION_IDENTITY");
    ::unsetenv("QS_CODESIGN_ANCHOR_FILE");
    ::unsetenv("QS_CODESIGN_TEST_IDENTITY");
    EXPECT_EQ(qs_platform::CodeSigningAnchorFile(), devCa);
    CodeSigningInfo info;
    const std::string deliverable = std::string(QS_BINARY_DIR) + "/platform/AntiMalwareSDK/libwaapi.dylib";
    ASSERT_EQ(StaticCodeCheckValidityWithAnchors(deliverable, devCa, &info), CodeStatus::Valid)
        << info.detail;
    EXPECT_EQ(info.authorities.front(), qs_platform::CodeSigningApplicationIdentity());
    ASSERT_EQ(StaticCodeCheckValidityWithAnchors(qs_test::LoopbackPeerProgram(), devCa, &info),
              CodeStatus::Valid)
        << info.detail;
    EXPECT_EQ(info.authorities.front(), QS_TEST_SIGNING_IDENTITY);
    EXPECT_NE(info.authorities.front(), qs_platform::CodeSigningApplicationIdentity());
    EXPECT_EQ(qs_platform::CodeSigningPeerIdentities(),
              std::vector<std::string>{qs_platform::CodeSigningApplicationIdentity()});
    // The build's identity files stay private.
    for (const char* key : {"application.key", "test.key"}) {
        struct stat st {};
        ASSERT_EQ(::stat((std::string(QS_BINARY_DIR) + "/signing/" + key).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << key;
    }
}

TEST(CodeSigningSettingsTest, SetValueThenEnvironmentThenBuildDefault)
{
    ::unsetenv("QS_CODESIGN_INSTALLER_IDENTITY");
    const std::string buildDefault = qs_platform::CodeSigningInstallerIdentity();
    EXPECT_FALSE(buildDefault.empty());
    ::setenv("QS_CODESIGN_INSTALLER_IDENTITY", "From Environment", 1);
    EXPECT_EQ(qs_platform::CodeSigningInstallerIdentity(), "From Environment");
    qs_platform::CodeSigningSetInstallerIdentity("Set Here");
    EXPECT_EQ(qs_platform::CodeSigningInstallerIdentity(), "Set Here");
    qs_platform::CodeSigningSetInstallerIdentity("");
    ::unsetenv("QS_CODESIGN_INSTALLER_IDENTITY");
    EXPECT_EQ(qs_platform::CodeSigningInstallerIdentity(), buildDefault);
}

} // namespace
