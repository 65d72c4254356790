// The relaunch of the agent application with a fake shell runner, a fake
// sleeper, a recording launcher and a recording argument-vector starter; and
// once with the real runner, starter and stand-in tools.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/ToolPaths.h"
#include "keeperd/AppRelaunchHelper.h"
#include "keeperd/tests/RecordingStarter.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/ScratchDir.h"

namespace {

using keeperd::AppRelaunchHelper;
using VELMAR_COMMON::ToolPaths;

// Notes the path even when told to fail, so a test can tell a refused launch from one that was
// never tried.
class RecordingLauncher : public keeperd::IWorkspaceLauncher {
public:
    bool LaunchApplication(const std::string& path, std::string* error) override
    {
        launched.push_back(path);
        // The error text is optional for the caller, so a null pointer is left alone.
        if (!succeeds && error)
            *error = "launch refused";
        return succeeds;
    }
    bool succeeds = true;
    std::vector<std::string> launched;
};

// Returns at once and keeps the seconds asked for. False means the wait was interrupted, which
// RelaunchApp must not take for a wait that has run out.
class FakeSleeper : public keeperd::ISleeper {
public:
    bool SleepFor(std::chrono::seconds duration) override
    {
        waits.push_back(duration.count());
        return !interrupted;
    }
    bool interrupted = false;
    std::vector<long long> waits;
};

class RelaunchTest : public testing::Test {
protected:
    void SetUp() override { qs_settings::Set("RootFolder", root.Path()); }
    // Settings outlive a single test, so both values are put back, including the cap that
    // RefusedBeforeAnythingRuns lowers to 60.
    void TearDown() override
    {
        qs_settings::Set("RootFolder", "/");
        qs_settings::Set("RelaunchDelayCap", "600");
    }

    // The fake runner is matched on the exact text. Once C++ has read the literal, the application
    // name still stands between backslashed quotes; without those backslashes the shell would end
    // the -e argument at the name.
    std::string QuitCommand() const
    {
        return ToolPaths::Command(VELMAR_COMMON::Tool::OSASCRIPT) +
               " -e \"tell application \\\"QuillgateSentrel\\\" to quit\"";
    }
    // Sets the status RelaunchApp sees for the quit; the output is empty.
    void QuitAnswers(int status) { runner.Answer(QuitCommand(), "", status); }

    qs_test::ScratchDir root;
    qs_test::FakeCommandRunner runner;
    keeperd_test::RecordingStarter starter;
    RecordingLauncher launcher;
    FakeSleeper sleeper;
};

TEST_F(RelaunchTest, WaitsTheDelayOrThreeSecondsThenLaunches)
{
    struct Case {
        long delay;
        long long wait;
    };
    // Zero and negative delays both become three seconds, while 10 is used as given.
    for (const Case& c : {Case{0, 3}, Case{-5, 3}, Case{10, 10}}) {
        // These hide the fixture's fakes on purpose: each case starts with empty records, so one
        // wait and one launch can be compared exactly.
        RecordingLauncher launcher;
        FakeSleeper sleeper;
        QuitAnswers(0);
        EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("alice", c.delay), 0) << c.delay;
        EXPECT_EQ(sleeper.waits, std::vector<long long>{c.wait}) << c.delay;
        EXPECT_EQ(launcher.launched,
                  std::vector<std::string>{VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath()});
    }
    // The runner is shared by the three cases, hence three quits. The starter stays unused because
    // the fallback to open is taken only when the launcher fails.
    EXPECT_EQ(runner.Commands(), std::vector<std::string>(3, QuitCommand()));
    EXPECT_TRUE(starter.Waited().empty());
}

TEST_F(RelaunchTest, FailedQuitReturnsItsStatusAndLaunchesNothing)
{
    // The quit comes first, and a status other than zero ends the relaunch there: 7 goes back to
    // the caller before any wait or launch.
    QuitAnswers(7);
    EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("alice", 0), 7);
    EXPECT_TRUE(sleeper.waits.empty());
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_TRUE(starter.Waited().empty());
}

