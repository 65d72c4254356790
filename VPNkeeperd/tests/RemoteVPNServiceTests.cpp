// The remote VPN service against a daemon in this process (the real root
// object on a real named connection, its peer check and the client's server
// check opened for the test), against none, and against peers that break.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tavio/common/services/RemoteVPNService.h"
#include "Tavio/common/utils/Service.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "VPNkeeperd/RemoteVPNServiceProvider.h"
#include "VPNkeeperd/ServiceLogHelper.h"
#include "VPNkeeperdTestSupport.h"
#include "testsupport/tavio/TavioFakes.h"

namespace {

using qs_platform::named::Peer;
using qs_platform::named::Value;
using Tavio::CFRef;
using Tavio::RemoteVPNService;
using vpnkeeperd_test::LoggedText;
using vpnkeeperd_test::Text;

const char* const kNotRunning = "== Remote vpn service is not running ==";

// The daemon's root object on the named connection, recording operations.
class InProcessDaemon {
public:
    bool Start()
    {
        return m_server.Register(kRemoteVPNServiceName,
                                 [this](const Peer& peer, const std::string& op, const Value& args) {
                                     {
                                         std::lock_guard<std::mutex> lock(m_lock);
                                         m_operations.push_back(op);
                                     }
                                     return m_provider.Handle(peer, op, args);
                                 });
    }
    void Stop() { m_server.Stop(); }
    std::vector<std::string> Operations()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_operations;
    }

private:
    vpnkeeperd::RemoteVPNServiceProvider m_provider{[](const Peer&, std::string*) { return true; }};
    qs_platform::named::Server m_server;
    std::mutex m_lock;
    std::vector<std::string> m_operations;
};

// A peer on the daemon's name that reads a request and then closes the
// connection, or holds it without an answer.
class BrokenDaemon {
public:
    explicit BrokenDaemon(bool answerNever) : m_hold(answerNever)
    {
        const std::string folder = qs_platform::named::RunFolder();
        EXPECT_EQ(0, system(("mkdir -p '" + folder + "' && chmod 755 '" + folder + "'").c_str()));
        m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = qs_platform::named::SocketPath(kRemoteVPNServiceName);
        EXPECT_LT(path.size(), sizeof addr.sun_path);
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        unlink(path.c_str());
        EXPECT_EQ(0, bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        EXPECT_EQ(0, listen(m_listen, 4));
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                // The opening handshake as a server answers it; the call
                // after it is the one that breaks.
                char buffer[4096];
                const std::string challenge = qs_platform::named::Frame(R"({"challenge":"c"})");
                const std::string welcome = qs_platform::named::Frame(R"({"welcome":true})");
                if (recv(fd, buffer, sizeof buffer, 0) > 0 &&
                    send(fd, challenge.data(), challenge.size(), MSG_NOSIGNAL) > 0 &&
                    recv(fd, buffer, sizeof buffer, 0) > 0 &&
                    send(fd, welcome.data(), welcome.size(), MSG_NOSIGNAL) > 0 &&
                    recv(fd, buffer, sizeof buffer, 0) > 0 && m_hold) {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_held.push_back(fd);
                    continue;
                }
                close(fd);
            }
        });
    }
    ~BrokenDaemon()
    {
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        for (int fd : m_held)
            close(fd);
    }

private:
    bool m_hold;
    int m_listen = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<int> m_held;
};

class NullHandler : public Tavio::KNMessageHandler {
public:
    CFRef<CFTypeRef> MessageHandler(const void*, Tavio::Message&, bool) override
    {
        return CFRef<CFTypeRef>();
    }
};

class RemoteVPNServiceTest : public vpnkeeperd_test::ScratchRootTest {
protected:
    void SetUp() override
    {
        ScratchRootTest::SetUp();
        Tavio::RemoteVPNServiceHelper::setServerCheck([](const Peer&) { return true; });
        service = std::make_shared<RemoteVPNService>(&delegate);
    }
    void TearDown() override
    {
        service.reset();
        Tavio::RemoteVPNServiceHelper::setServerCheck(nullptr);
        qs_settings::Set("NamedConnectionTimeout", "");
        ScratchRootTest::TearDown();
    }

