// "LaunchApplication" end to end: the installed helper posts the launch
// request, the menu-bar application of the same user (run with its console
// front end under the scratch root) starts the bundle, and the helper's
// next poll sees it running.
#include <dirent.h>

#include <cstdlib>

#include "MacAgentHelper/tests/HelperWorld.h"
#include "testsupport/ChildProcess.h"

namespace {

// Every process that runs program (by its executable).
std::vector<pid_t> ProcessesRunning(const std::string& program)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char buffer[4096] = {};
        const std::string link = "/proc/" + std::string(entry->d_name) + "/exe";
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == program)
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

class LaunchEndToEndTest : public qs_test::HelperWorld {
protected:
    void TearDown() override
    {
        for (pid_t pid : ProcessesRunning(program))
            ::kill(pid, SIGKILL);
        qs_test::HelperWorld::TearDown();
    }
    std::string program;
};

TEST_F(LaunchEndToEndTest, TheMenuBarApplicationOfTheUserLaunchesTheRequestedBundle)
{
    const std::string bundle = root + "/Applications/Scratch Tool.app";
    program = bundle + "/Contents/MacOS/Scratch Tool";
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    Copy(QS_TEST_IDLE_PROGRAM, program);
    ASSERT_TRUE(ProcessesRunning(program).empty());

    qs_test::ChildProcess app;
    ASSERT_TRUE(app.Start({QS_MACSENTREL, "--console"}, {"QS_ROOT_FOLDER=" + root, "HOME=" + root}));
    ASSERT_TRUE(app.ReadUntil("console: status item: "));

    std::string out;
    EXPECT_EQ(Run({"LaunchApplication", bundle}, &out), 0);
    const qs_test::ReadReply reply = Read(out);
    EXPECT_EQ(reply.root, "agentHelperResponse");
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.errorCode, "0");
    std::vector<std::string> lines;
    EXPECT_TRUE(app.ReadUntil("Application 'Scratch Tool.app' launched successfully", &lines));
    EXPECT_EQ(ProcessesRunning(program).size(), 1u);
    const std::string log = Log();
    EXPECT_NE(log.find("postNotificationToLaunchApp: App Path - " + bundle), std::string::npos) << log;
    // Only the names of the environment reach the log.
    EXPECT_NE(log.find("init: Process environment variables - ("), std::string::npos) << log;
    EXPECT_EQ(log.find("QS_ROOT_FOLDER=" + root), std::string::npos) << log;

    // Running already: nothing is posted again.
    ClearLog();
    EXPECT_EQ(Run({"la", bundle}, &out), 0);
    EXPECT_EQ(Read(out).status, "SUCCESS");
    EXPECT_EQ(Log().find("postNotificationToLaunchApp"), std::string::npos) << Log();
    EXPECT_EQ(ProcessesRunning(program).size(), 1u);

    app.Write("quit\n");
    EXPECT_EQ(app.Wait(), 0);
}

} // namespace
