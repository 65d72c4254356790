// The shared library hosted by the root daemon, with real peer checks:
// signed, unsigned and foreign-signed client processes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/CodeSignature/CodeSignature.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"

namespace {

using Child = qs_test::ChildProcess;
using qs_test::CertSpec;
using qs_test::TestIdentity;

const char* const kIdentity = "Test Maker Application";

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
        port = qs_test::FreeLoopbackPort();
        env = {"QS_ROOT_FOLDER=" + dir.Path(), "QS_POSTURE_SERVICE_PORT=" + std::to_string(port),
               "QS_CODESIGN_ANCHOR_FILE=" + anchor,
               std::string("QS_CODESIGN_APPLICATION_IDENTITY=") + kIdentity};
    }

    void SignFile(const std::string& path, const TestIdentity& signer)
    {
        std::vector<X509*> chain;
        for (const auto& issuer : signer.Issuers())
            chain.push_back(issuer.get());
        std::string error;
        EXPECT_TRUE(qs_platform::SignCode(path, signer.Cert(), signer.Key(), chain, &error)) << error;
    }
    std::string Copy(const std::string& source, const std::string& name, mode_t mode)
    {
        const std::string path = dir.Write(name, qs_test::ReadFile(source));
        ::chmod(path.c_str(), mode);
        return path;
    }

    // A copy of the test client, signed by signer (unsigned when null).
    std::string Client(const std::string& name, const TestIdentity* signer)
    {
        const std::string path = Copy(QS_POSTURE_CLIENT, name, 0755);
        if (signer)
            SignFile(path, *signer);
        return path;
    }

    // Starts the root daemon with the library, signed by the maker, at its
    // place in the root folder; true once it has started the library.
    bool StartDaemon(Child& service)
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(dir.Path());
        const std::string library = VELMAR_COMMON::MacAgentSystemInfo::GetQuillgateServiceLibFilePath();
        const std::string conf = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        dir.Write(conf.substr(dir.Path().size() + 1), "InstallVPNComponent=false\n");
        Copy(QS_POSTURE_LIBRARY, library.substr(dir.Path().size() + 1), 0644);
        SignFile(library, TestIdentity::IssuedBy(ca, CodeSigner(kIdentity)));
        if (!service.Start({QS_KEEPERD}, env))
            return false;
        std::vector<std::string> lines;
        EXPECT_TRUE(service.ReadUntil("main: Staring Run loop...", &lines))
            << ::testing::PrintToString(lines);
        for (const std::string& line : lines)
            if (line.find("main: Registering for SIGTERM signal") != std::string::npos)
                return true;
        return false;
    }
    // Starts the daemon and waits until the library listens.
    void Serve(Child& service)
    {
        ASSERT_TRUE(StartDaemon(service));
        if (qs_test::WaitForLoopbackListener(port))
            return;
        // What the daemon said meanwhile shows why.
        std::vector<std::string> lines;
        for (std::string line = service.ReadLine(1000); !line.empty(); line = service.ReadLine(1000))
            lines.push_back(line);
        FAIL() << "nothing listens on port " << port << "; the daemon said "
               << ::testing::PrintToString(lines);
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
        EXPECT_EQ(0, peer.Wait());
    }

    // A second connection of one process is closed; the process's first one,
    // and the agent before it, are served.
    Child twice;
    ASSERT_TRUE(twice.Start({good, std::to_string(port), "twice"}, {}));
    EXPECT_EQ(0u, twice.ReadLine().find("banner "));
    EXPECT_EQ("second closed", twice.ReadLine());
    EXPECT_EQ(0, twice.Wait());

    // The first agent is still connected and hears of the stop.
    EXPECT_EQ(0, service.Signal(SIGTERM));
    EXPECT_EQ("closed", agent.ReadLine());
    EXPECT_EQ(0, agent.Wait());
}

TEST_F(ServiceLibraryTest, StartsAndStopsTwentyTimesWithEveryThreadJoined)
{
    Child service;
    ASSERT_TRUE(service.Start({QS_POSTURE_CYCLE, QS_POSTURE_LIBRARY, "20"}, env));
    int stops = 0;
    // A round waits for the first interface listing, slow on a loaded machine.
    for (std::string line = service.ReadLine(60000); !line.empty(); line = service.ReadLine(60000)) {
        EXPECT_EQ(0u, line.find("stop ")) << line;
        ++stops;
    }
    EXPECT_EQ(20, stops);
    EXPECT_EQ(0, service.Wait());
}

// A key file of the data cipher that others could change, or that holds no
// key set, keeps the service from starting; a sound one is used.
TEST_F(ServiceLibraryTest, StartsOnlyWithASoundDataKeyFile)
{
    const std::string keySet = "0123456789abcdeffedcba98765432100011223344556677\n";
    const struct {
        std::string content;
        mode_t mode;
        bool started;
    } cases[] = {
        {keySet, 0666, false},
        {"0123456789abcdef", 0600, false},
        {keySet, 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.mode));
        const std::string key = dir.Write("Library/Application Support/QuillgateSentrel/datakey", c.content);
        ASSERT_EQ(::chmod(key.c_str(), c.mode), 0);
        Child service;
        EXPECT_EQ(c.started, StartDaemon(service));
        // Not started: no SIGTERM handler, the signal ends the daemon.
        EXPECT_EQ(c.started ? 0 : 128 + SIGTERM, service.Signal(SIGTERM));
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
    EXPECT_EQ(0, service.Signal(SIGTERM));
    // Told to reload before the service closed its connection.
    EXPECT_EQ("message ReloadSentrelPlugin", agent.ReadLine());
    EXPECT_EQ("closed", agent.ReadLine());
    EXPECT_EQ(0, agent.Wait());
    struct stat info;
    EXPECT_NE(0, ::stat(marker.c_str(), &info)) << "the marker is deleted";
}
