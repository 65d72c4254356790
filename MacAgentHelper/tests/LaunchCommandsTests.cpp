// Launching an application through the menu-bar application's request and
// relaunching the menu-bar application, in this process: an injected process
// list, a manual clock, and tool stand-ins of the test's own that record
// their arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "MacAgentHelper/AppLaunchHelper.h"
#include "MacAgentHelper/CommandHandler.h"
#include "SentrelBackendServer/AgentHelperWebService/WebServiceFactory.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

namespace {

using std::chrono::milliseconds;

// A process list that changes at the n-th read.
class FakeCommandLines : public IProcessCommandLines {
public:
    bool CommandLines(std::vector<std::string>* lines) override
    {
        ++reads;
        *lines = reads >= appearsAtRead ? after : before;
        return readable;
    }
    std::vector<std::string> before;
    std::vector<std::string> after;
    int appearsAtRead = 1000;
    int reads = 0;
    bool readable = true;
};

struct Posted {
    std::string path;
    std::string user;
};

class AppLaunchHelperTest : public ::testing::Test {
protected:
    bool Launch(const std::string& path)
    {
        AppLaunchHelper helper(processes, [this](const std::string& p, const std::string& u) {
            posted.push_back({p, u});
        });
        std::string description;
        return helper.launchApp(path, &description);
    }

