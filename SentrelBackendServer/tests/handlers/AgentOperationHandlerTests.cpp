// The agent.conf update, agent script and library update handlers against a
// recording fake of the server operations, in a scratch root folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "SentrelBackendServer/messaging/handlers/AgentOperationHandlers.h"
#include "SentrelBackendServer/server/AgentLibraryInstaller.h"
#include "SentrelBackendServer/server/AgentScriptRunner.h"
#include "common/Connection/Connection.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSigningSettings.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/backendfakes/FakeBackendServerOps.h"

using namespace JSON_WRAPPER;

namespace {

const char kClientId[] = "18c-1-00ff";
const long kNow = 1700000000; // the manual clock's time
const std::string kAgentDir = "/Library/Application Support/QuillgateSentrel";

Message Received(CEncryptedMessage& request, long stamp = kNow)
{
    request.SetClientId(kClientId);
    request.SetMessageTimeStamp(stamp);
    request.Serialize(4);
    Message message;
    message.m_name = request.m_envelope["name"].asString();
    message.m_id = 4;
    message.m_content = request.m_envelope["content"];
    return message;
}

std::string Quoted(const std::string& path)
{
    return ExecuteCommandHelper::QuoteShellWord(path);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Answers every command with one result; records each command and whether
// the file quoted in it as the copy existed with its mode.
class ScriptedRunner : public VELMAR_COMMON::ICommandRunner {
public:
    ScriptedRunner() { VELMAR_COMMON::SetCommandRunner(this); }
    ~ScriptedRunner() override { VELMAR_COMMON::SetCommandRunner(nullptr); }
    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                                     bool) override
    {
        commands.push_back(command);
        timeouts.push_back(timeout);
        return result;
    }
    VELMAR_COMMON::CommandResult result = Started(0, "");
    std::vector<std::string> commands;
    std::vector<std::chrono::milliseconds> timeouts;

    static VELMAR_COMMON::CommandResult Started(int status, const std::string& output)
    {
        VELMAR_COMMON::CommandResult r;
        r.started = true;
        r.exitStatus = status;
        r.output = output;
        return r;
    }
};

class AgentOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        agentDir = root.Path() + kAgentDir;
        std::filesystem::create_directories(agentDir);
        connection = ConnectionSPtr(new Connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream())));
        ops.AddClientId(connection->GetConnId(), kClientId);
    }
    void TearDown() override { VELMAR_COMMON::SystemUtils::SetRootFolder(""); }

    std::string Conf() const { return agentDir + "/agent.conf"; }

    qs_test::LogCapture log;
    qs_test::ManualClock clock;
    qs_test::ScratchDir root;
    qs_test::FakeBackendServerOps ops;
    ConnectionSPtr connection;
    std::string agentDir;
};

// ---- agent.conf ----

class AgentConfTest : public AgentOperationTest {
protected:
    bool Update(const std::string& text, long stamp = kNow)
    {
        CUpdateAgentConfRequest request;
        request.m_sContent = text;
        MessageSPtr reply = MAC_AGENT::UpdateAgentConfMessageHandler().ProcessMessage(
            Received(request, stamp), &ops, connection->GetConnId());
        EXPECT_FALSE(reply.null());
        return static_cast<StatusMessage*>(reply.get())->GetStatus() == 1;
    }
};

TEST_F(AgentConfTest, TextIsStoredExactlyAndReplacesTheFile)
{
    // An empty text cannot travel (its content is null, which does not
    // decode); the writer stores it as an empty file.
    root.Write(kAgentDir.substr(1) + "/agent.conf", "old");
    EXPECT_TRUE(MAC_AGENT::UpdateAgentConfMessageHandler::WriteAgentConf(""));
    EXPECT_EQ("", qs_test::ReadFile(Conf()));
    EXPECT_FALSE(Update(""));

    for (const std::string& text :
         {std::string("Key=1\nServerCertificateValidation=Required"), std::string("a=b\r\n\xc3\xa9=x\n")}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Update(text));
        EXPECT_EQ(text, qs_test::ReadFile(Conf()));
        EXPECT_EQ(0644u, ModeOf(Conf())) << "the agents read it";
        EXPECT_FALSE(std::filesystem::exists(agentDir + "/agent-backup.conf"));
    }
}

