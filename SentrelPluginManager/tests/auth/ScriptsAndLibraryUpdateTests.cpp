// Custom scripts and the agent library update of a session: the local checks,
// checked downloads from the local policy server and the posture-service
// requests they end in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "SentrelPluginManager/tests/auth/EnforcementFixture.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestPki.h"
#include "testsupport/policyserver/PolicyServer.h"

using namespace VELMAR_COMMON;
using enforcement_test::EnforcementTest;
using Answer = qs_test::FakeClientInfoCollector::ScriptAnswer;

namespace {

const char* const kBody = "#!/bin/sh\necho ok\n";

class ScriptTest : public EnforcementTest {
protected:
    // A descriptor of the script at path in the script folder.
    JSON_WRAPPER::CAgentScriptRequest Script(const std::string& name, const std::string& sha256,
                                             const std::string& url = "")
    {
        JSON_WRAPPER::CAgentScriptRequest r;
        r.m_scriptName = name;
        r.m_path = ScriptFolder() + "/" + name;
        r.m_command = "/bin/sh " + r.m_path;
        r.m_executionLevel = "User";
        r.m_osType = "macOS";
        r.m_sha256 = sha256;
        r.m_downloadURL = url;
        r.m_successMsg = "passed";
        r.m_failureMsg = "failed";
        return r;
    }
    std::string PlaceLocal(const std::string& name, const std::string& body = kBody)
    {
        EXPECT_TRUE(qs_posix::CreateFolders(ScriptFolder(), 0700));
        const std::string path = ScriptFolder() + "/" + name;
        EXPECT_TRUE(qs_posix::WriteFileAtomic(path, body));
        return path;
    }
    struct Run {
        bool result;
        unsigned long exitCode;
        std::string message;
    };
    Run Execute(JSON_WRAPPER::CAgentScriptRequest request)
    {
        std::wstring message = L"caller";
        unsigned long code = 0;
        std::wstring output;
        const bool result = session->ExecuteCustomScript(request, 60000, message, code, output);
        return {result, code, StringUtils::convertWideStringToString(message)};
    }
    void StartServer(const std::string& libraryAnswer = "{}")
    {
        const int port = qs_test::FreeLoopbackPort();
        m_port = std::to_string(port);
        qs_settings::Set("PolicyServerHttpsPort", m_port);
        qs_settings::Set("PolicyServerRequestTimeoutSecs", "10");
        server = std::make_unique<qs_policy::PolicyServer>(qs_policy::Scenario::FromJson(
            R"({"downloadFolder": "downloads", "servers": {"127.0.0.1": {"httpsPort": )" + m_port +
                R"(, "control": false, "libraryUpdate": )" + libraryAnswer + "}}}",
            m_root.Path()));
        qs_platform::TrustStoreAddAnchor(qs_test::FromPem(server->CaPem()).get());
    }
    std::string Url(const std::string& name) const
    {
        return "https://127.0.0.1:" + m_port + "/agent/scripts/" + name;
    }
    size_t Served(const std::string& endpoint) const
    {
        size_t n = 0;
        for (const auto& e : server->Entries())
            n += e.endpoint == endpoint ? 1 : 0;
        return n;
    }
    void TearDown() override
    {
        if (server) {
            server.reset();
            qs_platform::TrustStoreClearAddedAnchors();
            qs_settings::Set("PolicyServerHttpsPort", "");
            qs_settings::Set("PolicyServerRequestTimeoutSecs", "");
        }
        EnforcementTest::TearDown();
    }

    std::unique_ptr<qs_policy::PolicyServer> server;
    std::string m_port;
};

} // namespace

