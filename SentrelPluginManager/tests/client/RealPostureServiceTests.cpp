// The posture-service component against the real posture-service library,
// run by its driver in a child process as the root daemon runs it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelPluginManager/client/backend/BackendClientComponent.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FakeAgentCore.h"

extern char** environ;

namespace {

unsigned short FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The driver serving the library until its standard input closes.
class Service {
public:
    Service(const std::vector<std::string>& extraEnv)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args{QS_POSTURE_DRIVER, QS_POSTURE_LIBRARY, "serve"};
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Service()
    {
        ::close(m_in);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        ::close(m_out);
    }
    // The first line the driver prints ("started 0" once it serves).
    std::string FirstLine()
    {
        std::string line;
        char c = 0;
        pollfd pfd{m_out, POLLIN, 0};
        while (::poll(&pfd, 1, 20000) > 0 && ::read(m_out, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// The Banner of the real service reaches the agent control with the
// service's name and its client id, which the request client then stamps on
// its requests; the service keeps serving this signed program.
TEST(RealPostureService, BannerIdReachesTheAgentControl)
{
    qs_test::ScratchDir dir;
    const unsigned short port = FreePort();
    Service service({"QS_ROOT_FOLDER=" + dir.Path(), "QS_POSTURE_SERVICE_PORT=" + std::to_string(port)});
    ASSERT_EQ(service.FirstLine(), "started 0");
    // The driver is a test stand-in for the root daemon and carries no
    // signature; the service's own check of this (signed) program is real.
    CBackendClient::SetServerPeerCheck(
        [](const std::string&, unsigned int, const std::string&, unsigned int) { return true; });
    CClientIdStore::Instance().Clear();
    qs_test::FakeAgentControl control;
    {
        CBackendClientComponent component(port, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
        component.SetAgentControl(&control);
        ASSERT_EQ(0, component.Init());
        ASSERT_TRUE(control.calls.WaitForCall("SetClientId", 1, std::chrono::seconds(30)));
        const std::vector<std::string> args = control.calls.LastArgs("SetClientId");
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "Quillgate Agent");
        EXPECT_TRUE(std::regex_match(args[1], std::regex("[0-9a-f]{2,}-[0-9a-f]+-[0-9a-f]{48}"))) << args[1];
        EXPECT_EQ(CClientIdStore::Instance().Get("Quillgate Agent"), args[1]);
        EXPECT_TRUE(component.IsActive());
        component.Close();
    }
    CBackendClient::SetServerPeerCheck(nullptr);
    CClientIdStore::Instance().Clear();
}

} // namespace