TEST_F(AgentConfTest, SameContentsAreNotWrittenAgainUnlessTheFileIsNotAsAWriteLeavesIt)
{
    auto inode = [&] {
        struct stat st {};
        return ::stat(Conf().c_str(), &st) == 0 ? st.st_ino : 0;
    };
    ASSERT_TRUE(Update("Key=1"));
    const auto written = inode();
    EXPECT_TRUE(Update("Key=1"));
    EXPECT_EQ(written, inode()) << "not replaced";
    EXPECT_TRUE(log.Contains(L"holds these contents already"));

    ASSERT_EQ(0, ::chmod(Conf().c_str(), 0600));
    EXPECT_TRUE(Update("Key=1"));
    EXPECT_NE(written, inode());
    EXPECT_EQ(0644u, ModeOf(Conf()));
    EXPECT_EQ("Key=1", qs_test::ReadFile(Conf()));
}

TEST_F(AgentConfTest, StaleOrUnknownRequestChangesNothing)
{
    root.Write(kAgentDir.substr(1) + "/agent.conf", "old");
    EXPECT_FALSE(Update("new", kNow - 241));
    EXPECT_EQ("old", qs_test::ReadFile(Conf()));

    CUpdateAgentConfRequest request;
    request.m_sContent = "new";
    Message message = Received(request);
    message.m_content = Json::Value("not an object");
    MessageSPtr reply =
        MAC_AGENT::UpdateAgentConfMessageHandler().ProcessMessage(message, &ops, connection->GetConnId());
    EXPECT_EQ(0, static_cast<StatusMessage*>(reply.get())->GetStatus());
    EXPECT_EQ("old", qs_test::ReadFile(Conf()));
}

TEST_F(AgentConfTest, LeftoverBackupIsReplacedAndALinkIsNotFollowed)
{
    const std::string outside = root.Write("outside.txt", "keep");
    ASSERT_EQ(0, ::symlink(outside.c_str(), (agentDir + "/agent-backup.conf").c_str()));
    EXPECT_TRUE(Update("fresh"));
    EXPECT_EQ("fresh", qs_test::ReadFile(Conf()));
    EXPECT_EQ("keep", qs_test::ReadFile(outside));

    root.Write(kAgentDir.substr(1) + "/agent-backup.conf", "a long leftover text");
    EXPECT_TRUE(Update("x"));
    EXPECT_EQ("x", qs_test::ReadFile(Conf()));
}

TEST_F(AgentConfTest, FailuresLeaveAgentConfUntouched)
{
    root.Write(kAgentDir.substr(1) + "/agent.conf", "old");
    std::filesystem::create_directories(agentDir + "/agent-backup.conf/inside");
    EXPECT_FALSE(Update("new")) << "the backup cannot be made";
    EXPECT_EQ("old", qs_test::ReadFile(Conf()));
    std::filesystem::remove_all(agentDir + "/agent-backup.conf");

    qs_settings::Set("AgentConfCap", "4");
    EXPECT_FALSE(Update("12345"));
    qs_settings::Set("AgentConfCap", "1048576");
    EXPECT_EQ("old", qs_test::ReadFile(Conf()));
}

// The content cap taken from AgentConfCap lets through every text of that
// size, however it is written as a byte array ("-128," is the longest), and
// AgentConfCap alone refuses a longer one, as before.
TEST_F(AgentConfTest, ContentCapFollowsAgentConfCap)
{
    qs_settings::Set("AgentConfCap", "1000");
    EXPECT_TRUE(Update(std::string(1000, '\x80')));
    EXPECT_EQ(std::string(1000, '\x80'), qs_test::ReadFile(Conf()));
    EXPECT_FALSE(Update(std::string(1001, '\x80')));
    EXPECT_TRUE(log.Contains(L"Agent configuration of 1001 bytes is larger than 1000"));
    EXPECT_FALSE(log.Contains(L"Refusing the"));
    EXPECT_FALSE(Update(std::string(1400, '\x80')));
    EXPECT_TRUE(log.Contains(L"Refusing the UpdateAgentConfRequest")) << "more than the text can take";
    qs_settings::Set("AgentConfCap", "");
    EXPECT_EQ(std::string(1000, '\x80'), qs_test::ReadFile(Conf()));
}

