#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/MacServiceManager.h"
#include "common/SystemUtils/SHVException.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ShellRun.h"

using namespace VELMAR_COMMON;

namespace {

// Passes every command on to the real runner and remembers it.
class RecordingRunner : public ICommandRunner {
public:
    RecordingRunner() : m_real(GetCommandRunner()) { SetCommandRunner(this); }
    ~RecordingRunner() override { SetCommandRunner(nullptr); }

    CommandResult Run(const std::string& command, std::chrono::milliseconds timeout, bool capture) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back(command);
        }
        return m_real.Run(command, timeout, capture);
    }
    std::vector<std::string> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // Commands containing the text.
    size_t Count(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& c : Commands())
            n += c.find(text) != std::string::npos;
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.clear();
    }

private:
    ICommandRunner& m_real;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

std::string XmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A root folder with the stand-in launchctl keeping its jobs inside it.
class MacServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv("HOME"))
            m_oldHome = home;
        setenv("HOME", "/Users/tester", 1);
        // The stand-in launchctl gets the root through the runner's environment.
        SystemUtils::SetRootFolder(m_root.Path());
        m_tool = ToolPaths::Get(Tool::LAUNCHCTL);
    }
    void TearDown() override
    {
        for (const std::string& plist : m_written)
            qs_test::ShellRun(Launchctl("unload '" + plist + "'") + " >/dev/null 2>&1");
        SystemUtils::SetRootFolder("");
        if (m_oldHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", m_oldHome.c_str(), 1);
    }

    std::string Launchctl(const std::string& args) const
    {
        return "QS_ROOT_FOLDER='" + m_root.Path() + "' '" + m_tool + "' " + args;
    }

    // Writes a job property list at a path inside the root; the job runs a
    // long sleep.
    std::string WriteJob(const std::string& rootedPath, const std::string& label)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "\t<key>Label</key>\n\t<string>" +
                          XmlEscape(label) +
                          "</string>\n"
                          "\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>/bin/sleep</string>\n"
                          "\t\t<string>600</string>\n\t</array>\n"
                          "\t<key>RunAtLoad</key>\n\t<true/>\n"
                          "</dict>\n</plist>\n";
        const std::string path = m_root.Write(rootedPath.substr(1), xml);
        m_written.push_back(path);
        return path;
    }

    // The pid launchd reports for the job, 0 when it is not loaded or not running.
    long JobPid(const std::string& label) const
    {
        const std::string out = qs_test::ShellRun(Launchctl("list '" + label + "'") + " 2>/dev/null");
        const size_t at = out.find("\"PID\" = ");
        return at == std::string::npos ? 0 : std::atol(out.c_str() + at + 8);
    }

    static bool ProcessAlive(long pid)
    {
        if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0)
            return false;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }

    qs_test::ScratchDir m_root;
    qs_test::ManualClock m_clock;
    std::string m_tool;
    std::string m_oldHome;
    std::vector<std::string> m_written;
};

TEST_F(MacServiceManagerTest, SearchFoldersAreInsideTheRoot)
{
    const std::string r = m_root.Path();
    {
        MacServiceManager manager;
        const std::list<std::string> expected = {r + "/Users/tester/Library/LaunchAgents/",
                                                 r + "/Library/LaunchAgents/", r + "/Library/LaunchDaemons/",
                                                 r + "/System/Library/LaunchAgents/",
                                                 r + "/System/Library/LaunchDaemons/"};
        EXPECT_EQ(manager.GetPListSearchPathList(), expected);
    }
    unsetenv("HOME");
    MacServiceManager noHome;
    EXPECT_EQ(noHome.GetPListSearchPathList().front(), r + "/Library/LaunchAgents/");
    EXPECT_EQ(noHome.GetPListSearchPathList().size(), 5u);
}

