#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScratchDir.h"

using namespace VELMAR_COMMON;

namespace {

struct EscapeCase {
    const char* argument;
    const char* escaped;
};

TEST(EscapedArgument, QuotesOneShellWordAndDoesNotQuoteTwice)
{
    const EscapeCase cases[] = {
        {"abc", "'abc'"}, {"'abc'", "'abc'"},     {"it's", "'it'\\''s'"},
        {"'", "''\\'''"}, {"''", "''"},           {"", "''"},
        {"'''x'", "'x'"}, {"'a'b'", "'a'\\''b'"}, {"a b;rm -rf /", "'a b;rm -rf /'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExecuteCommandHelper::GetEscapedArgument(std::string(c.argument)), c.escaped) << c.argument;
        const std::wstring wide(c.argument, c.argument + std::strlen(c.argument));
        const std::string expected(c.escaped);
        EXPECT_EQ(ExecuteCommandHelper::GetEscapedArgument(wide),
                  std::wstring(expected.begin(), expected.end()))
            << c.argument;
    }
}

// The value the shell sees: the argument, less the quotes at both ends of an
// argument that was already quoted.
std::string ShellValue(const std::string& a)
{
    if (a.size() > 1 && a.front() == '\'' && a.back() == '\'') {
        auto first = a.find_first_not_of('\'');
        return first == std::string::npos ? "" : a.substr(first, a.find_last_not_of('\'') - first + 1);
    }
    return a;
}

TEST(EscapedArgument, RandomTextsSurviveTheShell)
{
    std::mt19937 random(20240611);
    const std::string alphabet = "ab '\"\\$`!*?;&|<>(){}[]#~=%\n\t\r-\x01\x7f\xc3\xa9\xff";
    for (int i = 0; i < 150; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            text.push_back(alphabet[random() % alphabet.size()]);
        if (i % 10 == 0)
            text = "'" + text + "'";
        CommandResult r = RunCommand("printf %s " + ExecuteCommandHelper::GetEscapedArgument(text));
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.output, ShellValue(text)) << "argument: " << text;
    }
}

TEST(EscapedArgument, ACommandLineInQuotesStaysOneCommandForTheUsersShell)
{
    // Enclosing quotes belong to the command line here: stripping them would
    // turn "'/a b/x' 'y z'" into the one word "/a b/x y z".
    for (const std::string& command :
         {std::string("printf '<%s>' 'a b' c"), std::string("'printf' '<%s>' 'a b' 'c'")}) {
        CommandResult r = RunCommand("/bin/sh -c " + ExecuteCommandHelper::QuoteShellWord(command));
        EXPECT_EQ(r.output, "<a b><c>") << command;
    }
    EXPECT_EQ(ExecuteCommandHelper::QuoteShellWord("'x'"), "''\\''x'\\'''");
    const std::string runAs = ExecuteCommandHelper::BuildRunAsUserCommand("u", "'/a b/x' 'y'");
    EXPECT_NE(runAs.find(" -c ''\\''/a b/x'\\'' '\\''y'\\'''"), std::string::npos) << runAs;
}

TEST(CommandRunner, ReportsOutputAndTheRealExitStatus)
{
    CommandResult r = RunCommand("printf 'a\\nb'; exit 3");
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.output, "a\nb");

    r = RunCommand("kill -9 $$");
    EXPECT_EQ(r.exitStatus, 128 + 9);
    EXPECT_FALSE(r.Succeeded());

    r = RunCommand("echo err >&2; cat"); // stdin is empty, stderr not captured
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, "");
}