TEST_F(AgentConfTest, CertificateValidationIsRaisedButNeverLowered)
{
    struct Case {
        const char* current; // nullptr: no agent.conf
        std::string update;
        std::string stored;
    };
    const Case cases[] = {
        {nullptr, "A=1\nServerCertificateValidation=Skip\nB=2",
         "A=1\nServerCertificateValidation=Required\nB=2"},
        {"ServerCertificateValidation=WarnAndProceed\n", " ServerCertificateValidation = skip \n",
         "ServerCertificateValidation=WarnAndProceed\n"},
        {"ServerCertificateValidation=Skip\n", "ServerCertificateValidation=WarnAndProceed\n",
         "ServerCertificateValidation=WarnAndProceed\n"},
        {"ServerCertificateValidation=Skip\n", "A=1\n", "A=1\n"},
        {"ServerCertificateValidation=Required\n", "ServerCertificateValidation=Bogus\n",
         "ServerCertificateValidation=Bogus\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        std::filesystem::remove(Conf());
        if (c.current != nullptr)
            root.Write(kAgentDir.substr(1) + "/agent.conf", c.current);
        EXPECT_TRUE(Update(c.update));
        EXPECT_EQ(c.stored, qs_test::ReadFile(Conf()));
    }
    EXPECT_TRUE(log.Contains(L"the current value is kept"));
}

// ---- agent scripts ----

class AgentScriptTest : public AgentOperationTest {
protected:
    void SetUp() override
    {
        AgentOperationTest::SetUp();
        scriptPath = Script("scripts/check.sh", kBody);
        VELMAR_COMMON::SystemUtils::GetSHA256Sum(scriptPath, digest);
        VELMAR_COMMON::PinConsoleUser("alice");
    }
    void TearDown() override
    {
        VELMAR_COMMON::UnpinConsoleUser();
        AgentOperationTest::TearDown();
    }
    std::string Script(const std::string& name, const std::string& body)
    {
        return root.Write(kAgentDir.substr(1) + "/" + name, body);
    }
    CAgentScriptRequest Request(const std::string& level = "System")
    {
        CAgentScriptRequest r;
        r.m_path = scriptPath;
        r.m_command = Quoted(scriptPath);
        r.m_sha256 = digest;
        r.m_executionLevel = level;
        return r;
    }
    CAgentScriptResponse* Process(CAgentScriptRequest& request, long stamp = kNow)
    {
        reply = handler.ProcessMessage(Received(request, stamp), &ops, connection->GetConnId());
        return static_cast<CAgentScriptResponse*>(reply.get());
    }

    static constexpr const char* kBody = "#!/bin/sh\necho ran \"$@\"\n";
    MAC_AGENT::AgentScriptMessageHandler handler;
    MessageSPtr reply;
    std::string scriptPath;
    std::string digest;
};

TEST_F(AgentScriptTest, RefusalsAndFileChecksAnswerWithTheirCodes)
{
    ScriptedRunner runner;
    struct Case {
        const char* what;
        std::function<void(CAgentScriptRequest&)> change;
        int exitCode;
        std::string message; // the start of the message
    };
    const std::string missing = agentDir + "/scripts/none.sh";
    const Case cases[] = {
        {"digest mismatch, no local path", [](CAgentScriptRequest& r) { r.m_sha256 = std::string(64, '0'); },
         256, "File found at specified path but SHA256 sum does not match."},
        {"missing, no local path",
         [&](CAgentScriptRequest& r) {
             r.m_path = missing;
             r.m_command = Quoted(missing);
         },
         256, "File not found at specified path - " + missing + "."},
        {"neither digest nor signer", [](CAgentScriptRequest& r) { r.m_sha256.clear(); }, 256,
         "File found at specified path but SHA256 sum does not match."},
        {"outside the agent's folder",
         [&](CAgentScriptRequest& r) { r.m_path = root.Write("elsewhere.sh", kBody); }, 256,
         "Script path refused"},
        {"dot-dot", [&](CAgentScriptRequest& r) { r.m_path = agentDir + "/scripts/../scripts/check.sh"; },
         256, "Script path refused"},
        {"unknown level", [](CAgentScriptRequest& r) { r.m_executionLevel = "Admin"; }, 256,
         "Failed to execute following command - "},
        {"empty command", [](CAgentScriptRequest& r) { r.m_command.clear(); }, 256, "Command is empty - "},
        {"shell operator", [&](CAgentScriptRequest& r) { r.m_command = Quoted(scriptPath) + "; rm -rf /"; },
         256, "Command refused"},
        {"expansion", [&](CAgentScriptRequest& r) { r.m_command = Quoted(scriptPath) + " \"$HOME\""; }, 256,
         "Command refused"},
        {"another program",
         [&](CAgentScriptRequest& r) { r.m_command = "/usr/bin/env " + Quoted(scriptPath); }, 256,
         "Command refused"},
        {"time-out above the cap", [](CAgentScriptRequest& r) { r.m_executionTimeOut = 3601; }, 256,
         "Max wait timeout of 3601 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAgentScriptRequest request = Request();
        c.change(request);
        const CAgentScriptResponse* r = Process(request);
        EXPECT_FALSE(r->GetSuccess());
        EXPECT_EQ(c.exitCode, r->GetExitCode());
        EXPECT_EQ(0u, r->GetMessage().find(c.message)) << r->GetMessage();
    }
    EXPECT_TRUE(runner.commands.empty()) << "nothing refused is run";
    CAgentScriptRequest admin = Request("Admin");
    EXPECT_NE(std::string::npos, Process(admin)->GetMessage().find("\nError - Unknown Execution Level."));

    CAgentScriptRequest stale = Request();
    const CAgentScriptResponse* r = Process(stale, kNow - 241);
    EXPECT_EQ(259, r->GetExitCode());
    EXPECT_EQ("", r->GetMessage());
    EXPECT_FALSE(r->GetSuccess());
}

TEST_F(AgentScriptTest, CommandRunsTheCheckedCopyWithQuotedWordsAndTimeout)
{
    ScriptedRunner runner;
    runner.result = ScriptedRunner::Started(0, "fine\n");
    ops.Script("GetLastHealthCheckResult", 1);
    ops.lastHealthCheckResult = "a b&c";
    CAgentScriptRequest request = Request("system");
    request.m_command = "/bin/sh \"" + scriptPath + "\" 'one two' \"three\"";
    request.m_passResults = true;
    const CAgentScriptResponse* r = Process(request);
    ASSERT_EQ(1u, runner.commands.size());
    const std::string& line = runner.commands[0];
    EXPECT_EQ(0u, line.find("'/bin/sh' '" + agentDir + "/.scripts/copy.")) << line;
    EXPECT_NE(std::string::npos, line.find("/check.sh' 'one two' 'three' 'posture_eval_results=a%20b%26c'"));
    EXPECT_EQ(std::chrono::milliseconds(120000), runner.timeouts[0]);
    EXPECT_TRUE(r->GetSuccess());
    EXPECT_EQ(0, r->GetExitCode());
    EXPECT_EQ("fine\n", r->GetCommandOutput());
    EXPECT_EQ("Successfully executed following command as System user - " + request.m_command +
                  " posture_eval_results=a%20b%26c. Command Result - fine\n. Exit Code - 0",
              r->GetMessage());
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(agentDir + "/.scripts", ec)) << "the copy goes after the run";

    request = Request();
    request.m_executionTimeOut = 30;
    Process(request);
    EXPECT_EQ(std::chrono::milliseconds(30000), runner.timeouts.back());
}

TEST_F(AgentScriptTest, ConsoleUserRunAndItsFailures)
{
    ScriptedRunner runner;
    CAgentScriptRequest request = Request("user");
    const CAgentScriptResponse* r = Process(request);
    ASSERT_EQ(1u, runner.commands.size());
    EXPECT_NE(std::string::npos, runner.commands[0].find("sudo -u 'alice' /bin/sh -c "))
        << runner.commands[0];
    EXPECT_TRUE(r->GetSuccess());
    EXPECT_EQ(0u,
              r->GetMessage().find("Successfully executed following command for current user - 'alice' - "));

    struct Case {
        const char* what;
        VELMAR_COMMON::CommandResult result;
        int exitCode;
        std::string ending;
    };
    VELMAR_COMMON::CommandResult timedOut = ScriptedRunner::Started(137, "partial");
    timedOut.timedOut = true;
    const Case cases[] = {
        {"exit status 3", ScriptedRunner::Started(3, ""), 3, "Error - Exit Code - 3"},
        {"not started", VELMAR_COMMON::CommandResult(), 64, "Error - Failed to execute command."},
        {"time-out", timedOut, 124, "Command timed out after 120 seconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner.result = c.result;
        for (const char* level : {"User", "System"}) {
            CAgentScriptRequest again = Request(level);
            r = Process(again);
            EXPECT_FALSE(r->GetSuccess());
            EXPECT_EQ(c.exitCode, r->GetExitCode());
            const std::string message = r->GetMessage();
            EXPECT_EQ(c.ending, message.substr(message.size() - std::min(message.size(), c.ending.size())));
        }
    }

    VELMAR_COMMON::PinConsoleUser("");
    CAgentScriptRequest nobody = Request("User");
    r = Process(nobody);
    EXPECT_EQ(263, r->GetExitCode());
    const std::string message = r->GetMessage();
    EXPECT_EQ("Error - No active user found.", message.substr(message.rfind('\n') + 1));
}

TEST_F(AgentScriptTest, LocalPathIsCheckedAndCopiedToAMissingPath)
{
    ScriptedRunner runner;
    const std::string local = Script("downloads/check.sh", kBody);
    CAgentScriptRequest request = Request();
    request.m_path = agentDir + "/new/check.sh";
    request.m_command = Quoted(request.m_path);
    request.m_localPath = local;
    EXPECT_TRUE(Process(request)->GetSuccess())
        << static_cast<CAgentScriptResponse*>(reply.get())->GetMessage();
    EXPECT_EQ(kBody, qs_test::ReadFile(request.m_path));
    ASSERT_EQ(1u, runner.commands.size());

    Script("blocked", "a file");
    request.m_path = agentDir + "/blocked/check.sh";
    request.m_command = Quoted(request.m_path);
    const CAgentScriptResponse* r = Process(request);
    EXPECT_FALSE(r->GetSuccess());
    EXPECT_EQ("File not found at specified path - " + request.m_path + ".\nFile with same name as " +
                  agentDir + "/blocked already exists.",
              r->GetMessage());

    request.m_path = agentDir + "/linked/check.sh";
    ASSERT_EQ(0, ::symlink(root.Path().c_str(), (agentDir + "/linked").c_str()));
    EXPECT_EQ(0u, Process(request)->GetMessage().find("Script path refused"));
    EXPECT_EQ(1u, runner.commands.size());
}

TEST_F(AgentScriptTest, RealRunReportsTheScriptsExitStatusAndCutsItsOutput)
{
    scriptPath = Script("scripts/exit3.sh", "#!/bin/sh\necho out\nexit 3\n");
    VELMAR_COMMON::SystemUtils::GetSHA256Sum(scriptPath, digest);
    CAgentScriptRequest request = Request();
    const CAgentScriptResponse* r = Process(request);
    EXPECT_FALSE(r->GetSuccess());
    EXPECT_EQ(3, r->GetExitCode());
    EXPECT_EQ("out\n", r->GetCommandOutput());

    scriptPath = Script("scripts/loud.sh", "#!/bin/sh\nhead -c 100 /dev/zero | tr '\\0' x\n");
    VELMAR_COMMON::SystemUtils::GetSHA256Sum(scriptPath, digest);
    qs_settings::Set("AgentScriptOutputCap", "10");
    request = Request();
    r = Process(request);
    qs_settings::Set("AgentScriptOutputCap", "1048576");
    EXPECT_TRUE(r->GetSuccess());
    EXPECT_EQ(std::string(10, 'x') + "\n[output cut]", r->GetCommandOutput());
}

// ---- agent library update ----

class LibraryUpdateTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        VELMAR_COMMON::SystemUtils::SetRootFolder(root.Path());
        agentDir = root.Path() + kAgentDir;
        std::filesystem::create_directories(agentDir);
        qs_platform::CodeSigningSetInstallerIdentity(kInstaller);
        ::setenv("QS_CODESIGN_INSTALLER_IDENTITY", kInstaller, 1);
    }
    void TearDown() override
    {
        ::unsetenv("QS_CODESIGN_INSTALLER_IDENTITY");
        qs_platform::CodeSigningSetInstallerIdentity("");
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        SigningFixture::TearDown();
    }
    // A signed package that installs opt/marker.
    std::string Package(const std::string& name, const qs_test::TestIdentity& signer)
    {
        const std::string payload = root.Write("payload/opt/marker", "installed");
        const std::string package = root.Path() + "/" + name;
        const std::string tar = "tar -cf " + ExecuteCommandHelper::QuoteShellWord(package) + " -C " +
                                ExecuteCommandHelper::QuoteShellWord(root.Path() + "/payload") + " opt";
        EXPECT_EQ(0, std::system(tar.c_str()));
        Sign(package, signer);
        return package;
    }
    void Installed(const std::string& version)
    {
        root.Write(kAgentDir.substr(1) + "/.agent-library-version.prop",
                   "AGENT_LIBRARY_VERSION=" + version + "\n");
    }
    int Install(const std::string& package, const std::string& version, std::string& message)
    {
        return MAC_AGENT::InstallAgentLibraryPackage(
            package, "", version,
            [this] {
                events.push_back(std::filesystem::exists(root.Path() + "/opt/marker") ? "late" : "reload");
            },
            message);
    }

    qs_test::LogCapture log;
    qs_test::ScratchDir root;
    std::string agentDir;
    std::vector<std::string> events;
};