    qs_tavio::RecordingVPNServiceDelegate delegate;
    std::shared_ptr<RemoteVPNService> service;
};

TEST_F(RemoteVPNServiceTest, WithoutTheDaemonEachCallRunsHereAndSaysSo)
{
    Create("gw1");
    EXPECT_EQ(0, service->getVPNStatusForAdaptor(Text("gw1").get()));
    EXPECT_TRUE(LoggedText(log, kNotRunning));
    log.Clear();
    EXPECT_TRUE(service->getVendorDataForAdaptor(Text("gw1").get()));
    EXPECT_TRUE(LoggedText(log, kNotRunning));
    EXPECT_TRUE(service->removeConfigurationForAdaptor(Text("gw1").get()));
    EXPECT_FALSE(Find("gw1"));
}

TEST_F(RemoteVPNServiceTest, AFailedConnectAtStartIsReportedOnceAndTheServiceGoesOn)
{
    EXPECT_TRUE(service->initService(nullptr));
    const std::vector<std::string> calls = delegate.log.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "vpnOperationFailedWitError 1005"));
    Create("gw1");
    EXPECT_EQ(0, service->getVPNStatusForAdaptor(Text("gw1").get()));
}

TEST_F(RemoteVPNServiceTest, ForwardsFifteenOperationsAndStartsHere)
{
    InProcessDaemon daemon;
    ASSERT_TRUE(daemon.Start());
    EXPECT_TRUE(service->initService(nullptr));
    EXPECT_TRUE(delegate.log.Calls().empty());
    EXPECT_TRUE(LoggedText(log, "Successfully connected to vpn service daemon"));
    log.Clear();

    CFRef<CFMutableDictionaryRef> vendor = Tavio::NewDictionary();
    Tavio::SetText(vendor.get(), "maxsessiontime", "45");
    EXPECT_TRUE(service->createConfigurationWithAdaptorName(
        Text("gw1").get(), Text("alice").get(), Text("pw").get(), Text("vpn.example.com").get(),
        Text("password").get(), Text("corp").get(), vendor.get()));
    EXPECT_EQ(0, service->getVPNStatusForAdaptor(Text("gw1").get()));
    EXPECT_EQ(-1, service->getVPNStatusForAdaptor(Text("none").get()));
    EXPECT_FALSE(service->getLocalCertificateForAdaptor(Text("gw1").get()));
    EXPECT_FALSE(service->getECCertificateForAdaptor(Text("gw1").get()));
    EXPECT_EQ("45",
              Tavio::TextValue(service->getVendorDataForAdaptor(Text("gw1").get()).get(), "maxsessiontime")
                  .value_or(""));
    EXPECT_TRUE(service->getConfigurationDataForAdaptor(Text("gw1").get()));
    CFRef<CFMutableArrayRef> none = Tavio::NewArray();
    EXPECT_FALSE(service->createConfigurations(none.get()));
    Tavio::SetText(vendor.get(), "maxsessiontime", "50");
    EXPECT_TRUE(service->setVendorDataForAdaptor(vendor.get(), Text("gw1").get()));
    EXPECT_TRUE(service->setConfigurationDataForAdaptor(
        service->getConfigurationDataForAdaptor(Text("gw1").get()).get(), Text("gw1").get()));
    EXPECT_FALSE(
        service->setXauthUsernameAndPasswordForAdaptor(Text("a").get(), Text("b").get(), Text("gw1").get()));
    const CFRef<CFDataRef> cert = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, (const UInt8*)"c", 1));
    EXPECT_FALSE(service->setXauthCertificateForAdaptor(cert.get(), Text("gw1").get()));
    EXPECT_NE(0, service->startConnectionForAdaptor(Text("gw1").get()));
    EXPECT_FALSE(service->stopConnectionForAdaptor(Text("none").get()));
    EXPECT_TRUE(service->removeConfigurationForAdaptor(Text("gw1").get()));
    EXPECT_TRUE(service->removeAllConfigurations());

    std::vector<std::string> expected;
    for (const auto& spec : Tavio::RemoteVPNOperations())
        if (spec.operation != Tavio::RemoteVPNOperation::StartConnection)
            expected.push_back(spec.name);
    std::vector<std::string> seen = daemon.Operations();
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, seen);
    EXPECT_FALSE(LoggedText(log, kNotRunning));
}

