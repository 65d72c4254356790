// The shared library through dlopen, as the root daemon loads it, with real
// peer checks: signed, unsigned and foreign-signed client processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CodeSignature/CodeSignature.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

extern char** environ;

namespace {

using qs_test::CertSpec;
using qs_test::TestIdentity;

const char* const kIdentity = "Test Maker Application";

// A child process with pipes on its standard input and output.
class Child {
public:
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return rc == 0;
    }
    ~Child() { Finish(); }

    // The next line of output ("" when none came within the time).
    std::string ReadLine(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd pfd{m_out, POLLIN, 0};
            if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                return std::string();
            char buffer[512];
            const ssize_t n = ::read(m_out, buffer, sizeof(buffer));
            if (n <= 0)
                return std::string();
            m_buffer.append(buffer, static_cast<size_t>(n));
        }
    }
    // Closes its standard input and waits; the exit status.
    int Finish()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        int status = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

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

bool CanConnect(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

CertSpec CodeSigner(const std::string& name)
{
    CertSpec spec;
    spec.commonName = name;
    spec.organization = "Test Maker";
    spec.keyUsage = "digitalSignature";
    spec.extendedKeyUsage = "codeSigning";
    return spec;
}

class ServiceLibraryTest : public ::testing::Test {
protected:
    ServiceLibraryTest()
        : ca(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA"))),
          stranger(TestIdentity::SelfSigned(CertSpec::Ca("Test Maker CA")))
    {
    }
    void SetUp() override
    {
        anchor = dir.Write("anchor.pem", ca.CertPem());
        port = FreePort();
        env = {"QS_ROOT_FOLDER=" + dir.Path(), "QS_POSTURE_SERVICE_PORT=" + std::to_string(port),
               "QS_CODESIGN_ANCHOR_FILE=" + anchor,
               std::string("QS_CODESIGN_APPLICATION_IDENTITY=") + kIdentity};
    }

    // A copy of the test client, signed by signer (unsigned when null).
    std::string Client(const std::string& name, const TestIdentity* signer)
    {
        const std::string path = dir.Path() + "/" + name;
        std::ifstream in(QS_POSTURE_CLIENT, std::ios::binary);
        std::ofstream(path, std::ios::binary) << in.rdbuf();
        ::chmod(path.c_str(), 0755);
        if (signer) {
            std::vector<X509*> chain;
            for (const auto& issuer : signer->Issuers())
                chain.push_back(issuer.get());
            std::string error;
            EXPECT_TRUE(qs_platform::SignCode(path, signer->Cert(), signer->Key(), chain, &error)) << error;
        }
        return path;
    }

    // Starts the library through the driver and waits until it listens.
    void Serve(Child& service)
    {
        ASSERT_TRUE(service.Start({QS_POSTURE_DRIVER, QS_POSTURE_LIBRARY, "serve"}, env));
        ASSERT_EQ("started 0", service.ReadLine());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!CanConnect(port) && std::chrono::steady_clock::now() < deadline) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 10);
        }
    }

    qs_test::ScratchDir dir;
    TestIdentity ca;
    TestIdentity stranger;
    std::string anchor;
    unsigned short port = 0;
    std::vector<std::string> env;
};

} // namespace