TEST_F(LibraryUpdateTest, SignedNewerPackageIsInstalledAfterTheReload)
{
    const std::string package = Package("it's a pkg.pkg", installer);
    std::string message;
    EXPECT_EQ(0, Install(package, "2.0.0.1", message)) << "no installed version proceeds";
    EXPECT_EQ("Agent Library update started successfully.", message);
    EXPECT_EQ(std::vector<std::string>{"reload"}, events);
    EXPECT_EQ("installed", qs_test::ReadFile(root.Path() + "/opt/marker"));
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/var/run/launchd/environment/AUTOUPDATE"))
        << "AUTOUPDATE is cleared after the installation";
    EXPECT_EQ(0700u, ModeOf(agentDir + "/.updates"));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(agentDir + "/.updates", ec)) << "the copy goes";
}

TEST_F(LibraryUpdateTest, RefusalsSendNoReload)
{
    const std::string good = Package("good.pkg", installer);
    const std::string wrongSigner = Package("other.pkg", application);
    const std::string unsignedPackage = root.Write("plain.pkg", "not signed");
    Installed("2.0.0.1");
    struct Case {
        const char* what;
        std::string package;
        std::string version;
    };
    const Case cases[] = {
        {"equal version", good, "2.0.0.1"},
        {"older version", good, "1.9.9.9"},
        {"not four numbers", good, "3.0"},
        {"letters", good, "3.0.0.x"},
        {"empty version", good, ""},
        {"missing package", root.Path() + "/none.pkg", "3.0.0.0"},
        {"application signer", wrongSigner, "3.0.0.0"},
        {"unsigned", unsignedPackage, "3.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        EXPECT_EQ(-1, Install(c.package, c.version, message));
        EXPECT_EQ("Failed to start Agent Library Update.", message);
    }
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/opt/marker"));
}

TEST_F(LibraryUpdateTest, InstallerFailureIsReported)
{
    const std::string package = root.Write("broken.pkg", "signed, but no tar archive");
    Sign(package, installer);
    std::string message;
    EXPECT_EQ(-1, Install(package, "3.0.0.0", message));
    EXPECT_EQ("Failed to start Agent Library Update.", message);
    EXPECT_EQ(std::vector<std::string>{"reload"}, events);
}

TEST_F(AgentOperationTest, LibraryUpdateHandlerPassesTheRequestOnOnlyWhenValid)
{
    ops.libraryUpdateMessage = "Agent Library update started successfully.";
    MAC_AGENT::AgentLibraryUpdateMessageHandler handler;
    for (const long stamp : {kNow - 241, kNow}) {
        CAgentLibraryUpdateRequest request;
        request.SetLibraryUpdateFilePath("/p/a b.pkg");
        request.SetLibraryUpdateVersion("1.2.3.4");
        MessageSPtr reply = handler.ProcessMessage(Received(request, stamp), &ops, connection->GetConnId());
        auto* response = static_cast<CAgentLibraryUpdateResponse*>(reply.get());
        EXPECT_EQ(stamp == kNow, response->GetSuccess());
        EXPECT_EQ(stamp == kNow ? ops.libraryUpdateMessage : "", response->GetMessage());
    }
    EXPECT_EQ(std::vector<std::string>{"InstallAgentLibraryUpdate(/p/a b.pkg,,1.2.3.4)"}, ops.Calls());
}

} // namespace