    qs_test::ScratchDir dir;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    FakeCommandLines processes;
    std::vector<Posted> posted;
};

TEST_F(AppLaunchHelperTest, PostsOnceAndPollsUntilTheApplicationRuns)
{
    const std::string app = dir.Write("Tool.app/Contents/MacOS/Tool", "");
    const std::string bundle = dir / "Tool.app";
    const struct {
        const char* label;
        std::vector<std::string> before;
        int appearsAtRead; // the first read is the check before posting
        bool result;
        size_t posts;
        std::vector<milliseconds> sleeps;
    } cases[] = {
        {"already running", {bundle + "/Contents/MacOS/Tool -psn"}, 1000, true, 0, {}},
        {"seen at the second poll", {}, 3, true, 1, {milliseconds(200), milliseconds(500)}},
        {"never seen",
         {"/usr/bin/other", bundle + "x/Contents/MacOS/Tool"},
         1000,
         false,
         1,
         {milliseconds(200), milliseconds(500), milliseconds(500), milliseconds(500)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        processes = FakeCommandLines();
        processes.before = c.before;
        processes.after = {bundle + "/Contents/MacOS/Tool"};
        processes.appearsAtRead = c.appearsAtRead;
        posted.clear();
        const size_t sleepsBefore = clock.Sleeps().size();
        EXPECT_EQ(Launch(bundle), c.result);
        ASSERT_EQ(posted.size(), c.posts);
        if (c.posts != 0) {
            EXPECT_EQ(posted[0].path, bundle);
            EXPECT_FALSE(posted[0].user.empty());
        }
        const std::vector<milliseconds> all = clock.Sleeps();
        EXPECT_EQ(std::vector<milliseconds>(all.begin() + static_cast<long>(sleepsBefore), all.end()),
                  c.sleeps);
    }
    (void)app;
}

TEST_F(AppLaunchHelperTest, NothingIsPostedForAnEmptyOrMissingPathOrAnUnreadableList)
{
    EXPECT_FALSE(Launch(""));
    EXPECT_TRUE(log.Contains(L"launchApp: Empty Application Path"));
    const std::string missing = dir / "Missing.app";
    EXPECT_FALSE(Launch(missing));
    EXPECT_TRUE(log.Contains(L"launchApp: Application doesn't exist at path - " +
                             std::wstring(missing.begin(), missing.end())));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(clock.Sleeps().empty());

    // A list that cannot be read is "not running" at every check.
    const std::string bundle = dir / "Tool.app";
    dir.Write("Tool.app/x", "");
    processes.readable = false;
    processes.before = {bundle};
    processes.after = {bundle};
    EXPECT_FALSE(Launch(bundle));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(AppLaunchHelperTest, BackslashesAreDroppedForTheRunningCheckOnly)
{
    // The existence check looks for the name with its backslash ...
    const std::string withBackslash = dir / "Fo\\o.app";
    dir.Write("Fo\\o.app/Contents/MacOS/x", "");
    processes.before = {dir / "Foo.app/Contents/MacOS/Foo"};
    EXPECT_TRUE(Launch(withBackslash));
    EXPECT_TRUE(posted.empty());
    // ... which a path without the file does not pass, however it runs.
    EXPECT_FALSE(Launch(dir / "Foo.app"));
}

TEST(LaunchApplicationCommandTest, WithoutAPathTheReplyIsFailedMinusOne)
{
    qs_test::LogCapture log;
    CCommandHandler handler;
    char word[] = "LaunchApplication";
    char* argv[] = {word, nullptr};
    CWebServiceFactory codec;
    CAgentHelperResponse reply(true, 0);
    codec.Unmarshal(handler.ProcessLaunchApplication(1, argv), reply);
    EXPECT_FALSE(reply.m_bSuccess);
    EXPECT_EQ(reply.m_nErrorCode, -1);
    EXPECT_TRUE(log.Contains(L"launchApp: Empty Application Path"));
    EXPECT_FALSE(log.Contains(L"postNotificationToLaunchApp"));
}

TEST(CommandLineMatchTest, ThePathMatchesOnlyAtABoundary)
{
    const struct {
        const char* line;
        const char* path;
        bool match;
    } cases[] = {
        {"/Applications/Foo", "/Applications/Foo", true},
        {"/Applications/Foobar.app/Contents/MacOS/Foobar", "/Applications/Foo", false},
        {"/Applications/Foo.app/Contents/MacOS/Foo -psn_0", "/Applications/Foo.app", true},
        {"/Applications/Foo.app --flag", "/Applications/Foo.app", true},
        {"/Applications/Foo.appx", "/Applications/Foo.app", false},
        {"/Applications/My App.app/Contents/MacOS/My App", "/Applications/My App.app", true},
        {"/Applications/$(x);.app/Contents/MacOS/y", "/Applications/$(x);.app", true},
        {"/Applications/Foo.app/x", "/Applications/", true},
        {"/usr/bin/open /Applications/Foo.app", "/Applications/Foo.app", false},
        {"/Applications/Fo", "/Applications/Foo", false},
        {"/Applications/Foo", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLineStartsWithPath(c.line, c.path), c.match) << c.line << " / " << c.path;
}

TEST(ProcCommandLinesTest, ArgumentsAreJoinedByOneBlankAndReadBounded)
{
    EXPECT_EQ(JoinProcCommandLine(std::string("/bin/a\0b c\0\0d\0", 14)), "/bin/a b c  d");
    EXPECT_EQ(JoinProcCommandLine(std::string("\0\0", 2)), "");
    EXPECT_EQ(JoinProcCommandLine(std::string("x\xff\x01", 3)), "x\xff\x01");

    qs_test::ScratchDir proc;
    proc.Write("12/cmdline", std::string("/Applications/A.app/Contents/MacOS/A\0-x\0", 40));
    proc.Write("13/cmdline", "");
    proc.Write("14/cmdline", std::string(200000, 'z'));
    proc.Write("self/cmdline", "not a process");
    proc.Write("15/status", "no command line");
    CProcCommandLines lines(proc.Path());
    std::vector<std::string> got;
    ASSERT_TRUE(lines.CommandLines(&got));
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "/Applications/A.app/Contents/MacOS/A -x");
    EXPECT_EQ(got[1], std::string(kCommandLineCap, 'z'));

    EXPECT_FALSE(CProcCommandLines(proc / "none").CommandLines(&got));

    // This very process is among the machine's.
    ASSERT_TRUE(CProcCommandLines().CommandLines(&got));
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    bool found = false;
    for (const std::string& line : got)
        found = found || CommandLineStartsWithPath(line, ::testing::internal::GetArgvs()[0]);
    EXPECT_TRUE(found);
}

TEST(RelaunchDelayTest, MissingInvalidAndTooLongDelaysGiveThirtySeconds)
{
    qs_test::LogCapture log;
    const struct {
        const char* text;
        int32_t delay;
        bool invalid;
    } cases[] = {
        {nullptr, 30, false}, {"", 30, false},
        {"0", 30, true},      {"-3", 30, true},
        {"abc", 30, true},    {"5s", 5, false},
        {" +7", 7, false},    {"300", 300, false},
        {"301", 30, true},    {"99999999999999999999999", 30, true},
        {"-0", 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
        log.Clear();
        EXPECT_EQ(CCommandHandler::RelaunchDelay(c.text), c.delay);
        EXPECT_EQ(
            log.Contains(L"ProcessRelaunchSentrel: Invalid relaunch delay. Setting to default 30 seconds."),
            c.invalid);
    }
    qs_settings::Set("HelperRelaunchDelayCap", "1000");
    EXPECT_EQ(CCommandHandler::RelaunchDelay("301"), 301);
    qs_settings::Set("HelperRelaunchDelayCap", "");
}

// Tool stand-ins that write their arguments, one per line, to a record and
// exit with the status the test gives them.
class RelaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::chmod(tools.Path().c_str(), 0755), 0);
        // A root whose paths hold blanks and a single quote.
        root = dir / "it's a root";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        qs_settings::Set("RootFolder", root);
        VELMAR_COMMON::ToolPaths::SetToolsDir(tools.Path());
        Tool("osascript", 0);
        Tool("open", 0);
    }
    void TearDown() override
    {
        VELMAR_COMMON::ToolPaths::SetToolsDir("");
        qs_settings::Set("RootFolder", "/");
    }
    void Tool(const std::string& name, int status)
    {
        const std::string path =
            tools.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + dir.Path() +
                                  "/" + name + ".args'\necho run >> '" + dir.Path() + "/order'\nexit " +
                                  std::to_string(status) + "\n");
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    std::string Record(const std::string& name) const { return qs_test::ReadFile(dir / (name + ".args")); }

    qs_test::ScratchDir dir;
    qs_test::ScratchDir tools;
    std::string root;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
};

TEST_F(RelaunchTest, QuitsWaitsAndOpensTheApplicationAsOneArgument)
{
    const struct {
        const char* label;
        int quitStatus;
        int openStatus;
        int32_t result;
        const wchar_t* logged;
    } cases[] = {
        {"both succeed", 0, 0, 0, L"Agent launched successfully using open command"},
        {"quit fails", 1, 0, 0, L"Failed to quit agent. Manually relaunch the agent"},
        {"open fails", 0, 3, 3, L"Failed to launch agent using open command. Launch agent manually."},
    };
    const std::string app = VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath();
    ASSERT_NE(app.find("it's a root/Applications/"), std::string::npos) << app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Tool("osascript", c.quitStatus);
        Tool("open", c.openStatus);
        ::unlink((dir / "osascript.args").c_str());
        ::unlink((dir / "open.args").c_str());
        log.Clear();
        const size_t sleeps = clock.Sleeps().size();
        CCommandHandler handler;
        EXPECT_EQ(handler.RelaunchApp(7), c.result);
        EXPECT_EQ(Record("osascript"), "-e\ntell application \"QuillgateSentrel\" to quit\n");
        EXPECT_EQ(Record("open"), app + "\n");
        ASSERT_EQ(clock.Sleeps().size(), sleeps + 1);
        EXPECT_EQ(clock.Sleeps().back(), milliseconds(7000));
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

TEST_F(RelaunchTest, TheReplyIsSuccessOnlyWhenOpenReturnsZero)
{
    CCommandHandler handler;
    char word[] = "RelaunchSentrel";
    char delay[] = "5s";
    char* argv[] = {word, delay, nullptr};
    CWebServiceFactory codec;
    CAgentHelperResponse reply;
    codec.Unmarshal(handler.ProcessRelaunchSentrel(2, argv), reply);
    EXPECT_TRUE(reply.m_bSuccess);
    EXPECT_EQ(reply.m_nErrorCode, 0);
    EXPECT_EQ(clock.Sleeps().back(), milliseconds(5000));

    Tool("open", 1);
    codec.Unmarshal(handler.ProcessRelaunchSentrel(1, argv), reply);
    EXPECT_FALSE(reply.m_bSuccess);
    EXPECT_EQ(reply.m_nErrorCode, 1);
    EXPECT_EQ(clock.Sleeps().back(), milliseconds(30000));
}

} // namespace
