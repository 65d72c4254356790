// vpnkeeperd as a child process under a scratch root, its code signed by a
// throw-away maker CA that it and this test pin: its start-up, its refusal of
// an unsigned peer, and a signed client (a signed copy of this program, run
// with the client-side cases below) that drives the remote VPN service
// through it.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Tavio/common/services/RemoteVPNService.h"
#include "VPNkeeperd/ServiceLogHelper.h"
#include "VPNkeeperd/VPNkeeperd.h"
#include "VPNkeeperdTestSupport.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/NamedConnectionRaw.h"
#include "testsupport/SigningFixture.h"
#include "testsupport/tavio/TavioFakes.h"

namespace {

using qs_platform::named::Peer;
using qs_platform::named::Value;
using qs_test::ChildProcess;
using vpnkeeperd_test::Text;

const char* const kClientSide = "QS_VPNKEEPERD_SIGNED_CLIENT";

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class VPNkeeperdTest : public qs_test::SigningFixture {
protected:
    void SetUp() override
    {
        SigningFixture::SetUp();
        qs_settings::Set("RootFolder", root.Path());
        daemonPath = Tavio::VPNServiceDaemonPath();
        Install(QS_VPNKEEPERD, daemonPath);
        // The bundle's logging configuration as the build ships it (every line
        // to standard output).
        const std::string resources = "/Contents/Resources/tavio_service_log.xml";
        const std::string bundle =
            daemonPath.substr(0, daemonPath.size() - std::string("/Contents/MacOS/vpnkeeperd").size());
        const std::string built(QS_VPNKEEPERD);
        root.Write(bundle.substr(root.Path().size() + 1) + resources,
                   qs_test::ReadFile(
                       built.substr(0, built.size() - std::string("/Contents/MacOS/vpnkeeperd").size()) +
                       resources));
        env = {"QS_ROOT_FOLDER=" + root.Path(), "QS_CODESIGN_ANCHOR_FILE=" + anchor,
               std::string("QS_CODESIGN_APPLICATION_IDENTITY=") + kApplication};
    }
    void TearDown() override
    {
        if (daemon.Pid() > 0)
            daemon.Signal(SIGTERM);
        qs_settings::Set("RootFolder", "");
        SigningFixture::TearDown();
    }

    void Install(const std::string& source, const std::string& path, bool sign = true)
    {
        root.Write(path.substr(root.Path().size() + 1), qs_test::ReadFile(source));
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        if (sign)
            Sign(path, application);
    }
    void StartDaemon(ChildProcess& child, std::vector<std::string>* lines)
    {
        ASSERT_TRUE(child.Start({daemonPath}, env));
        ASSERT_TRUE(child.ReadUntil("Registered service successfully", lines))
            << testing::PrintToString(*lines);
    }

    qs_test::ScratchDir root;
    std::string daemonPath;
    std::vector<std::string> env;
    ChildProcess daemon;
};

TEST_F(VPNkeeperdTest, SignedDaemonRegistersAndEnablesThePluginType)
{
    std::vector<std::string> lines;
    StartDaemon(daemon, &lines);
    EXPECT_TRUE(Contains(lines, "Starting service..."));
    // The plug-in type is enabled right after the registration.
    ASSERT_TRUE(daemon.ReadUntil("vpn plugin enabled successfully", &lines)) << testing::PrintToString(lines);
    EXPECT_TRUE(VPNConfigurationIsVPNTypeEnabled(CFSTR(kTavioVPNPluginType)));

    // A second daemon finds the name taken and ends with status 0.
    ChildProcess second;
    ASSERT_TRUE(second.Start({daemonPath}, env));
    std::vector<std::string> secondLines;
    EXPECT_TRUE(second.ReadUntil("Failed to register service", &secondLines))
        << testing::PrintToString(secondLines);
    EXPECT_EQ(0, second.Wait());
}

TEST_F(VPNkeeperdTest, ATamperedCopyExitsWithTheChecksStatus)
{
    {
        std::fstream f(daemonPath, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('\x7f');
    }
    ChildProcess child;
    ASSERT_TRUE(child.Start({daemonPath}, env));
    std::vector<std::string> lines;
    ASSERT_TRUE(child.ReadUntil("Codesign verification failed with status", &lines))
        << testing::PrintToString(lines);
    const std::string& line = lines.back();
    const int status = std::atoi(line.c_str() + line.find("status ") + 7);
    EXPECT_NE(0, status);
    EXPECT_EQ(vpnkeeperd::SelfCheckExitStatus(status) & 0xFF, child.Wait());
}

TEST_F(VPNkeeperdTest, AnUnsignedPeerIsRefusedBeforeAnyOperation)
{
    std::vector<std::string> lines;
    StartDaemon(daemon, &lines);
    qs_platform::named::Client client;
    std::string error;
    ASSERT_TRUE(client.Connect(
        kRemoteVPNServiceName, [](const Peer& p) { return Tavio::RunsSignedApplication(p.pid); }, &error))
        << error;
    EXPECT_THROW(client.Call("removeAllConfigurations", Tavio::EncodeRemoteVPNArguments({})),
                 qs_platform::named::ConnectionError);
    EXPECT_TRUE(daemon.ReadUntil("refused - not signed by the application identity"));
}

// Sends bytes on a new connection to the daemon; what it answers until it
// closes the connection (or 20 s pass).
std::string Exchange(const std::string& bytes)
{
    const int fd = qs_test::OpenNamedRaw(qs_platform::named::SocketPath(kRemoteVPNServiceName));
    std::string reply;
    if (fd >= 0 && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

TEST_F(VPNkeeperdTest, BadInputIsAnsweredOrClosedAndTheDaemonServesOn)
{
    std::vector<std::string> lines;
    StartDaemon(daemon, &lines);
    const struct {
        std::string bytes;
        const char* log;
    } cases[] = {
        {"99999999:", "malformed frame: frame larger than"},
        {"x:", "malformed frame: expected a length"},
        {"5:hello,", "malformed request"},
        {"2:{},", "request without an operation"},
    };
    for (const auto& c : cases) {
        const std::string reply = Exchange(c.bytes);
        EXPECT_NE(std::string::npos, reply.find("exception")) << c.bytes << " -> " << reply;
        EXPECT_TRUE(daemon.ReadUntil(c.log)) << c.bytes;
    }
    // Still there, and still refusing this unsigned peer before any work.
    EXPECT_EQ(0, kill(daemon.Pid(), 0));
    const std::string reply = Exchange(
        qs_platform::named::Frame(R"({"operation":"removeAllConfigurations","arguments":{"args":[]}})"));
    EXPECT_NE(std::string::npos, reply.find("refused")) << reply;
}

TEST_F(VPNkeeperdTest, ASignedClientDrivesTheServiceThroughTheDaemon)
{
    std::vector<std::string> lines;
    StartDaemon(daemon, &lines);
    const std::string client = root.Path() + "/bin/vpn-client";
    Install("/proc/self/exe", client);
    ChildProcess child;
    std::vector<std::string> childEnv = env;
    childEnv.push_back(std::string(kClientSide) + "=1");
    ASSERT_TRUE(child.Start({client, "--gtest_filter=SignedClientSide.*"}, childEnv));
    std::vector<std::string> out;
    for (std::string line = child.ReadLine(60000); !line.empty(); line = child.ReadLine(60000))
        out.push_back(line);
    EXPECT_EQ(0, child.Wait()) << testing::PrintToString(out);
    EXPECT_TRUE(Contains(out, "[       OK ] SignedClientSide.AllOperations")) << testing::PrintToString(out);
    // The password was never logged by the daemon.
    std::vector<std::string> daemonLines;
    daemon.ReadUntil("line that never comes", &daemonLines, 500);
    EXPECT_FALSE(Contains(daemonLines, "client-secret"));
}

// Runs only in the signed copy that the case above starts.
TEST(SignedClientSide, AllOperations)
{
    if (!std::getenv(kClientSide))
        GTEST_SKIP() << "runs in the signed client only";
    qs_settings::ReadInheritedSettings();
    set_log_level(6);
    qs_test::LogCapture log;
    qs_tavio::RecordingVPNServiceDelegate delegate;
    auto service = std::make_shared<Tavio::RemoteVPNService>(&delegate);
    ASSERT_TRUE(service->checkAndConnectToService());
    log.Clear();
    Tavio::CFRef<CFMutableDictionaryRef> vendor = Tavio::NewDictionary();
    Tavio::SetText(vendor.get(), "maxsessiontime", "45");
    EXPECT_TRUE(service->createConfigurationWithAdaptorName(
        Text("gw1").get(), Text("alice").get(), Text("client-secret").get(), Text("vpn.example.com").get(),
        Text("password").get(), Text("corp").get(), vendor.get()));
    EXPECT_EQ(0, service->getVPNStatusForAdaptor(Text("gw1").get()));
    EXPECT_EQ(-1, service->getVPNStatusForAdaptor(Text("none").get()));
    EXPECT_EQ("45",
              Tavio::TextValue(service->getVendorDataForAdaptor(Text("gw1").get()).get(), "maxsessiontime")
                  .value_or(""));
    EXPECT_TRUE(service->enableVPNConfigurations());
    EXPECT_FALSE(service->stopConnectionForAdaptor(Text("none").get()));
    EXPECT_TRUE(service->removeConfigurationForAdaptor(Text("gw1").get()));
    EXPECT_TRUE(service->removeAllConfigurations());
    EXPECT_FALSE(vpnkeeperd_test::LoggedText(log, "== Remote vpn service is not running =="));
    EXPECT_FALSE(vpnkeeperd_test::LoggedText(log, "Exception caught"));
}

} // namespace
