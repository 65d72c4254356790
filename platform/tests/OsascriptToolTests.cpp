// The osascript stand-in: a quit reaches the named application of the user
// it addresses and no other process; other statements are refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/Settings/Settings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/OtherUser.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_test::AsNobody;
using qs_test::ChildProcess;

std::string Osascript()
{
    return qs_settings::Get("ToolsFolder") + "/osascript";
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The exit status of the tool run with args: as root, or as nobody from a
// copy staged where nobody can reach it.
int RunOsascript(const std::vector<std::string>& args, qs_test::StagedForOtherUsers* asNobody = nullptr)
{
    ChildProcess tool;
    const std::vector<std::string> command =
        Join({asNobody ? asNobody->CopyInto("tools", Osascript()) : Osascript()}, args);
    if (!tool.Start(asNobody ? AsNobody(command) : command,
                    asNobody ? asNobody->Env() : std::vector<std::string>{}))
        return -1;
    while (!tool.ReadLine().empty()) {
    }
    return tool.Wait();
}

// Waits until pid runs program (the exec after a fork takes a moment).
bool RunsProgram(pid_t pid, const std::string& program)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
        if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == program)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0;
}

TEST(OsascriptTool, QuitEndsTheNamedApplicationOfTheAddressedUserOnly)
{
    qs_test::ScratchDir dir;
    qs_test::StagedForOtherUsers staged(dir);
    if (!staged.Unreachable().empty())
        GTEST_SKIP() << staged.Unreachable();
    const std::string sleep = qs_test::ReadFile("/bin/sleep");
    struct App {
        const char* relative;
        bool asNobody;
        bool quit; // by the quit that nobody runs
        ChildProcess process;
        std::string path;
    } apps[] = {
        {"bin/QuillgateSentrel", true, true, {}, {}},
        {"Applications/QuillgateSentrel.app/Contents/MacOS/agent", true, true, {}, {}},
        {"Applications/Other.app/Contents/MacOS/QuillgateSentrelHelper", true, false, {}, {}},
        {"Applications/My QuillgateSentrel/agent", true, false, {}, {}},
        {"root/QuillgateSentrel", false, false, {}, {}},
    };
    for (App& app : apps) {
        app.path = dir.Write(app.relative, sleep);
        ASSERT_EQ(chmod(app.path.c_str(), 0755), 0);
        const std::vector<std::string> program = {app.path, "600"};
        ASSERT_TRUE(app.process.Start(app.asNobody ? AsNobody(program) : program, {}));
        ASSERT_TRUE(RunsProgram(app.process.Pid(), app.path)) << app.relative;
    }

    // Root addresses the console user's applications, and root is none.
    EXPECT_EQ(RunOsascript({"-e", "tell application \"QuillgateSentrel\" to quit"}), 0);
    for (App& app : apps)
        EXPECT_TRUE(Alive(app.process.Pid())) << app.relative;

    // The applications that were not ended are killed as the test leaves.
    ASSERT_EQ(RunOsascript({"-e", "tell application \"QuillgateSentrel\" to quit"}, &staged), 0);
    for (App& app : apps) {
        if (app.quit) {
            EXPECT_EQ(app.process.Wait(), 128 + SIGTERM) << app.relative;
        } else {
            EXPECT_TRUE(Alive(app.process.Pid())) << app.relative;
            app.process.Signal(SIGKILL);
        }
    }
}

TEST(OsascriptTool, OnlyTheQuitStatementIsKnown)
{
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-e", "tell application \"Nothing Running Here\" to quit"}, 0},
        {{"-e", "  tell  application \"Name \\\"quoted\\\"\"  to   quit "}, 0},
        {{"-e", "tell application \"A\" to activate"}, 1},
        {{"-e", "display dialog \"hello\""}, 1},
        {{"-e", "tell application \"A to quit"}, 1},
        {{"-e", "tell application \"\" to quit"}, 1},
        {{"-e", "tell application \"A\" to quit", "-e", "do shell script \"id\""}, 1},
        {{}, 2},
        {{"-e"}, 2},
        {{"-l", "JavaScript", "-e", "x"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(RunOsascript(c.args), c.status);
    }
}

} // namespace
