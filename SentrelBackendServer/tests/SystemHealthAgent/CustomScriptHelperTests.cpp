// Preparation and execution of custom scripts: file checks, downloads over a
// local TLS server, the command lines handed to the runner, waits on the
// manual clock and a real time-out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/thread/thread.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <utility>

#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "testsupport/TlsTestServer.h"

using namespace VELMAR_COMMON;
using Helper = CCustomScriptHelper;
namespace fs = std::filesystem;

namespace {

// The shell line of the words, each single-quoted.
std::string QuotedLine(std::initializer_list<std::string> words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "'" : " '") + word + "'";
    return line;
}

constexpr const char* kBody = "#!/bin/sh\necho status=ok\n";

std::string Sha256Of(const std::string& path)
{
    std::string digest;
    EXPECT_TRUE(SystemUtils::GetSHA256Sum(path, digest));
    return StringUtils::toLower(digest);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct Pki {
    qs_test::TestIdentity root = qs_test::TestIdentity::SelfSigned(qs_test::CertSpec::Ca("Script Root"));
    std::shared_ptr<qs_test::TestIdentity> server = std::make_shared<qs_test::TestIdentity>(
        qs_test::TestIdentity::IssuedBy(root, qs_test::CertSpec::Server("127.0.0.1")));
};

Pki& ThePki()
{
    static Pki pki;
    return pki;
}

class CustomScriptHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::chmod(m_dir.Path().c_str(), 0700);
        qs_settings::Set("CustomScriptFolder", ScriptFolder());
        qs_settings::Set("CustomScriptUserFolder", UserFolder());
        qs_platform::TrustStoreAddAnchor(ThePki().root.Cert());
    }
    void TearDown() override
    {
        qs_platform::TrustStoreClearAddedAnchors();
        qs_settings::Set("CustomScriptFolder", "");
        qs_settings::Set("CustomScriptUserFolder", "");
        qs_settings::Set("CustomScriptWaitCapSecs", "");
        UnpinConsoleUser();
    }

    std::string ScriptFolder() const { return m_dir / "scripts"; }
    std::string UserFolder() const { return m_dir / "user"; }
    // A file that nobody but its owner can change (whatever the umask).
    std::string WriteScript(const std::string& name, const std::string& body = kBody,
                            mode_t folderMode = 0755)
    {
        const std::string path = m_dir.Write(name, body);
        ::chmod(path.c_str(), 0755);
        ::chmod(fs::path(path).parent_path().c_str(), folderMode);
        return path;
    }
    CCustomScriptDetails Script(const std::string& path, const std::string& level = "System")
    {
        CCustomScriptDetails d;
        d.m_scriptName = "check";
        d.m_path = path;
        d.m_command = "/bin/sh " + path;
        d.m_executionLevel = level;
        d.m_osType = "macOS";
        if (fs::exists(path))
            d.m_sha256 = Sha256Of(path);
        return d;
    }
    std::vector<std::string> FilesIn(const std::string& folder) const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
             ++it)
            if (it->is_regular_file())
                out.push_back(it->path().lexically_relative(folder).string());
        return out;
    }

    qs_test::ScratchDir m_dir;
};

struct RunResult {
    bool ok = false;
    CCustomScriptOutput output;
    std::wstring message = L"untouched";
    std::wstring result;
};

RunResult Execute(CCustomScriptDetails& d, bool parse = true)
{
    RunResult r;
    r.ok = Helper::ExecuteCustomScript(d, r.output, parse, r.message, r.result);
    return r;
}

// Mode bits and owner of a file or folder (0 and -1 when it is missing).
std::pair<mode_t, uid_t> ModeAndOwner(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {0, static_cast<uid_t>(-1)};
    return {st.st_mode & 07777, st.st_uid};
}

// A system user without a home made for one test and removed with it.
class ThrowAwayUser {
public:
    ThrowAwayUser() : m_name("qsu_cs" + std::to_string(::getpid()))
    {
        Remove(); // a leftover of an ended run
        m_made =
            std::system(("useradd --system --no-create-home " + m_name + " >/dev/null 2>&1").c_str()) == 0;
    }
    ~ThrowAwayUser()
    {
        if (m_made && !Remove())
            ADD_FAILURE() << "the throw-away user " << m_name << " was not removed";
    }
    ThrowAwayUser(const ThrowAwayUser&) = delete;
    ThrowAwayUser& operator=(const ThrowAwayUser&) = delete;

