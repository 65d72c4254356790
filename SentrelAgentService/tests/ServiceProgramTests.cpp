// The service program as a child process under a scratch root: what each
// application mode starts, and what SIGTERM does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SentrelAgentService/ServiceStart.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDir.h"

namespace {

using qs_test::ChildProcess;
using VELMAR_COMMON::SystemUtils;

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

const char* const kDebugToStdout = R"(<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="out" class="org.apache.log4j.ConsoleAppender">
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%c %m%n"/></layout>
  </appender>
  <root><priority value="debug"/><appender-ref ref="out"/></root>
</log4j:configuration>
)";

class ServiceProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(dir.Path());
        env = {"QS_ROOT_FOLDER=" + dir.Path(),
               "QS_POSTURE_SERVICE_PORT=" + std::to_string(qs_test::FreeLoopbackPort()),
               "QS_AGENT_SERVICE_PORT=" + std::to_string(qs_test::FreeLoopbackPort()),
               "HOME=" + dir.Path() + "/home"};
    }
    void TearDown() override { SystemUtils::SetRootFolder(m_oldRoot); }
    void WriteAgentConf(const std::string& content)
    {
        dir.Write(SystemUtils::GetAgentConfFileFullPath().substr(dir.Path().size() + 1), content);
    }
    void WriteLogConfig()
    {
        dir.Write(agent_service::LogConfigPath().substr(dir.Path().size() + 1), kDebugToStdout);
    }
    // SIGTERM, then the lines up to the last one expected; the exit status.
    int Terminate(ChildProcess& service, std::vector<std::string>* lines,
                  const std::string& last = "Exiting main")
    {
        ::kill(service.Pid(), SIGTERM);
        service.ReadUntil(last, lines, 60000);
        return service.Wait();
    }

    qs_test::ScratchDir dir;
    std::string m_oldRoot;
    std::vector<std::string> env;
};

TEST_F(ServiceProgram, VPNOnlyModeStartsNoServiceCoreAndStaysUntilSIGTERM)
{
    ChildProcess service;
    std::vector<std::string> lines;
    ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
    ASSERT_TRUE(service.ReadUntil("Not starting service", &lines)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "main: Application Mode value - 1"));
    EXPECT_EQ(::kill(service.Pid(), 0), 0);
    EXPECT_EQ(Terminate(service, &lines), 0);
    EXPECT_FALSE(Contains(lines, "SentrelAgentServiceCore"));
    EXPECT_FALSE(Contains(lines, "CSentrelPlugin"));
}

// An agent.conf that gives no application mode is named once, with what the
// service does instead.
TEST_F(ServiceProgram, AnUnusableAgentConfIsNamedOnce)
{
    const std::string conf = SystemUtils::GetAgentConfFileFullPath();
    const std::string instead =
        ": the application mode is the VPN client only, so the agent service starts no agent";
    const struct {
        const char* text; // null: a folder in its place
        std::string expected;
    } cases[] = {
        {"garbage\n", conf + " is malformed (Line no=1: '=' not found)" + instead},
        {nullptr, conf + " is a folder" + instead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        dir.Replace(conf.substr(dir.Path().size() + 1), c.text);
        ChildProcess service;
        std::vector<std::string> lines;
        ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
        ASSERT_TRUE(service.ReadUntil("Not starting service", &lines)) << ::testing::PrintToString(lines);
        EXPECT_EQ(qs_test::LinesWith(lines, c.expected), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(Terminate(service, &lines), 0);
    }
}

TEST_F(ServiceProgram, ServiceModeRunsTheAgentCoreAndCleansUpOnSIGTERM)
{
    // No logging configuration: info lines go to standard output.
    WriteAgentConf("InstallVPNComponent=false\nRunSentrelAs=Service\n");
    ChildProcess service;
    std::vector<std::string> lines;
    ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
    ASSERT_TRUE(service.ReadUntil("Sentrel Agent Service Core initialized", &lines))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "main: Application Mode value - 2"));
    EXPECT_TRUE(Contains(lines, "Start: Controller Thread created"));
    EXPECT_TRUE(Contains(lines, "SentrelAgentServiceCore Thread created successfully."));
    lines.clear();
    EXPECT_EQ(Terminate(service, &lines), 0);
    EXPECT_TRUE(Contains(lines, "~CSentrelPlugin: Destructor called")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(Contains(lines, "Shutdown did not finish"));
}

// A key file the service may not use keeps it from starting: it ends at once
// with a failure status, and no port is served.
TEST_F(ServiceProgram, AnUnusableKeyFileEndsTheServiceWithAFailure)
{
    WriteAgentConf("InstallVPNComponent=false\nRunSentrelAs=Service\n");
    dir.Write("Library/Application Support/QuillgateSentrel/datakey", "not a key set\n");
    ChildProcess service;
    std::vector<std::string> lines;
    ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
    EXPECT_TRUE(service.ReadUntil("Exiting main", &lines, 60000)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "main: Not starting without a usable key set."));
    EXPECT_FALSE(Contains(lines, "SentrelAgentServiceCore"));
    EXPECT_EQ(service.Wait(), 1);
}

TEST_F(ServiceProgram, UnknownApplicationModeStartsAsServiceModeWithTheConfiguredLogging)
{
    WriteAgentConf("InstallVPNComponent=maybe\n");
    WriteLogConfig();
    ChildProcess service;
    std::vector<std::string> lines;
    ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
    ASSERT_TRUE(service.ReadUntil("Sentrel Agent Service Core initialized", &lines))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, "main: Application Mode value - 0"));
    // A debug line: the configuration file was read.
    EXPECT_TRUE(
        Contains(lines, "SentrelPlugin.SentrelPluginWrapper LoadSentrelPlugin: Sentrel Plugin initialized."));
    EXPECT_EQ(Terminate(service, &lines), 0);
}

TEST_F(ServiceProgram, ShutdownLongerThanTheLimitEndsTheProcessAtOnce)
{
    // The agent core's logout pause alone takes longer than a limit of 0 s.
    WriteAgentConf("InstallVPNComponent=false\nRunSentrelAs=Service\n");
    env.push_back("QS_SERVICE_SHUTDOWN_LIMIT_SECS=0");
    // The process ends with its threads wherever they are: under
    // ThreadSanitizer, those not yet joined are not leaks.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    env.push_back(std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + " report_thread_leaks=0");
    ChildProcess service;
    std::vector<std::string> lines;
    ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
    ASSERT_TRUE(service.ReadUntil("Sentrel Agent Service Core initialized", &lines))
        << ::testing::PrintToString(lines);
    lines.clear();
    EXPECT_EQ(Terminate(service, &lines, "Shutdown did not finish within 0 s. Exiting now."), 0);
    EXPECT_TRUE(Contains(lines, "Shutdown did not finish within 0 s. Exiting now."))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(Contains(lines, "Exiting main"));
}

} // namespace