TEST_F(MacServiceManagerTest, StartRunsTheProgramAndStopEndsIt)
{
    WriteJob("/Library/LaunchDaemons/com.example.agentd.plist", "com.example.agentd");
    RecordingRunner runner;
    MacServiceManager manager;
    const std::wstring name = L"com.example.agentd";

    EXPECT_EQ(manager.GetServiceState(name), MacServiceManager::SERVICE_STOPPED);
    ASSERT_TRUE(manager.StartService(name, true));
    EXPECT_EQ(manager.GetServiceState(name), MacServiceManager::SERVICE_RUNNING);
    const long pid = JobPid("com.example.agentd");
    EXPECT_TRUE(ProcessAlive(pid)) << "the job's program runs";
    EXPECT_TRUE(m_clock.Sleeps().empty()) << "running at the first poll, so no wait";
    EXPECT_EQ(runner.Count(" load "), 1u);
    EXPECT_EQ(runner.Commands()[0],
              ToolPaths::Command(Tool::LAUNCHCTL) + " list 'com.example.agentd' >/dev/null 2>&1");

    ASSERT_TRUE(manager.StopService(name, false));
    EXPECT_EQ(manager.GetServiceState(name), MacServiceManager::SERVICE_STOPPED);
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_EQ(runner.Count(" unload '" + m_root.Path() + "/Library/LaunchDaemons/com.example.agentd.plist'"),
              1u);
}

TEST_F(MacServiceManagerTest, AlreadyInTheWantedStateRunsNoLoadOrUnload)
{
    const std::string plist = WriteJob("/Library/LaunchAgents/com.example.up.plist", "com.example.up");
    ASSERT_EQ(qs_test::ShellRun(Launchctl("load '" + plist + "'")), "");
    RecordingRunner runner;
    qs_test::LogCapture log;
    MacServiceManager manager;

    EXPECT_TRUE(manager.StartService(L"com.example.up", true));
    EXPECT_TRUE(log.Contains(L"StartService: Service - com.example.up already started"));
    EXPECT_TRUE(manager.StopService(L"com.example.never", true));
    EXPECT_TRUE(log.Contains(L"StopService: Service - com.example.never already stopped"));
    EXPECT_EQ(runner.Count("load"), 0u);
    EXPECT_EQ(runner.Commands().size(), 2u);
    EXPECT_EQ(manager.WaitForServiceStateChange(L"com.example.up", MacServiceManager::SERVICE_RUNNING, 20),
              MacServiceManager::SERVICE_RUNNING);
    EXPECT_TRUE(m_clock.Sleeps().empty());
}

TEST_F(MacServiceManagerTest, StartWithoutPropertyListThrows)
{
    MacServiceManager manager;
    qs_test::LogCapture log;
    try {
        manager.StartService(L"com.example.missing", true);
        FAIL() << "no exception";
    } catch (const SHVException& e) {
        EXPECT_STREQ(e.what(), "StartService of com.example.missing failed.");
    }
    EXPECT_EQ(manager.GetLastError(), "StartService of com.example.missing failed.");
    EXPECT_TRUE(
        log.Contains(L"ChangeServiceState: PList Path not found for com.example.missing service. Failed to "
                     L"Start service."));
    // Restart turns the failure into false.
    EXPECT_FALSE(manager.RestartService(L"com.example.missing", true));
    EXPECT_TRUE(log.Contains(L"RestartService: Failed to restart service - com.example.missing. Exception - "
                             L"StartService of com.example.missing failed."));
}

TEST_F(MacServiceManagerTest, StopOfKnownJobWithoutPropertyListWaitsOutThePolls)
{
    // Loaded from a folder outside the search folders.
    const std::string plist = WriteJob("/opt/jobs/orphan.plist", "com.example.orphan");
    ASSERT_EQ(qs_test::ShellRun(Launchctl("load '" + plist + "'")), "");
    MacServiceManager manager;
    qs_test::LogCapture log;

    EXPECT_FALSE(manager.StopService(L"com.example.orphan", true));
    EXPECT_TRUE(log.Contains(L"ChangeServiceState: PList Path not found for com.example.orphan service while "
                             L"stopping it. Assuming service is not running. Returning success."));
    EXPECT_TRUE(log.Contains(L"StopService: Service com.example.orphan not stopped. Current State: 4"));
    const std::vector<std::chrono::milliseconds> sleeps = m_clock.Sleeps();
    EXPECT_EQ(sleeps.size(), 21u);
    for (auto s : sleeps)
        EXPECT_EQ(s, std::chrono::milliseconds(1000));
    EXPECT_TRUE(ProcessAlive(JobPid("com.example.orphan")));
    EXPECT_EQ(manager.GetLastError(), "");
}