    bool Made() const { return m_made; }
    const std::string& Name() const { return m_name; }

private:
    bool Remove() const { return std::system(("userdel " + m_name + " >/dev/null 2>&1").c_str()) == 0; }

    std::string m_name;
    bool m_made = false;
};

// A manual clock that runs an action at its first sleep: between a script's
// check and its run, in the wait the server asked for.
class ActingClock : public qs_test::ManualClock {
public:
    explicit ActingClock(std::function<void()> action) : m_action(std::move(action)) {}
    void Sleep(std::chrono::milliseconds d) override
    {
        std::function<void()> action;
        action.swap(m_action);
        if (action)
            action();
        qs_test::ManualClock::Sleep(d);
    }

private:
    std::function<void()> m_action;
};

// The runner's look hook, set for one scope.
class LookHookScope {
public:
    explicit LookHookScope(std::function<void(const std::string&)> hook)
    {
        Helper::SetLookHook(std::move(hook));
    }
    ~LookHookScope() { Helper::SetLookHook(nullptr); }
    LookHookScope(const LookHookScope&) = delete;
    LookHookScope& operator=(const LookHookScope&) = delete;
};

constexpr uid_t kOtherUid = 65534;

// The exit status of a shell line run as the unprivileged user.
int RunAsOtherUser(const std::string& line)
{
    const std::string command = "/usr/bin/setpriv --reuid=" + std::to_string(kOtherUid) +
                                " --regid=" + std::to_string(kOtherUid) + " --clear-groups /bin/sh -c " +
                                ExecuteCommandHelper::QuoteShellWord(line) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(CustomScriptHelperTest, FileChecksAcceptEitherDigestInAnyCaseAndNeverAFileWithoutOne)
{
    const std::string path = WriteScript("a/check.sh");
    const std::string digest = Sha256Of(path);
    const std::string other(64, 'e');
    struct Case {
        const char* name;
        std::string sha256;
        bool passes;
    };
    const Case cases[] = {
        {"upper-case digest first", Upper(digest) + "," + other, true},
        {"digest second", other + "," + digest, true},
        {"wrong digest", other, false},
        {"neither digest nor signer", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCustomScriptDetails d = Script(path);
        d.m_sha256 = c.sha256;
        std::string name;
        std::string report;
        EXPECT_EQ(Helper::ValidateCustomScriptFile(d, name, report), c.passes);
        EXPECT_EQ(name, "check.sh");
    }
}

TEST_F(CustomScriptHelperTest, DownloadStepByLocalFileUrlAndServerAnswer)
{
    const std::string good = kBody;
    const std::string goodDigest = [&] { return Sha256Of(WriteScript("ref/body.sh", good)); }();
    qs_test::ServerOptions options;
    options.identity = ThePki().server;
    qs_test::TlsTestServer server(options, [&](const qs_test::HttpRequest& r) {
        if (r.target == "/missing")
            return qs_test::HttpReply::Status(404, "Not Found");
        if (r.target == "/tampered")
            return qs_test::HttpReply::Ok("#!/bin/sh\nrm -rf /\n");
        return qs_test::HttpReply::Ok(good);
    });
    const std::string valid = WriteScript("local/valid.sh", good);

    struct Case {
        const char* name;
        std::string path;
        std::string url; // "" none; else a target on the server
        std::string sha256;
        bool passes;
        Helper::DWORD exitCode;
        size_t requests;
        std::string localPath;
    };
    const std::string folder = ScriptFolder();
    const Case cases[] = {
        {"missing, no URL", m_dir / "gone/x.sh", "", goodDigest, false, 260, 0, ""},
        {"valid local file with a URL", valid, "/script", goodDigest, true, 256, 0, valid},
        {"missing with a URL", m_dir / "server/folder/fetched.sh", "/script", goodDigest, true, 256, 1,
         folder + "/fetched.sh"},
        {"download with another digest", m_dir / "gone/tampered.sh", "/tampered", goodDigest, false, 261, 1,
         ""},
        {"HTTP 404", m_dir / "gone/missing.sh", "/missing", goodDigest, false, 262, 1, ""},
        {"nothing to check against", m_dir / "gone/nocheck.sh", "/script", "", false, 261, 0, ""},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCustomScriptDetails d = Script(c.path);
        d.m_sha256 = c.sha256;
        d.m_downloadURL = c.url.empty() ? "" : server.BaseUrl() + c.url;
        std::string name;
        std::string report;
        Helper::DWORD code = 256;
        qs_test::ManualClock clock;
        EXPECT_EQ(Helper::DownloadAndValidateCustomScriptFile(d, name, report, code), c.passes);
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(d.m_localPath, c.localPath);
        EXPECT_EQ(server.Requests().size() - before, c.requests);
        before = server.Requests().size();
        // Only an accepted download stays, under the path's file name.
        EXPECT_FALSE(fs::exists(c.path) && c.path != valid);
        if (c.requests == 1 && c.exitCode != 262) {
            EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
        }
    }
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"fetched.sh"});
    EXPECT_EQ(qs_test::ReadFile(folder + "/fetched.sh"), good);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CustomScriptHelperTest, ThePathsScriptRunsAsItsLevelSaysWithTheRealStatus)
{
    qs_test::FakeCommandRunner runner;
    qs_test::ManualClock clock;
    const std::string path = WriteScript("run/check.sh");
    const std::string systemLine = QuotedLine({"/bin/sh", path});
    const std::string userLine = ExecuteCommandHelper::BuildRunAsUserCommand("o'brien", systemLine);
    runner.Answer(systemLine, "a=1\n", 0);
    runner.Answer(userLine, "a=2\n", 0);

    struct Case {
        const char* name;
        std::string level;
        std::string consoleUser;
        bool ok;
        int exitCode;
        std::vector<std::string> commands;
        const wchar_t* resultStart;
    };
    const Case cases[] = {
        {"system", "SYSTEM", "o'brien", true, 0, {systemLine}, L"\nCommand executed successfully - '"},
        {"user in lower case",
         "user",
         "o'brien",
         true,
         0,
         {userLine},
         L"\nCommand executed successfully - '"},
        {"nobody at the console", "User", "", false, 263, {}, L"\nFailed to execute command - '"},
        {"login window", "User", "loginwindow", false, 263, {}, L"\nFailed to execute command - '"},
        {"unknown level", "Admin", "o'brien", false, 264, {}, L"\nFailed to execute command - '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinConsoleUser(c.consoleUser);
        const size_t before = runner.Commands().size();
        CCustomScriptDetails d = Script(path, c.level);
        RunResult r = Execute(d, false);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.output.exitCode, c.exitCode);
        const std::vector<std::string> all = runner.Commands();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.commands);
        EXPECT_EQ(r.result.rfind(c.resultStart, 0), 0u) << StringUtils::convertWideStringToString(r.result);
        EXPECT_EQ(r.message, L"untouched");
    }
    // The user's shell gets the whole command as one word; root's shell only sudo.
    EXPECT_NE(userLine.find(" -u 'o'\\''brien' "), std::string::npos) << userLine;
    EXPECT_NE(userLine.find(" -c ''\\''/bin/sh'\\'' '\\''" + path + "'\\'''"), std::string::npos) << userLine;

    // The script's own status is its exit code; only status 0 succeeds.
    runner.Answer(systemLine, "a=9\n", 3);
    CCustomScriptDetails d = Script(path);
    d.m_failureMsg = "It failed.";
    d.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR;
    d.m_outputKeys = {"a"};
    RunResult r = Execute(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output.exitCode, 3);
    EXPECT_EQ(r.message, L"It failed.");
    EXPECT_EQ(r.result.substr(r.result.size() - 11), L"\nIt failed.");
    EXPECT_EQ(r.output.outputValues.at("a").asString(), "9");
}