TEST(ShellExecLine, OnlyASimpleCommandOfAnAbsoluteProgramIsExeced)
{
    struct Case {
        const char* command;
        bool exec;
    } cases[] = {
        {"/usr/sbin/scutil --nc list", true},
        {"'/opt/qs tools/sw_vers' -productVersion", true},
        {"  /bin/ls -l 'a;b' \"c|d\" e\\;f 2>/dev/null 2>&1 <&0", true},
        {"/usr/bin/sudo -u 'bob' /bin/sh -c 'a; b | c'", true},
        {"/bin/echo \"$HOME\" '$(x)'", true},
        {"printf 'a\\nb'", false},
        {"echo x", false},
        {"VAR=1 /bin/env", false},
        {"/bin/a; /bin/b", false},
        {"/bin/a && /bin/b", false},
        {"/bin/a || /bin/b", false},
        {"/bin/a | /bin/b", false},
        {"/bin/a &", false},
        {"/bin/a\n/bin/b", false},
        {"/bin/a $(/bin/b)", false},
        {"/bin/a \"$(/bin/b; /bin/c)\"", false},
        {"/bin/a `b`", false},
        {"/bin/a (b)", false},
        {"/bin/a # comment", false},
        {"/bin/a 'open", false},
        {"/bin/a \"open", false},
        {"/bin/a \\", false},
        {"'/'", true},
        {"''/bin/a", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string want = c.exec ? std::string("exec ") + c.command : std::string(c.command);
        EXPECT_EQ(want, ShellExecLine(c.command)) << c.command;
    }
}

// The shell replaces itself with the program: its parent is this process, and
// its status, signal, output and a missing program read as before.
TEST(CommandRunner, TheShellBecomesTheProgramOfASimpleCommand)
{
    CommandResult r = RunCommand("/bin/sh -c 'echo $PPID'");
    EXPECT_EQ(r.output, std::to_string(getpid()) + "\n");
    r = RunCommand("/bin/sh -c 'printf out; exit 7'");
    EXPECT_EQ(r.exitStatus, 7);
    EXPECT_EQ(r.output, "out");
    r = RunCommand("/bin/sh -c 'kill -TERM $$'");
    EXPECT_EQ(r.exitStatus, 128 + 15);
    EXPECT_TRUE(r.started);
    r = RunCommand("/nonexistent/tool --x");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 127);
    r = RunCommand("/bin/true > /nonexistent/file");
    EXPECT_EQ(r.exitStatus, 2);
    r = GetCommandRunner().Run("/bin/sleep 60", std::chrono::milliseconds(200), true);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
    // A list keeps its shell.
    r = RunCommand("/bin/sh -c 'echo $PPID'; :");
    EXPECT_NE(r.output, std::to_string(getpid()) + "\n");
}

bool IsGone(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// A descriptor without close-on-exec (as a library's socket) stays here; the
// command has only its standard ones.
TEST(CommandRunner, TheCommandInheritsNoOtherDescriptor)
{
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    const std::string held = "/proc/self/fd/" + std::to_string(fds[1]);
    const CommandResult r = RunCommand("if test -e " + held +
                                       "; then echo held; else echo closed; fi; "
                                       "test -e /proc/self/fd/2 && echo stderr");
    EXPECT_EQ(r.output, "closed\nstderr\n");
    EXPECT_EQ(fcntl(fds[1], F_GETFD), 0); // still open here
    close(fds[0]);
    close(fds[1]);
}

TEST(CommandRunner, ATimeOutEndsTheWholeProcessGroup)
{
    const auto start = std::chrono::steady_clock::now();
    CommandResult r = GetCommandRunner().Run("sleep 60 & echo $!; sleep 60; echo never",
                                             std::chrono::milliseconds(300), true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.output.find("never"), std::string::npos);
    const pid_t background = static_cast<pid_t>(std::atol(r.output.c_str()));
    ASSERT_GT(background, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!IsGone(background) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(IsGone(background));
}

// A stop request from another thread ends a running command's whole group
// at once, as its time-out would, and the result says so.
TEST(CommandRunner, AStopRequestEndsTheRunningCommandsGroup)
{
    qs_test::ScratchDir dir;
    const std::string fifo = dir.Path() + "/started";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CommandStop stop;
    CommandResult r;
    std::thread run([&] {
        r = GetCommandRunner().RunStoppable(
            "sleep 60 & echo $! > " + ExecuteCommandHelper::QuoteShellWord(fifo) + "; sleep 60; echo never",
            std::chrono::seconds(60), true, stop);
    });
    // The command has started once it wrote its background child's pid.
    pollfd p{reader, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&p, 1, 20000));
    char text[32] = {};
    EXPECT_GT(::read(reader, text, sizeof(text) - 1), 0);
    ::close(reader);
    stop.Request();
    run.join();
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.output.find("never"), std::string::npos);
    const pid_t background = static_cast<pid_t>(std::atol(text));
    ASSERT_GT(background, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!IsGone(background) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(IsGone(background));

    // A command that ends by itself under a stop that never comes is not
    // marked stopped.
    CommandStop never;
    r = GetCommandRunner().RunStoppable("exit 4", std::chrono::seconds(20), false, never);
    EXPECT_EQ(4, r.exitStatus);
    EXPECT_FALSE(r.stopped);
    EXPECT_FALSE(r.timedOut);
}

// Output past the cap is read and dropped: the first bytes are kept, the
// result says so, and the command still runs to its end, is reaped and
// reports its own status.
TEST(CommandRunner, OutputPastTheCapIsDroppedAndTheCommandStillEnds)
{
    struct Case {
        const char* cap; // "" for the default
        unsigned long long bytes;
        size_t kept;
        bool truncated;
    };
    const Case cases[] = {
        {"", 12000000, 4u * 1024 * 1024, true},
        {"1000", 300000000, 1000, true},
        {"1000", 1000 - 8, 1000, false}, // "<pid>\n" plus the bytes: exactly the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        qs_settings::Set("CommandOutputCap", c.cap);
        qs_test::LogCapture log;
        // The pid is printed at a fixed width so that the last case fills the cap exactly.
        CommandResult r =
            RunCommand("printf '%07d\\n' $$; head -c " + std::to_string(c.bytes) + " /dev/zero; exit 3");
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, 3);
        EXPECT_EQ(r.output.size(), c.kept);
        EXPECT_EQ(r.truncated, c.truncated);
        EXPECT_EQ(log.Contains(L"Command output passed the cap of"), c.truncated);
        const pid_t shell = static_cast<pid_t>(std::atol(r.output.c_str()));
        ASSERT_GT(shell, 0);
        EXPECT_NE(kill(shell, 0), 0); // reaped: not even a zombie is left
        EXPECT_EQ(errno, ESRCH);
    }
    qs_settings::Set("CommandOutputCap", "");
}