TEST_F(ScriptTest, LocalChecksAndThePostureServiceAnswerGiveTheExitCode)
{
    const std::string sum = Crypto::CalculateDataSHA256Sum(kBody);
    PlaceLocal("ok.sh");
    const auto withOs = [&](const std::string& os) {
        auto r = Script("ok.sh", sum);
        r.m_osType = os;
        return r;
    };
    const auto upper = [&] {
        std::string shout = sum;
        for (char& c : shout)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto r = Script("ok.sh", shout);
        r.m_successMsg.clear();
        return r;
    };
    const struct {
        const char* what;
        JSON_WRAPPER::CAgentScriptRequest request;
        Answer answer;
        bool result;
        unsigned long exitCode;
        const char* message;
        bool asked;
    } cases[] = {
        {"other platform", withOs("Windows"), {}, false, 265, "caller", false},
        {"checked local file", withOs("MACOS"), {}, true, 0, "passed", true},
        {"upper-case sum, empty successMsg", upper(), {}, true, 0, "caller", true},
        {"neither sum nor signer", Script("ok.sh", ""), {}, false, 260, "failed", false},
        {"missing file", Script("none.sh", sum), {}, false, 260, "failed", false},
        {"no reply", Script("ok.sh", sum), {true, false, 257, ""}, false, 257, "failed", true},
        {"failed send", Script("ok.sh", sum), {false, false, 0, ""}, false, 259, "failed", true},
        {"script failed", Script("ok.sh", sum), {true, false, 3, "out"}, false, 3, "failed", true},
    };
    for (const auto& c : cases) {
        collector.scriptAnswer.Set(c.answer);
        collector.calls.Clear();
        const Run run = Execute(c.request);
        EXPECT_EQ(run.result, c.result) << c.what;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.message, c.message) << c.what;
        EXPECT_EQ(collector.calls.Count("ExecuteCustomScript"), c.asked ? 1u : 0u) << c.what;
    }
}

TEST_F(ScriptTest, PermissionDeniedWithoutUrlIsStillAskedOfThePostureService)
{
    auto request = Script("locked.sh", "ab");
    session->deniedPath = request.m_path;
    const Run run = Execute(request);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(collector.calls.Count("ExecuteCustomScript"), 1u);
    EXPECT_TRUE(log.Contains(L"Download URL is not configured and error is 'permission denied'"));
}

TEST_F(ScriptTest, WaitTimeIsSleptOnTheClockAndAnOverlongOneIsRefused)
{
    const std::string sum = Crypto::CalculateDataSHA256Sum(kBody);
    PlaceLocal("ok.sh");
    auto request = Script("ok.sh", sum);
    for (int wait : {0, -5}) {
        request.m_waitTime = wait;
        EXPECT_TRUE(Execute(request).result);
    }
    EXPECT_TRUE(clock.Sleeps().empty());
    request.m_waitTime = 3;
    EXPECT_TRUE(Execute(request).result);
    EXPECT_EQ(clock.Sleeps().size(), 3u);

    qs_settings::Set("ServerDelayCapSecs", "10");
    request.m_waitTime = 11;
    collector.calls.Clear();
    const Run run = Execute(request);
    qs_settings::Set("ServerDelayCapSecs", "");
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCode, 259u);
    EXPECT_EQ(collector.calls.Count("ExecuteCustomScript"), 0u);
    EXPECT_EQ(clock.Sleeps().size(), 3u);
}