TEST_F(RemoteVPNServiceTest, TheNextCallAfterARestartReconnects)
{
    auto first = std::make_unique<InProcessDaemon>();
    ASSERT_TRUE(first->Start());
    Create("gw1");
    EXPECT_EQ(0, service->getVPNStatusForAdaptor(Text("gw1").get()));
    ASSERT_EQ(1u, first->Operations().size());
    first->Stop();
    InProcessDaemon second;
    ASSERT_TRUE(second.Start());
    log.Clear();
    EXPECT_EQ(0, service->getVPNStatusForAdaptor(Text("gw1").get()));
    EXPECT_EQ(std::vector<std::string>{"getVPNStatusForAdaptor:"}, second.Operations());
    EXPECT_TRUE(LoggedText(log, "Successfully connected to vpn service daemon"));
    EXPECT_FALSE(LoggedText(log, "Exception caught"));
}

TEST_F(RemoteVPNServiceTest, ADaemonThatClosesMidCallGivesFailure)
{
    Create("gw1");
    BrokenDaemon daemon(false);
    CFRef<CFMutableArrayRef> none = Tavio::NewArray();
    EXPECT_FALSE(service->createConfigurations(none.get()));
    EXPECT_TRUE(LoggedText(log, "Exception caught - "));
    EXPECT_EQ(-1, service->getVPNStatusForAdaptor(Text("gw1").get()));
    EXPECT_FALSE(service->getVendorDataForAdaptor(Text("gw1").get()));
}

TEST_F(RemoteVPNServiceTest, ACallThatTimesOutGivesFailure)
{
    qs_settings::Set("NamedConnectionTimeout", "1");
    Create("gw1");
    BrokenDaemon daemon(true);
    EXPECT_FALSE(service->stopConnectionForAdaptor(Text("gw1").get()));
    EXPECT_TRUE(LoggedText(log, "Exception caught - the call timed out"));
}

TEST_F(RemoteVPNServiceTest, TheRegistryMakesTheVariantTheSettingAsksFor)
{
    for (const char* mode : {"true", "false", "auto"}) {
        qs_settings::Set("RemoteVPNService", mode);
        Tavio::RegisterVPNServiceClass();
        Tavio::Service::loadServicesWithDelegate(&delegate);
        const auto found = Tavio::Service::getService("VPNService");
        ASSERT_TRUE(found) << mode;
        // "auto": no daemon is installed under this root.
        EXPECT_EQ(std::string(mode) == "true", dynamic_cast<RemoteVPNService*>(found.get()) != nullptr)
            << mode;
        Tavio::Service::unloadServices();
        // The bus lets go of the service too.
        Tavio::ServiceDelegate::getServiceDelegate().registerMessageHandler("VPNService",
                                                                            std::make_shared<NullHandler>());
    }
    // "auto" with vpnkeeperd installed under the root.
    root.Write(Tavio::VPNServiceDaemonPath().substr(root.Path().size() + 1), "daemon");
    qs_settings::Set("RemoteVPNService", "auto");
    EXPECT_TRUE(Tavio::ShouldUseRemoteVPNService());
    qs_settings::Set("RemoteVPNService", "");
}

} // namespace