TEST(CommandRunner, ChildrenGetTheInheritedSettingsNotAStaleEnvironment)
{
    setenv("QS_ROOT_FOLDER", "/stale", 1);
    SystemUtils::SetRootFolder("/scratch/root");
    EXPECT_EQ(RunCommand("printf %s \"$QS_ROOT_FOLDER\"").output, "/scratch/root");
    SystemUtils::SetRootFolder("");
    EXPECT_EQ(RunCommand("printf %s \"$QS_ROOT_FOLDER\"").output, "/");
    EXPECT_EQ(std::string(std::getenv("QS_ROOT_FOLDER")), "/stale");
    unsetenv("QS_ROOT_FOLDER");
}

TEST(ExecuteCommand, IsTrueWhenTheShellStartedWhateverTheCommandDid)
{
    std::string output = "stale";
    EXPECT_TRUE(SystemUtils::ExecuteCommand("exit 1", output));
    EXPECT_EQ(output, "");

    qs_test::FakeCommandRunner fake;
    fake.FailToStart("anything");
    output = "stale";
    EXPECT_FALSE(SystemUtils::ExecuteCommand("anything", output));
    EXPECT_EQ(output, "");
    EXPECT_EQ(fake.Timeouts().at(0), std::chrono::milliseconds(0)); // the default time-out
}

TEST(ToolPaths, SystemToolsStayAndMacOnlyToolsGoToTheStandIns)
{
    EXPECT_EQ(access(ToolPaths::Get(Tool::SH).c_str(), X_OK), 0);
    EXPECT_EQ(access(ToolPaths::Get(Tool::SED).c_str(), X_OK), 0);
    EXPECT_EQ(access(ToolPaths::Get(Tool::PS).c_str(), X_OK), 0);

    ToolPaths::SetToolsDir("/opt/qs tools");
    EXPECT_EQ(ToolPaths::Get(Tool::SW_VERS), "/opt/qs tools/sw_vers");
    EXPECT_EQ(ToolPaths::Get(Tool::LAUNCHCTL), "/opt/qs tools/launchctl");
    EXPECT_EQ(ToolPaths::Get(Tool::PS), "/opt/qs tools/ps");
    EXPECT_EQ(ToolPaths::Command(Tool::SCUTIL), "'/opt/qs tools/scutil'");

    ToolPaths::SetToolsDir("");
    setenv("QS_TOOLS_DIR", "/env/tools", 1);
    EXPECT_EQ(ToolPaths::Get(Tool::CODESIGN), "/env/tools/codesign");
    unsetenv("QS_TOOLS_DIR");
    EXPECT_NE(ToolPaths::GetToolsDir(), ""); // the build's own folder
}