TEST_F(ScriptTest, DownloadsAreCheckedBeforeTheyReplaceTheScript)
{
    m_root.Write("downloads/fresh.sh", kBody);
    m_root.Write("downloads/tampered.sh", "#!/bin/sh\nrm -rf /\n");
    StartServer();
    const std::string sum = Crypto::CalculateDataSHA256Sum(kBody);

    // A local file with another sum is fetched again, checked and run.
    const std::string path = PlaceLocal("fresh.sh", "old contents\n");
    auto request = Script("fresh.sh", sum, Url("fresh.sh"));
    request.m_validateURLCert = false;
    Run run = Execute(request);
    EXPECT_TRUE(run.result);
    ASSERT_EQ(collector.requests.size(), 1u);
    EXPECT_EQ(collector.requests[0].m_path, path);
    std::string placed;
    ASSERT_EQ(qs_posix::ReadFileBounded(path, 1 << 20, placed, true), qs_posix::ReadStatus::Ok);
    EXPECT_EQ(placed, kBody);
    struct stat st {};
    ASSERT_EQ(::stat(ScriptFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(log.Contains(L"the download verifies the server's certificate all the same"));

    const auto local = [&](const std::string& name) {
        struct stat s {};
        return ::lstat((ScriptFolder() + "/" + name).c_str(), &s) == 0;
    };
    const struct {
        const char* what;
        JSON_WRAPPER::CAgentScriptRequest request;
        unsigned long exitCode;
        bool fetched;
    } cases[] = {
        {"fails its check", Script("tampered.sh", sum, Url("tampered.sh")), 261, true},
        {"neither sum nor signer", Script("tampered.sh", "", Url("tampered.sh")), 261, true},
        {"not served", Script("missing.sh", sum, Url("missing.sh")), 262, true},
        {"plain http", Script("fresh2.sh", sum, "http://127.0.0.1:" + m_port + "/agent/scripts/fresh.sh"),
         262, false},
        {"empty url case is local", Script("none.sh", sum, ""), 260, false},
    };
    for (const auto& c : cases) {
        collector.calls.Clear();
        const size_t before = Served("script") + Served("unknown");
        run = Execute(c.request);
        EXPECT_FALSE(run.result) << c.what;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.message, "failed") << c.what;
        EXPECT_EQ(collector.calls.Count("ExecuteCustomScript"), 0u) << c.what;
        EXPECT_EQ(Served("script") + Served("unknown") > before, c.fetched) << c.what;
    }
    EXPECT_FALSE(local("tampered.sh")) << "a refused download is not kept";
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(ScriptFolder()))
        names += e.path().filename().string() + " ";
    EXPECT_EQ(names, "fresh.sh ") << "no temporary file is left";
}

TEST_F(ScriptTest, APathOutsideTheScriptFolderIsNeverWritten)
{
    m_root.Write("downloads/fresh.sh", kBody);
    StartServer();
    const std::string sum = Crypto::CalculateDataSHA256Sum(kBody);
    ASSERT_TRUE(qs_posix::CreateFolders(ScriptFolder(), 0700));
    const std::string elsewhere = m_root.Path() + "/elsewhere";
    ASSERT_TRUE(qs_posix::CreateFolders(elsewhere, 0700));
    ASSERT_EQ(::symlink(elsewhere.c_str(), (ScriptFolder() + "/link").c_str()), 0);
    for (const std::string& path : {elsewhere + "/fresh.sh", ScriptFolder() + "/../fresh.sh",
                                    ScriptFolder() + "/link/fresh.sh", std::string("relative.sh")}) {
        auto request = Script("fresh.sh", sum, Url("fresh.sh"));
        request.m_path = path;
        const Run run = Execute(request);
        EXPECT_EQ(run.exitCode, 262u) << path;
        EXPECT_TRUE(log.Contains(L"Refused to download the script"));
    }
    EXPECT_EQ(Served("script"), 0u);
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/fresh.sh"));
}

// ---- Agent library update ----

class LibraryTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        qs_platform::CodeSigningSetInstallerIdentity(kInstaller);
        attrs = std::make_shared<CEnfProfileAttrs>();
        attrs->SetAutoUpdateAgentLibrary(true);
        state->SetEnfAttrs(attrs);
        settings->SetAgentLibraryVersion("1.0.0.10");
        enforcement_test::Collector::WriteLibraryVersion("1.0.0.9");
    }
    void TearDown() override
    {
        qs_platform::CodeSigningSetInstallerIdentity("");
        ScriptTest::TearDown();
    }
    void ServePackage(const qs_test::TestIdentity& signer)
    {
        const std::string pkg = m_root.Write("downloads/SentrelAgentLibraryUpdate.pkg", "package bytes");
        Sign(pkg, signer);
    }
    std::string PackagePath() const
    {
        return m_root.Path() +
               "/home/tester/Library/Application Support/QuillgateSentrel/SentrelAgentLibraryUpdate.pkg";
    }
    std::vector<std::string> Texts(bool& ok, bool& changed)
    {
        ok = session->InstallAgentLibraryUpdate(changed);
        return Diagnostics();
    }

    CEnfProfileAttrsSPtr attrs;
};