TEST_F(RelaunchTest, LaunchErrorFallsBackToOpenAsTheUserWithOneArgumentEach)
{
    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath();
    // Without a blank in the path, the comparison below could not show that the path stays one
    // argument.
    ASSERT_NE(path.find(' '), std::string::npos) << "the fixture path holds a blank";
    launcher.succeeds = false;
    QuitAnswers(0);
    // A quote and a blank are the characters a shell line would trip over. Each name must reach
    // the starter as a single element, unquoted and unescaped.
    for (const std::string user : {"o'brien", "mary ann"}) {
        starter.SetStatus(0);
        EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp(user, 0), 0);
        const std::vector<std::string> expected = {ToolPaths::Get(VELMAR_COMMON::Tool::SUDO), "-u", user,
                                                   ToolPaths::Get(VELMAR_COMMON::Tool::OPEN), path};
        ASSERT_FALSE(starter.Waited().empty());
        EXPECT_EQ(starter.Waited().back(), expected);
    }
    // Once the fallback has run, its exit status is the result of the whole relaunch, so 5 comes
    // back instead of the launcher's failure.
    starter.SetStatus(5);
    EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("alice", 0), 5);
}

TEST_F(RelaunchTest, RefusedBeforeAnythingRuns)
{
    // With the cap at 60, a delay of 61 is refused and 60 is still allowed, as the last check
    // shows. The refusals come before the quit, so a bad request never closes the running
    // application.
    qs_settings::Set("RelaunchDelayCap", "60");
    EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("", 0), -1);
    EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("alice", 61), -1);
    EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("alice", LONG_MAX), -1);
    EXPECT_TRUE(runner.Commands().empty());
    EXPECT_TRUE(sleeper.waits.empty());

    EXPECT_EQ(AppRelaunchHelper::WaitSeconds(60), 60);
}

TEST_F(RelaunchTest, InterruptedWaitLaunchesNothing)
{
    QuitAnswers(0);
    // The quit has already succeeded here; the interrupted wait alone turns the result into -1 and
    // stops the launch.
    sleeper.interrupted = true;
    EXPECT_EQ(AppRelaunchHelper(launcher, sleeper).RelaunchApp("alice", 5), -1);
    EXPECT_TRUE(launcher.launched.empty());

    keeperd::InterruptibleSleeper real;
    // An interrupt that comes before the sleep still counts. If it were lost, the next line would
    // block for an hour.
    real.Interrupt();
    EXPECT_FALSE(real.SleepFor(std::chrono::seconds(3600)));
}

// The quit's command line as the shell passes it to the osascript stand-in,
// then the launch through the open stand-in. Run by root, the quit addresses
// the console user's applications, none of which runs the agent here.
TEST(RelaunchWithTheTools, QuitStatementIsUnderstoodAndTheApplicationIsOpened)
{
    qs_test::ScratchDir root;
    qs_settings::Set("RootFolder", root.Path());
    const std::string app = VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath();
    const std::string marker = root / "launched";
    // Write takes a path below the root, so the root and its slash are cut off. The script writes
    // to a .tmp file and renames it, so the marker appears with its text complete and the polling
    // loop cannot read it half written.
    const std::string program = root.Write(
        app.substr(root.Path().size() + 1) + "/Contents/MacOS/Quillgate Sentrel",
        "#!/bin/sh\necho \"$0\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker + "'\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    // Only the wait is faked, which saves the three seconds; the launcher is the real one.
    FakeSleeper sleeper;
    EXPECT_EQ(AppRelaunchHelper(keeperd::DefaultWorkspaceLauncher(), sleeper).RelaunchApp("alice", 0), 0);
    EXPECT_EQ(sleeper.waits, std::vector<long long>{3});
    // The opened program may still be starting when RelaunchApp returns, so the marker is polled
    // every 10 ms for at most 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(marker.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qs_test::ReadFile(marker), program + "\n");
    // This test has no fixture to restore the setting for the tests after it.
    qs_settings::Set("RootFolder", "/");
}

} // namespace