TEST_F(MacServiceManagerTest, SameLabelInTwoFoldersStartsOnceAndStopsBoth)
{
    const std::string home =
        WriteJob("/Users/tester/Library/LaunchAgents/com.example.twice.plist", "com.example.twice");
    const std::string daemon =
        WriteJob("/Library/LaunchDaemons/com.example.twice.plist", "com.example.twice");
    m_root.Write("Library/LaunchDaemons/aaa-junk.plist", std::string("\x00\x01 not xml", 10));
    m_root.Write("Library/LaunchDaemons/notes.txt", "<plist/>");
    MacServiceManager manager;
    EXPECT_EQ(manager.GetServicePListPath(L"com.example.twice"), (std::list<std::string>{home, daemon}));

    RecordingRunner runner;
    ASSERT_TRUE(manager.StartService(L"com.example.twice", false));
    EXPECT_EQ(runner.Count(" load '" + home + "'"), 1u);
    EXPECT_EQ(runner.Count(" load "), 1u) << "the first that loads wins";

    runner.Clear();
    EXPECT_TRUE(manager.StopService(L"com.example.twice", false));
    EXPECT_EQ(runner.Count(" unload '" + home + "'"), 1u);
    EXPECT_EQ(runner.Count(" unload '" + daemon + "'"), 1u)
        << "every list is unloaded, the second fails harmlessly";
    EXPECT_EQ(manager.GetServiceState(L"com.example.twice"), MacServiceManager::SERVICE_STOPPED);
}

TEST_F(MacServiceManagerTest, NameMatchesOnlyTheExactLabel)
{
    WriteJob("/Library/LaunchDaemons/com.example.svc.plist", "com.example.svc");
    WriteJob("/Library/LaunchDaemons/com.example.svc.helper.plist", "com.example.svc.helper");
    WriteJob("/Library/LaunchDaemons/comXexampleYsvc.plist", "comXexampleYsvc");
    WriteJob("/Library/LaunchDaemons/other.plist", "org.other; mentions com.example.svc");
    MacServiceManager manager;

    const std::vector<std::pair<std::wstring, size_t>> cases = {
        {L"com.example.svc", 1},
        {L"COM.EXAMPLE.SVC", 0},
        {L"com.example", 0},
        {L"com.*", 0},
        {L"svc", 0},
        {L"org.other; mentions com.example.svc", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager.GetServicePListPath(c.first).size(), c.second)
            << std::string(c.first.begin(), c.first.end());

    ASSERT_TRUE(manager.StartService(L"com.example.svc", false));
    ASSERT_TRUE(manager.StartService(L"com.example.svc.helper", false));
    ASSERT_TRUE(manager.StartService(L"comXexampleYsvc", false));
    const long helperPid = JobPid("com.example.svc.helper");
    ASSERT_TRUE(manager.StopService(L"com.example.svc", false));
    EXPECT_EQ(manager.GetServiceState(L"com.example.svc"), MacServiceManager::SERVICE_STOPPED);
    EXPECT_EQ(manager.GetServiceState(L"com.example.svc.helper"), MacServiceManager::SERVICE_RUNNING);
    EXPECT_EQ(manager.GetServiceState(L"comXexampleYsvc"), MacServiceManager::SERVICE_RUNNING);
    EXPECT_TRUE(ProcessAlive(helperPid)) << "stopping one service leaves the others running";
}

TEST_F(MacServiceManagerTest, RestartStopsThenStartsAgain)
{
    WriteJob("/Library/LaunchAgents/com.example.again.plist", "com.example.again");
    MacServiceManager manager;
    ASSERT_TRUE(manager.StartService(L"com.example.again", false));
    const long before = JobPid("com.example.again");
    RecordingRunner runner;
    EXPECT_TRUE(manager.RestartService(L"com.example.again", true));
    const long after = JobPid("com.example.again");
    EXPECT_TRUE(ProcessAlive(after));
    EXPECT_NE(before, after);
    EXPECT_FALSE(ProcessAlive(before));
    const std::vector<std::string> commands = runner.Commands();
    size_t unloadAt = commands.size();
    size_t loadAt = commands.size();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].find(" unload ") != std::string::npos)
            unloadAt = i;
        else if (commands[i].find(" load ") != std::string::npos)
            loadAt = i;
    }
    EXPECT_LT(unloadAt, loadAt);
    EXPECT_LT(loadAt, commands.size());
}

