// The service program as a child process under a scratch root, with its
// local server on a free port: the build-signed peer program is admitted,
// an unsigned copy and one signed by another maker are closed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SentrelAgentService/ServiceStart.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/SigningFixture.h"

extern char** environ;

namespace {

using VELMAR_COMMON::SystemUtils;

const char* const kInfoToStdout = R"(<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="out" class="org.apache.log4j.ConsoleAppender">
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%c %m%n"/></layout>
  </appender>
  <root><priority value="info"/><appender-ref ref="out"/></root>
</log4j:configuration>
)";

class ServicePeers : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(dir.Path());
        dir.Write(SystemUtils::GetAgentConfFileFullPath().substr(dir.Path().size() + 1),
                  "InstallVPNComponent=false\nRunSentrelAs=Service\n");
        dir.Write(agent_service::LogConfigPath().substr(dir.Path().size() + 1), kInfoToStdout);
        port = qs_test::FreeLoopbackPort();
        env = {"QS_ROOT_FOLDER=" + dir.Path(),
               "QS_POSTURE_SERVICE_PORT=" + std::to_string(qs_test::FreeLoopbackPort()),
               "QS_AGENT_SERVICE_PORT=" + std::to_string(port), "HOME=" + dir.Path() + "/home"};
    }
    void TearDown() override
    {
        SystemUtils::SetRootFolder(m_oldRoot);
        SigningFixture::TearDown();
    }
    // A copy of the peer program, signed by id (unsigned without one).
    std::string PeerCopy(const std::string& name, const qs_test::TestIdentity* id)
    {
        const std::string copy = dir / name;
        EXPECT_EQ(std::system(("cp '" + qs_test::LoopbackPeerProgram() + "' '" + copy + "'").c_str()), 0);
        if (id)
            Sign(copy, *id);
        return copy;
    }
    // A copy of the peer program signed as the build signs its deliverables.
    std::string DeliverableCopy(const std::string& name)
    {
        const std::string copy = PeerCopy(name, nullptr);
        EXPECT_TRUE(qs_test::SignAsTheBuildsDeliverable(copy));
        return copy;
    }
    // Runs the peer program against the service; its process id.
    pid_t Peer(const std::string& program)
    {
        const std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(portText.c_str()), nullptr};
        // The settings of the service's system (its root folder), as the
        // system's children get them.
        std::vector<std::string> environment = qs_settings::ChildEnvironment();
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        return pid;
    }
    static void EndPeer(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    std::string m_oldRoot;
    std::vector<std::string> env;
    unsigned short port = 0;
};

TEST_F(ServicePeers, OnlyTheMakersProgramIsAdmitted)
{
    qs_test::ChildProcess service;
    std::vector<std::string> lines;
    ASSERT_TRUE(service.Start({QS_AGENT_SERVICE}, env));
    ASSERT_TRUE(service.ReadUntil("Sentrel Agent Service Core initialized", &lines))
        << ::testing::PrintToString(lines);
    ASSERT_TRUE(qs_test::WaitForLoopbackListener(port));

    const struct {
        const char* name;
        std::string program;
        const char* verdict;
    } cases[] = {
        {"signed as the build's deliverables", DeliverableCopy("agent_peer"), " - Pass"},
        {"the build's test program", qs_test::LoopbackPeerProgram(), " - Failed"},
        {"unsigned", PeerCopy("unsigned_peer", nullptr), " - Failed"},
        {"another maker", PeerCopy("stranger_peer", &application), " - Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = Peer(c.program);
        const bool pass = std::string(c.verdict) == " - Pass";
        lines.clear();
        // Admitted: its process is named with the verdict; refused: closed.
        const std::string until = pass ? "ProcessId = " + std::to_string(pid) + " - Pass"
                                       : "handle_input: Closing connection for Client IP = 127.0.0.1";
        EXPECT_TRUE(service.ReadUntil(until, &lines)) << ::testing::PrintToString(lines);
        bool verdict = false;
        for (const std::string& line : lines)
            verdict =
                verdict || (line.find("Validation result for client - 127.0.0.1") != std::string::npos &&
                            line.find(c.verdict) != std::string::npos);
        EXPECT_TRUE(verdict) << ::testing::PrintToString(lines);
        EndPeer(pid);
    }
    ::kill(service.Pid(), SIGTERM);
    service.ReadUntil("Exiting main", &lines, 60000);
    EXPECT_EQ(service.Wait(), 0);
}

} // namespace