TEST_F(CustomScriptHelperTest, WaitsAndTimeOutsComeFromTheRecordWithinTheirBounds)
{
    qs_test::FakeCommandRunner runner;
    qs_test::ManualClock clock;
    const std::string path = WriteScript("wait/check.sh");
    runner.Answer(QuotedLine({"/bin/sh", path}), "\n", 0);
    qs_settings::Set("CustomScriptWaitCapSecs", "30");
    struct Case {
        int wait;
        int maxTimeout;
        std::vector<std::chrono::milliseconds> sleeps;
        std::chrono::milliseconds timeout;
    };
    const Case cases[] = {
        {-1, -1, {}, std::chrono::milliseconds(120000)},
        {5, 0, {std::chrono::seconds(5)}, std::chrono::milliseconds(120000)},
        {100000, 7, {std::chrono::seconds(30)}, std::chrono::milliseconds(7000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        const size_t slept = clock.Sleeps().size();
        CCustomScriptDetails d = Script(path);
        d.m_waitTime = c.wait;
        d.m_executionTimeOut = c.maxTimeout;
        d.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR;
        qs_test::LogCapture log;
        RunResult r = Execute(d);
        EXPECT_TRUE(r.ok);
        const std::vector<std::chrono::milliseconds> all = clock.Sleeps();
        EXPECT_EQ(std::vector<std::chrono::milliseconds>(all.begin() + static_cast<long>(slept), all.end()),
                  c.sleeps);
        EXPECT_EQ(runner.Timeouts().back(), c.timeout);
        // A blank line is output, so it is parsed (and holds no pair).
        EXPECT_TRUE(log.Contains(L"ParseKeyValueOutput: Parse command output is empty."));
        if (c.maxTimeout <= 0) {
            EXPECT_TRUE(log.Contains(L"Max Wait Timeout - 120 seconds."));
        }
    }
}

TEST_F(CustomScriptHelperTest, WhatRunsIsTheCheckedCopyNamedByTheCommandOrNothing)
{
    qs_test::FakeCommandRunner runner;
    const std::string path = WriteScript("shared/s.sh", kBody, 0777);
    const std::string dir = m_dir / "shared";
    const std::regex copy(ScriptFolder() + "/copy\\.[^/]+/s\\.sh");
    struct Case {
        std::string command;
        std::string runs; // the line run, the copy written as {copy}; "" refused
    };
    const Case cases[] = {
        {path, "'{copy}'"},
        {"/bin/sh " + path + " arg", "'/bin/sh' '{copy}' 'arg'"},
        {"/bin/bash '" + path + "'", "'/bin/bash' '{copy}'"},
        {"/bin/sh " + path + " " + path + "c", "'/bin/sh' '{copy}' '" + path + "c'"},
        {dir + "/./s.sh", ""},
        {"/" + path, ""},
        {"/bin/sh " + dir + "//s.sh", ""},
        {"./s.sh", ""},
        {"/bin/sh s.sh", ""},
        {path + "c", ""},
        {"/usr/bin/env " + path, ""},
        {"cd " + dir + " && /bin/sh " + path, ""},
        {path + "; id", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const size_t before = runner.Commands().size();
        CCustomScriptDetails d = Script(path);
        d.m_command = c.command;
        qs_test::LogCapture log;
        RunResult r = Execute(d, false);
        const std::vector<std::string> all = runner.Commands();
        std::vector<std::string> ran;
        for (auto it = all.begin() + static_cast<long>(before); it != all.end(); ++it)
            ran.push_back(std::regex_replace(*it, copy, "{copy}"));
        if (c.runs.empty()) {
            EXPECT_TRUE(ran.empty());
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.output.exitCode, 259);
            EXPECT_EQ(r.result.rfind(L"Command refused - ", 0), 0u)
                << StringUtils::convertWideStringToString(r.result);
            EXPECT_TRUE(log.Contains(L"ExecuteCustomScript: Command refused - "));
        } else {
            EXPECT_EQ(ran, std::vector<std::string>{c.runs});
        }
        // The copy is gone after the run or the refusal.
        EXPECT_TRUE(FilesIn(ScriptFolder()).empty());
    }
}

TEST_F(CustomScriptHelperTest, ADollarPathIsUsedLiterallyAndAFailedCheckRunsNothing)
{
    qs_test::FakeCommandRunner runner;
    const std::string path = WriteScript("$HOME/x");
    CCustomScriptDetails d = Script(path);
    d.m_command = "/bin/sh '" + path + "'";
    qs_test::LogCapture log;
    RunResult r = Execute(d, false);
    EXPECT_TRUE(log.Contains(L"ExpandPaths: Path contains environment variable and needs to be expanded."));
    EXPECT_TRUE(log.Contains(L"ExpandPaths: Failed to expand path."));
    EXPECT_EQ(runner.Commands(), std::vector<std::string>{QuotedLine({"/bin/sh", path})});
    EXPECT_EQ(d.m_path, path);
    // Unquoted, the shell would expand it and run another file.
    d.m_command = "/bin/sh " + path;
    r = Execute(d, false);
    EXPECT_EQ(r.output.exitCode, 259);
    EXPECT_EQ(runner.Commands().size(), 1u);

    CCustomScriptDetails wrong = Script(path);
    wrong.m_sha256 = std::string(64, 'a');
    wrong.m_outputFormat = CCustomScriptDetails::OUTPUT_FORMAT_KEY_VALUE_PAIR;
    CCustomScriptOutput output;
    output.outputValues = {{"before", Json::Value("kept")}};
    std::wstring message;
    std::wstring result;
    EXPECT_FALSE(Helper::ExecuteCustomScript(wrong, output, true, message, result));
    EXPECT_EQ(output.exitCode, 260);
    EXPECT_EQ(output.outputValues.size(), 1u);
    EXPECT_EQ(runner.Commands().size(), 1u);
    EXPECT_NE(result.find(L"' but SHA256 sum does not match.\nFailed to execute command - '"),
              std::wstring::npos);
}

TEST_F(CustomScriptHelperTest, AHangingScriptIsEndedAtItsTimeOut)
{
    const std::string path = WriteScript("hang/check.sh", "#!/bin/sh\necho started\nexec sleep 30\n");
    CCustomScriptDetails d = Script(path);
    d.m_executionTimeOut = 1;
    qs_test::LogCapture log;
    RunResult r = Execute(d, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output.exitCode, 259);
    EXPECT_TRUE(log.Contains(L"Script did not end within 1 seconds; its process group was ended"));
}

TEST_F(CustomScriptHelperTest, AnInterruptedWaitRunsNothingAndPassesTheInterruptionOn)
{
    qs_test::FakeCommandRunner runner;
    const std::string path = WriteScript("interrupt/check.sh");
    CCustomScriptDetails d = Script(path);
    d.m_waitTime = 3600;
    bool interrupted = false;
    // Interrupted before it starts: the wait is the first interruption point.
    boost::thread worker([&] {
        try {
            RunResult r = Execute(d, false);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    worker.interrupt();
    worker.join();
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(runner.Commands().empty());
}

TEST_F(CustomScriptHelperTest, AUserLevelCopyIsRunnableByAllAndChangeableOnlyByItsMaker)
{
    const std::string path = WriteScript("shared/s.sh", kBody, 0777);
    const std::string user = UserFolder();
    constexpr int kNone = -1;
    constexpr int kLink = -2;
    struct Case {
        const char* name;
        std::string level;
        mode_t dirMode;  // of the folder above the user folder
        int existing;    // the user folder before: kNone, kLink or its mode
        std::string why; // "" passes; else in the report
    };
    const Case cases[] = {
        {"system level stays private", "System", 0711, kNone, ""},
        {"user folder made", "user", 0711, kNone, ""},
        {"user folder of 0700 set to 0711", "User", 0711, 0700, ""},
        {"group-writable user folder", "User", 0711, 0775, "that only it can change"},
        {"user folder is a link", "User", 0711, kLink, "that only it can change"},
        {"others cannot pass above it", "User", 0700, kNone, "other users cannot pass through it"},
        {"others can write above it", "User", 0731, kNone, "writable by group or others (mode 0731)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(user);
        fs::remove_all(m_dir / "elsewhere");
        if (c.existing == kLink) {
            fs::create_directory(m_dir / "elsewhere");
            ::chmod((m_dir / "elsewhere").c_str(), 0711);
            fs::create_directory_symlink(m_dir / "elsewhere", user);
        } else if (c.existing != kNone) {
            fs::create_directory(user);
            ::chmod(user.c_str(), static_cast<mode_t>(c.existing));
        }
        ::chmod(m_dir.Path().c_str(), c.dirMode);
        CCustomScriptDetails d = Script(path, c.level);
        std::string name;
        std::string report;
        std::error_code ec;
        std::string runPath;
        qs_test::LogCapture log;
        const bool passed = Helper::ValidateCustomScriptFile(d, name, report, ec, runPath);
        ::chmod(m_dir.Path().c_str(), 0700);
        EXPECT_EQ(passed, c.why.empty()) << report;
        if (!c.why.empty()) {
            EXPECT_NE(report.find(c.why), std::string::npos) << report;
            EXPECT_TRUE(log.Contains(L"ValidateCustomScriptFile: Cannot make a private copy of " +
                                     StringUtils::convertStringToWideString(path)));
            continue;
        }
        const bool forUser = c.level != "System";
        const std::string copyFolder = fs::path(runPath).parent_path().string();
        EXPECT_EQ(fs::path(copyFolder).parent_path().string(), forUser ? user : ScriptFolder());
        const std::pair<mode_t, uid_t> copy(forUser ? 0755 : 0700, ::geteuid());
        const std::pair<mode_t, uid_t> folder(forUser ? 0711 : 0700, ::geteuid());
        EXPECT_EQ(ModeAndOwner(runPath), copy);
        EXPECT_EQ(ModeAndOwner(copyFolder), folder);
        if (forUser) {
            EXPECT_EQ(ModeAndOwner(user), folder);
            EXPECT_EQ(log.Contains(L"EnsureScriptFolder: Mode of " +
                                   StringUtils::convertStringToWideString(user) + L" set to 0711."),
                      c.existing == 0700);
        }
        fs::remove_all(copyFolder);
    }

    // A user-level download is stored the same way.
    fs::remove_all(user);
    ::chmod(m_dir.Path().c_str(), 0711);
    qs_test::ServerOptions options;
    options.identity = ThePki().server;
    qs_test::TlsTestServer server(options,
                                  [](const qs_test::HttpRequest&) { return qs_test::HttpReply::Ok(kBody); });
    CCustomScriptDetails d = Script(m_dir / "gone/fetched.sh", "User");
    d.m_sha256 = Sha256Of(path);
    d.m_downloadURL = server.BaseUrl() + "/script";
    std::string name;
    std::string report;
    Helper::DWORD code = 256;
    qs_test::ManualClock clock;
    ASSERT_TRUE(Helper::DownloadAndValidateCustomScriptFile(d, name, report, code)) << report;
    EXPECT_EQ(d.m_localPath, user + "/fetched.sh");
    EXPECT_EQ(ModeAndOwner(d.m_localPath), std::make_pair(mode_t{0755}, ::geteuid()));
    EXPECT_EQ(ModeAndOwner(user), std::make_pair(mode_t{0711}, ::geteuid()));
}

// As root: a user-level script that had to be copied or downloaded runs as the
// console user through sudo, who can neither change it nor list or write its
// folders.
TEST_F(CustomScriptHelperTest, AsRootTheConsoleUserRunsACopiedOrDownloadedScriptButCannotChangeIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a script as another user";
    if (::access(ToolPaths::Get(Tool::SUDO).c_str(), X_OK) != 0)
        GTEST_SKIP() << "no sudo to run a script as another user";
    ThrowAwayUser account;
    ASSERT_TRUE(account.Made());
    PinConsoleUser(account.Name());
    ::chmod(m_dir.Path().c_str(), 0711);
    const std::string body = "#!/bin/sh\n"
                             "echo \"user=$(id -un)\"\n"
                             "for f in \"${0%/*}\" \"$1\"; do\n"
                             "  ls \"$f\" >/dev/null 2>&1 && echo \"listed $f\"\n"
                             "  (: >\"$f/planted\") 2>/dev/null && echo \"wrote in $f\"\n"
                             "done\n"
                             "(: >>\"$0\") 2>/dev/null && echo \"changed $0\"\n"
                             "exit 0\n";
    const std::string shared = WriteScript("shared/s.sh", body, 0777);
    qs_test::ServerOptions options;
    options.identity = ThePki().server;
    qs_test::TlsTestServer server(options,
                                  [&](const qs_test::HttpRequest&) { return qs_test::HttpReply::Ok(body); });
    qs_test::ManualClock clock;

    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "downloaded" : "copied");
        const std::string path = download ? m_dir / "gone/s.sh" : shared;
        CCustomScriptDetails d = Script(path, "User");
        d.m_sha256 = Sha256Of(shared);
        d.m_command = "/bin/sh " + path + " " + UserFolder();
        if (download)
            d.m_downloadURL = server.BaseUrl() + "/script";
        RunResult r = Execute(d, false);
        EXPECT_TRUE(r.ok) << StringUtils::convertWideStringToString(r.result);
        EXPECT_EQ(r.output.exitCode, 0);
        EXPECT_EQ(r.output.commandOutput, "user=" + account.Name() + "\n");
    }
    EXPECT_EQ(FilesIn(UserFolder()), std::vector<std::string>{"s.sh"});
}

// The folders above the script folders may be missing: made for a root-level
// copy, they still let the console user reach the user-level folder made
// beside it later.
TEST_F(CustomScriptHelperTest, FoldersMadeAboveThePrivateFolderLetTheUserFolderBesideItWork)
{
    ::chmod(m_dir.Path().c_str(), 0711);
    qs_settings::Set("CustomScriptFolder", m_dir / "lib/app/Scripts");
    qs_settings::Set("CustomScriptUserFolder", m_dir / "lib/app/UserScripts");
    const std::string path = WriteScript("shared/s.sh", kBody, 0777);
    for (const char* level : {"System", "User"}) {
        SCOPED_TRACE(level);
        CCustomScriptDetails d = Script(path, level);
        std::string name;
        std::string report;
        std::error_code ec;
        std::string runPath;
        EXPECT_TRUE(Helper::ValidateCustomScriptFile(d, name, report, ec, runPath)) << report;
        EXPECT_FALSE(runPath.empty());
        fs::remove_all(fs::path(runPath).parent_path());
    }
    EXPECT_EQ(ModeAndOwner(m_dir / "lib/app").first, 0711u);
    EXPECT_EQ(ModeAndOwner(m_dir / "lib/app/Scripts").first, 0700u);
    EXPECT_EQ(ModeAndOwner(m_dir / "lib/app/UserScripts").first, 0711u);
}

// As root: another user who can change a folder or a link above a root-level
// script puts another script in its place between the check and the run (in
// the wait the server asked for), or moves the script or a folder above it
// away just while the check looks and back right after. What runs is the
// checked script, or nothing with a log line; never the planted one.
TEST_F(CustomScriptHelperTest, AsRootAnotherUsersSwapAboveTheScriptNeverRunsItsScript)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to act as another user";
    ::chmod(m_dir.Path().c_str(), 0755);
    if (RunAsOtherUser("test -x " + ExecuteCommandHelper::QuoteShellWord(m_dir.Path())) != 0)
        GTEST_SKIP() << "the scratch folder is out of other users' reach";

    const std::string planted = "#!/bin/sh\necho planted\n";
    auto q = [](const std::string& text) { return ExecuteCommandHelper::QuoteShellWord(text); };
    // The other user's swap of folder/bin: the checked folder moved aside, a
    // new one with the planted script in its place.
    auto swapFolder = [&](const std::string& folder) {
        const std::string bin = q(folder + "/bin");
        return "mv " + bin + " " + q(folder + "/old") + " && mkdir " + bin + " && printf '" + planted +
               "' >" + bin + "/check.sh && chmod 755 " + bin + "/check.sh";
    };
    // ... or of the script alone, in its folder.
    auto swapFile = [&](const std::string& bin) {
        return "mv " + q(bin + "/check.sh") + " " + q(bin + "/old.sh") + " && printf '" + planted + "' >" +
               q(bin + "/check.sh") + " && chmod 755 " + q(bin + "/check.sh");
    };
    auto folder = [&](const std::string& path, uid_t owner, mode_t mode) {
        fs::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> layout; // the folders above the script's
        std::string path;
        std::string swap;   // run as the other user between the check and the run
        bool swapSucceeds;  // else the kernel refuses it
        uid_t owner = 0;    // of the script
        std::string hide{}; // run as the other user before the check
        std::string back{}; // ... and right after the check has looked
    };
    auto move = [&](const std::string& from, const std::string& to) { return "mv " + q(from) + " " + q(to); };
    const Case cases[] = {
        {"the other user owns the folder above the script's folder",
         [&] { folder(m_dir / "owned", kOtherUid, 0755); }, m_dir / "owned/bin/check.sh",
         swapFolder(m_dir / "owned"), true},
        {"others may write to a folder above", [&] { folder(m_dir / "open", 0, 0777); },
         m_dir / "open/bin/check.sh", swapFolder(m_dir / "open"), true},
        {"a link above leads into the other user's folder",
         [&] {
             folder(m_dir / "theirs", kOtherUid, 0755);
             fs::create_directory_symlink(m_dir / "theirs", m_dir / "link");
         },
         m_dir / "link/bin/check.sh", swapFolder(m_dir / "theirs"), true},
        {"the other user owns the script's own folder", [&] { folder(m_dir / "own/bin", kOtherUid, 0755); },
         m_dir / "own/bin/check.sh", swapFile(m_dir / "own/bin"), true},
        {"a sticky folder above keeps root's entries", [&] { folder(m_dir / "sticky", 0, 01777); },
         m_dir / "sticky/bin/check.sh", swapFolder(m_dir / "sticky"), false},
        {"the other user's own script is missing at the look and back after it",
         [&] { folder(m_dir / "mine/bin", kOtherUid, 0755); }, m_dir / "mine/bin/check.sh",
         "printf '" + planted + "' >" + q(m_dir / "mine/bin/check.sh"), true, kOtherUid,
         move(m_dir / "mine/bin/check.sh", m_dir / "mine/bin/away.sh"),
         move(m_dir / "mine/bin/away.sh", m_dir / "mine/bin/check.sh")},
        {"the script's folder is missing at the look and back after it",
         [&] { folder(m_dir / "moved", kOtherUid, 0755); }, m_dir / "moved/bin/check.sh",
         swapFolder(m_dir / "moved"), true, 0, move(m_dir / "moved/bin", m_dir / "moved/away"),
         move(m_dir / "moved/away", m_dir / "moved/bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root's script, of mode 0755, in a folder of 0755.
        c.layout();
        const std::string real = fs::weakly_canonical(c.path).string();
        if (!fs::exists(fs::path(real).parent_path()))
            folder(fs::path(real).parent_path(), 0, 0755);
        {
            std::ofstream out(real, std::ios::binary | std::ios::trunc);
            out << "#!/bin/sh\necho checked\n";
        }
        ::chmod(real.c_str(), 0755);
        EXPECT_EQ(::chown(real.c_str(), c.owner, c.owner), 0);
        CCustomScriptDetails d = Script(c.path);
        d.m_waitTime = 5;
        int swapStatus = -1;
        ActingClock clock([&] { swapStatus = RunAsOtherUser(c.swap); });
        if (!c.hide.empty()) {
            EXPECT_EQ(RunAsOtherUser(c.hide), 0) << "the move before the check: " << c.hide;
        }
        int backStatus = c.back.empty() ? 0 : -1;
        LookHookScope hook([&](const std::string& looked) {
            if (looked == c.path && backStatus == -1)
                backStatus = RunAsOtherUser(c.back);
        });
        qs_test::LogCapture log;
        RunResult r = Execute(d, false);
        EXPECT_EQ(backStatus, 0) << "the move back after the look: " << c.back;
        EXPECT_EQ(swapStatus == 0, c.swapSucceeds) << "the swap: " << c.swap;
        if (c.swapSucceeds) {
            EXPECT_EQ(qs_test::ReadFile(c.path), "#!/bin/sh\necho planted\n") << "the swap took place";
        }
        EXPECT_EQ(r.output.commandOutput.find("planted"), std::string::npos);
        if (r.ok) {
            EXPECT_EQ(r.output.commandOutput, "checked\n");
        } else {
            EXPECT_TRUE(log.Contains(L"Not executing script"))
                << StringUtils::convertWideStringToString(r.result);
        }
        EXPECT_TRUE(r.ok) << "the checked copy runs";
    }
}

// A file that the check judged and passed, changed afterwards (by root, in
// the wait before the run), is not run: what runs are the bytes checked.
TEST_F(CustomScriptHelperTest, AScriptChangedAfterItsCheckDoesNotRun)
{
    qs_test::FakeCommandRunner runner;
    const std::string path = WriteScript("trusted/check.sh");
    struct Case {
        const char* name;
        std::function<void()> change;
        const wchar_t* why;
    };
    const Case cases[] = {
        {"replaced by a new file",
         [&] {
             const std::string fresh = m_dir.Write("trusted/new.sh", "#!/bin/sh\necho other\n");
             ::chmod(fresh.c_str(), 0755);
             fs::rename(fresh, path);
         },
         L" names another file than the one checked"},
        {"rewritten in place", [&] { std::ofstream(path, std::ios::app) << "echo more\n"; },
         L" changed since it was checked"},
        {"made writable by others", [&] { ::chmod(path.c_str(), 0777); }, L"writable by group or others"},
        {"removed", [&] { fs::remove(path); }, L"it cannot be looked at: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteScript("trusted/check.sh");
        CCustomScriptDetails d = Script(path);
        d.m_waitTime = 5;
        ActingClock clock(c.change);
        qs_test::LogCapture log;
        RunResult r = Execute(d, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output.exitCode, 259);
        EXPECT_TRUE(runner.Commands().empty());
        EXPECT_TRUE(log.Contains(c.why));
        EXPECT_TRUE(log.Contains(L"Not executing script."));
    }
}

// A script that is not there, or whose folder is not, is reported as missing
// and nothing is left behind.
TEST_F(CustomScriptHelperTest, AMissingScriptOrFolderIsReportedAsNotFound)
{
    qs_test::FakeCommandRunner runner;
    WriteScript("here/other.sh");
    for (const std::string& path : {m_dir / "here/check.sh", m_dir / "gone/check.sh"}) {
        SCOPED_TRACE(path);
        CCustomScriptDetails d = Script(path);
        d.m_sha256 = std::string(64, 'a');
        RunResult r = Execute(d, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output.exitCode, 260);
        EXPECT_EQ(r.result.rfind(L"File not found at specified path - " +
                                     StringUtils::convertStringToWideString(path) + L".\n",
                                 0),
                  0u)
            << StringUtils::convertWideStringToString(r.result);
        EXPECT_TRUE(FilesIn(ScriptFolder()).empty());
    }
    EXPECT_TRUE(runner.Commands().empty());
}