TEST(MacServiceManager, EmptyNameRunsNothing)
{
    qs_test::FakeCommandRunner runner;
    qs_test::LogCapture log;
    MacServiceManager manager;
    EXPECT_FALSE(manager.StartService(L"", true));
    EXPECT_FALSE(manager.StopService(L"", true));
    EXPECT_FALSE(manager.RestartService(L"", true));
    EXPECT_TRUE(runner.Commands().empty());
    EXPECT_TRUE(log.Contains(L"StartService: Service Name is empty "));
    EXPECT_TRUE(log.Contains(L"StopService: Service Name is empty "));
    EXPECT_TRUE(log.Contains(L"RestartService: Service Name is empty "));
}

TEST(MacServiceManager, StateFollowsTheExitStatusOfList)
{
    qs_test::FakeCommandRunner runner;
    const std::string list = ToolPaths::Command(Tool::LAUNCHCTL) + " list ";
    runner.Answer(list + "'up' >/dev/null 2>&1", "", 0);
    runner.Answer(list + "'down' >/dev/null 2>&1", "", 113);
    runner.FailToStart(list + "'noshell' >/dev/null 2>&1");
    runner.Answer(list + "'it'\\''s' >/dev/null 2>&1", "", 0);
    MacServiceManager manager;
    EXPECT_EQ(manager.GetServiceState(L"up"), 4u);
    EXPECT_EQ(manager.GetServiceState(L"down"), 1u);
    EXPECT_EQ(manager.GetServiceState(L"noshell"), 1u);
    EXPECT_EQ(manager.GetServiceState(L"it's"), 4u) << "the name is one quoted shell word";
}

// Sleeps block until the thread is interrupted.
class BlockingClock : public IClock {
public:
    BlockingClock() { SetClock(this); }
    ~BlockingClock() override { SetClock(nullptr); }
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::now();
    }
    void Sleep(std::chrono::milliseconds) override
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        ++m_sleeping;
        m_changed.notify_all();
        for (;;)
            m_changed.wait(lock); // an interruption point
    }
    void WaitUntilSleeping()
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        while (m_sleeping == 0)
            m_changed.wait(lock);
    }

private:
    boost::mutex m_mutex;
    boost::condition_variable m_changed;
    int m_sleeping = 0;
};

TEST(MacServiceManager, InterruptedWaitReturnsTheLastState)
{
    qs_test::FakeCommandRunner runner;
    runner.Answer(ToolPaths::Command(Tool::LAUNCHCTL) + " list 'busy' >/dev/null 2>&1", "", 0);
    BlockingClock clock;
    MacServiceManager manager;
    unsigned long result = 0;
    boost::thread waiter([&] { result = manager.WaitForServiceStateChange(L"busy", 1, 20); });
    clock.WaitUntilSleeping();
    waiter.interrupt();
    waiter.join();
    EXPECT_EQ(result, 4u);
    EXPECT_EQ(runner.Commands().size(), 1u);
}

} // namespace