TEST_F(ServiceLibraryTest, ServesSignedAgentsAndClosesEveryOtherPeer)
{
    const TestIdentity maker = TestIdentity::IssuedBy(ca, CodeSigner(kIdentity));
    const TestIdentity foreign = TestIdentity::IssuedBy(stranger, CodeSigner(kIdentity));
    const std::string good = Client("agent", &maker);
    const std::string unsignedClient = Client("unsigned-agent", nullptr);
    const std::string foreignClient = Client("foreign-agent", &foreign);

    Child service;
    ASSERT_NO_FATAL_FAILURE(Serve(service));

    Child agent;
    ASSERT_TRUE(agent.Start({good, std::to_string(port)}, {}));
    const std::string banner = agent.ReadLine();
    EXPECT_TRUE(std::regex_match(banner, std::regex("banner [0-9a-f]{2,}-[0-9a-f]+-[0-9a-f]{48}"))) << banner;

    for (const std::string& refused : {unsignedClient, foreignClient}) {
        Child peer;
        ASSERT_TRUE(peer.Start({refused, std::to_string(port)}, {}));
        EXPECT_EQ("closed", peer.ReadLine()) << refused;
        EXPECT_EQ(0, peer.Finish());
    }

    // A second connection of one process is closed; the process's first one,
    // and the agent before it, are served.
    Child twice;
    ASSERT_TRUE(twice.Start({good, std::to_string(port), "twice"}, {}));
    EXPECT_EQ(0u, twice.ReadLine().find("banner "));
    EXPECT_EQ("second closed", twice.ReadLine());
    EXPECT_EQ(0, twice.Finish());

    // The first agent is still connected and hears of the stop.
    EXPECT_EQ(0, service.Finish());
    EXPECT_EQ("closed", agent.ReadLine());
    EXPECT_EQ(0, agent.Finish());
}

TEST_F(ServiceLibraryTest, StartsAndStopsTwentyTimesWithEveryThreadJoined)
{
    Child service;
    ASSERT_TRUE(service.Start({QS_POSTURE_DRIVER, QS_POSTURE_LIBRARY, "cycle", "20"}, env));
    int stops = 0;
    for (std::string line = service.ReadLine(); !line.empty(); line = service.ReadLine()) {
        EXPECT_EQ(0u, line.find("stop ")) << line;
        ++stops;
    }
    EXPECT_EQ(20, stops);
    EXPECT_EQ(0, service.Finish());
}

// A key file of the data cipher that others could change, or that holds no
// key set, keeps the service from starting; a sound one is used.
TEST_F(ServiceLibraryTest, StartsOnlyWithASoundDataKeyFile)
{
    const std::string keySet = "0123456789abcdeffedcba98765432100011223344556677\n";
    const struct {
        std::string content;
        mode_t mode;
        const char* started;
    } cases[] = {
        {keySet, 0666, "started 1"},
        {"0123456789abcdef", 0600, "started 1"},
        {keySet, 0600, "started 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.mode));
        const std::string key = dir.Write("Library/Application Support/QuillgateSentrel/datakey", c.content);
        ASSERT_EQ(::chmod(key.c_str(), c.mode), 0);
        Child service;
        ASSERT_TRUE(service.Start({QS_POSTURE_DRIVER, QS_POSTURE_LIBRARY, "serve"}, env));
        EXPECT_EQ(c.started, service.ReadLine());
        EXPECT_EQ(c.started == std::string("started 0") ? 0 : 1, service.Finish());
    }
}

TEST_F(ServiceLibraryTest, StopTellsAgentsToReloadWhenTheMarkerExists)
{
    const std::string marker =
        dir.Write("Library/Application Support/QuillgateSentrel/reloadSentrelPlugin", "");
    const TestIdentity maker = TestIdentity::IssuedBy(ca, CodeSigner(kIdentity));
    const std::string good = Client("agent", &maker);
    Child service;
    ASSERT_NO_FATAL_FAILURE(Serve(service));
    Child agent;
    ASSERT_TRUE(agent.Start({good, std::to_string(port)}, {}));
    ASSERT_EQ(0u, agent.ReadLine().find("banner "));
    EXPECT_EQ(0, service.Finish());
    // Told to reload before the service closed its connection.
    EXPECT_EQ("message ReloadSentrelPlugin", agent.ReadLine());
    EXPECT_EQ("closed", agent.ReadLine());
    EXPECT_EQ(0, agent.Finish());
    struct stat info;
    EXPECT_NE(0, ::stat(marker.c_str(), &info)) << "the marker is deleted";
}