TEST_F(LibraryTest, FullUpgradeCheckNeedsTheExactActionAndANewerAgent)
{
    const struct {
        const char* action;
        const char* version;
        bool required;
    } cases[] = {{"AutoUpdate", "6.10.2.0", true},
                 {"autoupdate", "6.10.2.0", false},
                 {"AutoUpdate", "6.10.1.181134", false},
                 {"AutoUpdate", "6.9.0.0", false}};
    for (const auto& c : cases) {
        settings->SetUpgradeAction(c.action);
        settings->SetAgentVersion(c.version);
        EXPECT_EQ(session->IsAgentAutoUpdateRequired(), c.required) << c.action << " " << c.version;
    }
    settings->SetUpgradeAction("AutoUpdate");
    settings->SetAgentVersion("6.10.2.0");
    session->DoEnforcementActions(attrs);
    EXPECT_TRUE(log.Contains(L"Skipping Agent Library update as full Agent update is required"));
    EXPECT_TRUE(Diagnostics().empty());
}

TEST_F(LibraryTest, NothingToDoWhenTheOfferIsNotNewer)
{
    for (const auto& versions :
         {std::make_pair("1.0.0.10", "1.0.0.9"), std::make_pair("1.0.0.9", "1.0.0.09")}) {
        enforcement_test::Collector::WriteLibraryVersion(versions.first);
        settings->SetAgentLibraryVersion(versions.second);
        bool ok = false;
        bool changed = true;
        EXPECT_TRUE(Texts(ok, changed).empty()) << versions.first;
        EXPECT_TRUE(ok);
        EXPECT_FALSE(changed);
    }
    EXPECT_EQ(collector.calls.Count("InstallAgentLibraryUpdate"), 0u);
}

TEST_F(LibraryTest, NewerOfferIsDownloadedVerifiedAndInstalled)
{
    ServePackage(installer);
    StartServer();
    collector.installs = "1.0.0.10";
    bool ok = false;
    bool changed = false;
    const std::vector<std::string> texts = Texts(ok, changed);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(changed);
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{
            "en0: Starting update of the Sentrel Agent Library from version 1.0.0.9 to version 1.0.0.10.",
            "Successfully updated the Sentrel Agent Library to version 1.0.0.10."}));
    EXPECT_EQ(collector.calls.LastArgs("InstallAgentLibraryUpdate"),
              (std::vector<std::string>{PackagePath(), "1.0.0.10", "", "360000"}));
    EXPECT_TRUE(std::filesystem::exists(PackagePath() + ".sig"));

    // Reported success while the version stays: true, no success text.
    collector.installs.clear();
    enforcement_test::Collector::WriteLibraryVersion("1.0.0.9");
    listener.calls.Clear();
    EXPECT_EQ(Texts(ok, changed).size(), 1u);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(changed);
}

TEST_F(LibraryTest, FailuresAfterTheDecisionEndInTheFailureText)
{
    const std::string start =
        "en0: Starting update of the Sentrel Agent Library from version 1.0.0.9 to version 1.0.0.10.";
    const std::string failed = "en0: Failed to update the Sentrel Agent Library to version 1.0.0.10.";
    bool ok = true;
    bool changed = true;

    // A failed download, with an old package removed first.
    StartServer(R"({"http": 404})");
    m_root.Write("home/tester/Library/Application Support/QuillgateSentrel/SentrelAgentLibraryUpdate.pkg",
                 "old");
    EXPECT_EQ(Texts(ok, changed), (std::vector<std::string>{start, failed}));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(std::filesystem::exists(PackagePath()));
    EXPECT_EQ(collector.calls.Count("InstallAgentLibraryUpdate"), 0u);
}

TEST_F(LibraryTest, PackageOfAnotherSignerOrAFileForTheFolderIsNotInstalled)
{
    ServePackage(other);
    StartServer();
    bool ok = true;
    bool changed = true;
    EXPECT_EQ(Texts(ok, changed).back(),
              "en0: Failed to update the Sentrel Agent Library to version 1.0.0.10.");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(std::filesystem::exists(PackagePath()));
    EXPECT_EQ(collector.calls.Count("InstallAgentLibraryUpdate"), 0u);

    std::filesystem::remove_all(m_root.Path() + "/home/tester/Library/Application Support/QuillgateSentrel");
    m_root.Write("home/tester/Library/Application Support/QuillgateSentrel", "a file");
    listener.calls.Clear();
    EXPECT_EQ(Texts(ok, changed).size(), 2u);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains(L"File with same name as "));
}