// The stand-ins run as root: a tools folder or tool that someone other than
// root (or the user running the tests) owns, or that group or others can
// write, is refused.
TEST(ToolPaths, StandInsThatOthersCouldChangeAreRefused)
{
    qs_test::ScratchDir dir;
    const std::string tool = dir.Write("sw_vers", "#!/bin/sh\necho ran\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    ToolPaths::SetToolsDir(dir.Path());
    ASSERT_EQ(ToolPaths::Get(Tool::SW_VERS), tool);
    EXPECT_EQ(RunCommand(ToolPaths::Command(Tool::SW_VERS)).output, "ran\n");

    struct Case {
        bool folder; // the change is made to the folder, else to the tool
        mode_t mode; // 0: chown to another user instead
        const wchar_t* logged;
    };
    const Case cases[] = {
        {true, 0770, L"it is writable by group or others"},
        {true, 0707, L"it is writable by group or others"},
        {false, 0775, L"it is writable by group or others"},
        {false, 0757, L"it is writable by group or others"},
        {true, 0, L"it is owned by uid 12345"},
        {false, 0, L"it is owned by uid 12345"},
    };
    for (const Case& c : cases) {
        const std::string& path = c.folder ? dir.Path() : tool;
        SCOPED_TRACE(path + " " + std::to_string(c.mode));
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        if (c.mode == 0 && geteuid() != 0)
            continue; // only root can give a file away
        qs_test::LogCapture log;
        ASSERT_EQ(c.mode != 0 ? chmod(path.c_str(), c.mode) : chown(path.c_str(), 12345, 12345), 0);
        EXPECT_EQ(ToolPaths::Get(Tool::SW_VERS), "/dev/null/sw_vers");
        const CommandResult r = RunCommand(ToolPaths::Command(Tool::SW_VERS));
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(
            log.Contains(std::wstring(c.folder ? L"Refusing the tools folder " : L"Refusing the tool ") +
                         std::wstring(path.begin(), path.end()) + L": " + c.logged))
            << (log.Lines().empty() ? "no log line"
                                    : StringUtils::convertWideStringToString(log.Lines()[0].message));
        ASSERT_EQ(chmod(path.c_str(), before.st_mode & 07777), 0);
        ASSERT_EQ(chown(path.c_str(), before.st_uid, before.st_gid), 0);
        EXPECT_EQ(ToolPaths::Get(Tool::SW_VERS), tool);
    }
    ToolPaths::SetToolsDir("");
}

class ConsoleUserCommands : public ::testing::Test {
protected:
    ~ConsoleUserCommands() override { UnpinConsoleUser(); }
    qs_test::FakeCommandRunner fake;
};

TEST_F(ConsoleUserCommands, NoUserOrTheLoginScreenRunsNothing)
{
    for (const char* pinned : {"", "loginwindow"}) {
        PinConsoleUser(pinned);
        std::wstring output;
        std::string user = "x", error;
        unsigned long code = 0;
        EXPECT_FALSE(SystemUtils::ExecuteCommandAsCurrentActiveUser(L"id", 1000, output, user, error, code));
        EXPECT_EQ(user, "");
        EXPECT_EQ(error, "No active user found.");
        EXPECT_EQ(code, 263u);
        long status = 0;
        EXPECT_FALSE(SystemUtils::LaunchProcessAsCurrentActiveUser("id", user, status));
        EXPECT_EQ(status, -10);
    }
    EXPECT_TRUE(fake.Commands().empty());
}

TEST_F(ConsoleUserCommands, TheCommandLineRunsAsOneArgumentOfAShellOfTheUser)
{
    PinConsoleUser("o'neil");
    const std::string expected =
        ToolPaths::Command(Tool::SUDO) + " -u 'o'\\''neil' /bin/sh -c 'id -un; echo '\\''x'\\'' | cat'";
    fake.Answer(expected, "o'neil\n\xc3\xa9\n");
    std::wstring output;
    std::string user, error;
    unsigned long code = 99;
    EXPECT_TRUE(SystemUtils::ExecuteCommandAsCurrentActiveUser(L"id -un; echo 'x' | cat", 2500, output, user,
                                                               error, code));
    EXPECT_EQ(user, "o'neil");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(output, L"o'neil\n\u00e9\n");
    EXPECT_EQ(error, "");
    ASSERT_EQ(fake.Commands().size(), 1u);
    EXPECT_EQ(fake.Commands()[0], expected);
    EXPECT_EQ(fake.Timeouts()[0], std::chrono::milliseconds(2500));
}

TEST_F(ConsoleUserCommands, FailuresToStartAndTimeOutsAreReported)
{
    PinConsoleUser("u");
    const std::string line = ExecuteCommandHelper::BuildRunAsUserCommand("u", "work");
    fake.FailToStart(line);
    std::wstring output;
    std::string user, error;
    unsigned long code = 0;
    EXPECT_FALSE(SystemUtils::ExecuteCommandAsCurrentActiveUser(L"work", 100, output, user, error, code));
    EXPECT_EQ(error, "Failed to execute command.");
    EXPECT_EQ(code, 64u);
    long status = 0;
    EXPECT_FALSE(SystemUtils::LaunchProcessAsCurrentActiveUser("work", user, status));
    EXPECT_EQ(status, 255);

    CommandResult timedOut;
    timedOut.started = true;
    timedOut.timedOut = true;
    timedOut.exitStatus = 128 + SIGKILL;
    timedOut.output = "partial";
    fake.Answer(line, timedOut);
    EXPECT_FALSE(SystemUtils::ExecuteCommandAsCurrentActiveUser(L"work", 100, output, user, error, code));
    EXPECT_EQ(error, "Command timed out.");
    EXPECT_EQ(code, 258u);
    EXPECT_EQ(output, L"partial");
}

TEST_F(ConsoleUserCommands, ProcessUserComesFromPsAndIsComparedIgnoringCase)
{
    const std::string ps = ToolPaths::Command(Tool::PS) + " -o user -p " + std::to_string(getpid()) + " | " +
                           ToolPaths::Command(Tool::SED) + " -n 2p";
    fake.Answer(ps, "  Alice\r\n");
    PinConsoleUser("alice");
    std::string console, process;
    EXPECT_TRUE(SystemUtils::IsCurrentProcessUserActive(console, process));
    EXPECT_EQ(console, "alice");
    EXPECT_EQ(process, "Alice");
    PinConsoleUser("bob");
    EXPECT_FALSE(SystemUtils::IsCurrentProcessUserActive(console, process));
    fake.Answer(ps, "");
    PinConsoleUser("");
    EXPECT_TRUE(SystemUtils::IsCurrentProcessUserActive(console, process)); // two empty names
}

TEST(ConsoleUser, LongOrInvalidNamesCountAsNobody)
{
    PinConsoleUser(std::string(1023, 'a'));
    EXPECT_EQ(SystemUtils::GetCurrentConsoleUsername().size(), 1023u);
    PinConsoleUser(std::string(1024, 'a'));
    EXPECT_EQ(SystemUtils::GetCurrentConsoleUsername(), "");
    PinConsoleUser("a\xff");
    EXPECT_EQ(SystemUtils::GetCurrentConsoleUsername(), "");
    PinConsoleUser("LoginWindow"); // only the exact name means the login screen
    EXPECT_EQ(SystemUtils::GetCurrentConsoleUsername(), "LoginWindow");
    UnpinConsoleUser();
}

TEST(ProcessUser, IsTheOwnerOfThisProcessWithoutLineBreak)
{
    struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(SystemUtils::GetCurrentProcessUsername(), pw->pw_name);
}

// Real runs through sudo as an unprivileged account.
class RunAsNobody : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        if (getpwnam("nobody") == nullptr)
            GTEST_SKIP() << "no account nobody";
        if (access(ToolPaths::Get(Tool::SUDO).c_str(), X_OK) != 0)
            GTEST_SKIP() << "no sudo";
        PinConsoleUser("nobody");
    }
    void TearDown() override { UnpinConsoleUser(); }
};

TEST_F(RunAsNobody, NothingAfterASeparatorRunsAsRoot)
{
    std::wstring output;
    std::string user, error;
    unsigned long code = 1;
    ASSERT_TRUE(SystemUtils::ExecuteCommandAsCurrentActiveUser(L"id -un; id -un && id -un | cat; id -u",
                                                               30000, output, user, error, code));
    EXPECT_EQ(user, "nobody");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(output, L"nobody\nnobody\nnobody\n" + std::to_wstring(getpwnam("nobody")->pw_uid) + L"\n");
}

TEST_F(RunAsNobody, LaunchReportsTheExitStatus)
{
    std::string user;
    long status = -1;
    EXPECT_TRUE(SystemUtils::LaunchProcessAsCurrentActiveUser("test \"$(id -u)\" != 0", user, status));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(SystemUtils::LaunchProcessAsCurrentActiveUser("exit 3", user, status));
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(SystemUtils::LaunchProcessAsCurrentActiveUser("kill -9 $$", user, status));
    EXPECT_NE(status, 0);
}

TEST_F(RunAsNobody, TheTimeOutIsEnforced)
{
    std::wstring output;
    std::string user, error;
    unsigned long code = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SystemUtils::ExecuteCommandAsCurrentActiveUser(L"echo started; sleep 60", 500, output, user,
                                                                error, code));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(code, 258u);
    EXPECT_EQ(output, L"started\n");
}

} // namespace
