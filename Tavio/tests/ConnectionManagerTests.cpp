/*
 * Drives the network detector through its stages (external reachability, port scan, HTTPS trust
 * check, captive portal check) and checks the network type it stores and announces. A fixture
 * replaces the VPN link, reachability, interface events and user defaults with scripted ones,
 * while sockets and servers on loopback supply real connections. Delegate calls arrive through the
 * main queue, so a test starts a stage and then drains that queue until the expected call is
 * recorded. The types seen here are 0 unknown, 1 trusted, 2 untrusted and 3 captive portal. Later
 * tests hold queues or block callbacks to fix the order of racing stages.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Tavio/common/services/ConnectionManager.h"
#include "Tavio/common/utils/KNCrypto.h"
#include "Tavio/common/utils/Message.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/TlsTestServer.h"
#include "testsupport/gateway/FakeGateway.h"
#include "testsupport/tavio/RecordingLogSink.h"
#include "testsupport/tavio/TavioFakes.h"

namespace {

using Tavio::ConnectionManager;
using Tavio::NetworkType;

// A loopback TCP socket on a port; listening or only bound (refusing).
class LoopbackSocket {
public:
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. A caller that
    // needs the same port on a second address passes that result to another socket.
    LoopbackSocket(const char* address, unsigned long port, bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        struct sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &addr.sin_addr);
        // The result is kept instead of asserted because gtest's fatal assertions cannot be used
        // in a constructor; the test checks bound() itself.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // A socket that is bound but not listening holds the port while the kernel refuses
        // connections to it. That is how the refusing case is made without risking that another
        // process answers.
        if (listening && m_bound) {
            ::listen(m_fd, 8);
        }
    }
    ~LoopbackSocket() { ::close(m_fd); }
    unsigned long port() const { return m_port; }
    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    unsigned long m_port = 0;
    bool m_bound = false;
};

// Reachability as the test scripts it.
class ScriptedReachability : public Tavio::HostReachability {
public:
    // Atomic because a test changes the value while detection may read it on a queue thread.
    std::atomic<uint32_t> flags{Tavio::kReachabilityFlagsReachable};
    std::atomic<bool> readable{true};
    bool currentFlags(const std::string&, uint32_t& out) override
    {
        out = flags;
        return readable;
    }
};

// Interface changes as the test sends them.
class FakeChangeSource : public qs_platform::IInterfaceChangeSource {
public:
    // The slot is shared with the fixture, so a test can still fire the callback after ownership
    // of this source has passed to the code that asked for it.
    explicit FakeChangeSource(std::shared_ptr<Callback> slot) : m_slot(std::move(slot)) {}
    bool Start(Callback callback) override
    {
        *m_slot = std::move(callback);
        return true;
    }
    // An empty slot is how a test sees that watching has stopped.
    void Stop() override { *m_slot = nullptr; }

private:
    std::shared_ptr<Callback> m_slot;
};

// Base for the detector tests. Each test gets a fresh manager, while the trust anchors, the
// manager link, the source factory and the logged lines are process-wide, so SetUp and TearDown
// must put them in place and take them away.
class ConnectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_tavio::ClearLoggedLines();
        // Without this anchor the certificate of a FakeGateway would not verify, and the trusted
        // cases could not reach type 1.
        qs_platform::TrustStoreAddAnchor(qs_test::FakeGateway::Root().Cert());
        Tavio::Service::setManagerLink(&link);
        // A connected VPN holds back the trust stages, so tests start disconnected and change this
        // when they need the other state.
        link.state.status = Tavio::VPNStatusDisconnected;
        delegate.startCaptiveDetection = false;
        // Set before the manager is built, so whenever it asks for a source it gets the fake one.
        qs_platform::SetInterfaceChangeSourceFactory(
            [this] { return std::make_unique<FakeChangeSource>(interfaceChanged); });
        manager = std::make_unique<ConnectionManager>(&delegate);
        manager->setHostReachability(reachability);
        // The map is read at each call through the fixture, so a test may change defaults after
        // SetUp and have the next read see them.
        manager->setDefaultsReader([this](const std::string& key) -> std::optional<std::string> {
            auto it = defaults.find(key);
            if (it == defaults.end())
                return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override
    {
        // The order matters: the manager goes first, then the tasks already due on the main queue
        // run while the delegate and the link still exist, and only then are the process-wide
        // hooks removed.
        manager.reset();
        QSMainLoopRunDue();
        qs_platform::SetInterfaceChangeSourceFactory(nullptr);
        Tavio::Service::setManagerLink(nullptr);
        qs_platform::TrustStoreClearAddedAnchors();
    }

    // Packs both addresses into a start message and hands it to the manager directly. What follows
    // runs on queues, so the caller has to drain before it checks results.
    void useController(const std::string& external, const std::string& internal)
    {
        Tavio::Message start = Tavio::Message::messageWithType("NTStartDetection");
        Tavio::Controller controller(external, internal, "Corp");
        start.setItem(controller.toDictionary().get(), CFSTR("ControllerParameter"));
        manager->handleStartDetection(start);
    }

    // Runs main-queue tasks until the delegate has recorded the call.
    bool drainUntil(const std::string& call)
    {
        // A generous limit that is reached only on failure; a steady clock keeps it independent of
        // changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QSMainLoopRunDue();
            // The match is by prefix: "didChangeReachability" accepts any type,
            // "didChangeReachability 3" a given one. A call recorded earlier also counts, so a
            // test that waits for a repeat must move the mark first.
            for (const std::string& c : calls())
                if (c.rfind(call, 0) == 0)
                    return true;
            std::this_thread::yield();
        }
        return false;
    }

    // The delegate's calls since the mark.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> all = delegate.log.Calls();
        // The clamp keeps the start iterator within the copy even if the log is shorter than the
        // mark.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())),
                                        all.end());
    }

    // The types announced so far.
    std::vector<int> announced() const
    {
        std::vector<int> types;
        // The prefix with its space is 22 characters long, so substr(22) starts at the number:
        // "didChangeReachability 3" gives 3.
        for (const std::string& c : calls())
            if (c.rfind("didChangeReachability ", 0) == 0)
                types.push_back(std::stoi(c.substr(22)));
        return types;
    }

    // Shared with each FakeChangeSource the factory makes; it is empty until a source is started
    // and again after it is stopped.
    std::shared_ptr<qs_platform::IInterfaceChangeSource::Callback> interfaceChanged =
        std::make_shared<qs_platform::IInterfaceChangeSource::Callback>();
    std::shared_ptr<ScriptedReachability> reachability = std::make_shared<ScriptedReachability>();
    qs_tavio::FakeServiceManager link;
    qs_tavio::RecordingNetworkServiceDelegate delegate;
    std::map<std::string, std::string> defaults;
    std::unique_ptr<ConnectionManager> manager;
    // Index into the delegate's log where the current step begins. Moving it to the log's size
    // hides earlier calls without erasing them.
    size_t mark = 0;
};

TEST_F(ConnectionManagerTest, PortDecisionTable)
{
    // The kernel picks this port once, and the internal sockets and the probe then use the same
    // number on their own addresses.
    LoopbackSocket external("127.0.0.1", 0, true);
    struct Case {
        const char* name;
        bool internalTimesOut;
        bool externalTimesOut;
        bool internalRefuses;
        int type; // after the trust detection (and the HTTPS check when it runs)
        const char* line;
    } cases[] = {
        {"both open, HTTPS refused", false, false, false, 2,
         "Both ports are open. Performing https resource checking"},
        {"refused counts as open", false, false, true, 2,
         "Both ports are open. Performing https resource checking"},
        {"both time out", true, true, false, 0, "Both ports are closed. Going for captive portal detection"},
        {"internal times out", true, false, false, 2,
         "Internal port is not open. Detected untrusted network"},
        {"external times out", false, true, false, 2, "This should never happen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_tavio::ClearLoggedLines();
        // Without a new mark, the finish call of the previous row would end the wait at once.
        mark = delegate.log.Calls().size();
        // The internal address listens on the same port unless it refuses.
        LoopbackSocket internal("127.0.0.2", external.port(), !c.internalRefuses);
        ASSERT_TRUE(internal.bound());
        // Both addresses are probed on this one port, so the two sockets differ only in address
        // and in whether they listen.
        manager->setProbePort(external.port());
        manager->setProbePollFunction([&](const std::string& server, struct pollfd* fds, nfds_t n, int ms) {
            const bool timesOut = server == "127.0.0.2" ? c.internalTimesOut : c.externalTimesOut;
            return timesOut ? 0 : ::poll(fds, n, ms);
        });
        useController("127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
        EXPECT_TRUE(qs_tavio::Logged(c.line));
        ASSERT_FALSE(announced().empty());
        EXPECT_EQ(announced().back(), c.type);
        // The stored type must agree with the last one announced.
        EXPECT_EQ(manager->reachabilityDetails().networkType, c.type);
        // 111 is ECONNREFUSED on Linux. A refusal proves that the host answered, so the scan logs
        // the error and still treats the port as open.
        if (c.internalRefuses) {
            EXPECT_TRUE(
                qs_tavio::Logged("Error while performing internal address port scanning. Error - 111"));
        }
    }
}

TEST_F(ConnectionManagerTest, HttpsTrustCheck)
{
    // Skips the port scan, so the outcome of each row depends on the HTTPS answer alone.
    defaults["DisablePortChecking"] = "YES";
    struct Case {
        const char* name;
        std::string headerAddress; // "=" the internal address
        int status;
        qs_test::GatewayCertificate certificate;
        int type;
    } cases[] = {
        {"matching header", "=", 0, qs_test::GatewayCertificate::Trusted, 1},
        {"other address", "10.9.9.9", 0, qs_test::GatewayCertificate::Trusted, 2},
        {"no header", "", 0, qs_test::GatewayCertificate::Trusted, 2},
        {"404", "=", 404, qs_test::GatewayCertificate::Trusted, 2},
        {"refused certificate", "=", 0, qs_test::GatewayCertificate::SelfSignedOtherName, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qs_tavio::ClearLoggedLines();
        mark = delegate.log.Calls().size();
        qs_test::GatewayScenario s;
        // Zero means the row leaves the route's status as the scenario has it.
        if (c.status)
            s.routes[qs_test::kGatewayProbeRoute].status = c.status;
        s.probeNamesGateway = c.headerAddress == "=";
        s.internalAddress = c.headerAddress == "=" ? "" : c.headerAddress;
        qs_test::FakeGateway gateway(s, c.certificate);
        // The gateway serves as the internal address, so the trust request goes to it and its
        // header is compared with that same address.
        useController("127.0.0.1", gateway.Address());
        ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
        EXPECT_TRUE(qs_tavio::Logged("Port scanning is disabled."));
        ASSERT_FALSE(announced().empty());
        EXPECT_EQ(announced().back(), c.type);
    }
}

// A plain HTTP probe target on loopback.
std::unique_ptr<qs_test::TlsTestServer> ProbeServer(std::function<qs_test::HttpReply()> reply)
{
    qs_test::ServerOptions options;
    options.tls = false;
    // The reply function is copied into the handler, so it stays valid for as long as the server
    // runs, even though the parameter ends with this call.
    return std::make_unique<qs_test::TlsTestServer>(options,
                                                    [reply](const qs_test::HttpRequest&) { return reply(); });
}

TEST_F(ConnectionManagerTest, CaptivePortalCheck)
{
    // SetUp leaves this off so that portal checks do not interfere with the other tests; here they
    // are the subject.
    delegate.startCaptiveDetection = true;
    // Only 64 bytes of the reply are searched. The last row puts 100 filler bytes before
    // "Success", so the match lies out of reach and the network counts as captive.
    qs_settings::Set("CaptivePortalReplyCap", "64");
    struct Case {
        const char* name;
        std::string body;
        std::string matchString; // "" : the default
        bool captive;
    } cases[] = {
        {"no Success", "<html>Hotspot login</html>", "", true},
        {"Success", "<HTML><BODY>Success</BODY></HTML>", "", false},
        {"configured match present", "all fine here", "fine", false},
        {"configured match absent", "Success", "fine", true},
        {"invalid UTF-8 around the match", std::string("\xff\xfe Success \xc3"), "", false},
        {"match past the read cap", std::string(100, 'x') + "Success", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark = delegate.log.Calls().size();
        // A configured string replaces the default instead of adding to it: with "fine"
        // configured, a body of "Success" is still reported as a portal.
        defaults["CaptivePortalMatchString"] = c.matchString;
        const std::string body = c.body;
        auto server = ProbeServer([body] { return qs_test::HttpReply::Ok(body); });
        const std::string url = server->BaseUrl() + "/hotspot-detect.html";
        manager->setCaptivePortalAddressSource([url] { return url; });
        manager->startCaptivePortalDetection();
        QSMainLoopRunDue();
        // The address includes the port of this row's server, which ties the call to this row.
        ASSERT_TRUE(drainUntil("willStartCaptivePortalDetectionWithAddress " + url));
        if (c.captive) {
            ASSERT_TRUE(drainUntil("detectedCaptivePortal " + url));
            // Exactly one announcement is expected for a portal. The other branch expects none,
            // since finding no portal changes no type.
            EXPECT_EQ(announced(), std::vector<int>{3});
            EXPECT_EQ(manager->reachabilityDetails().networkType, Tavio::NetworkTypeCaptivePortal);
        } else {
            EXPECT_TRUE(qs_tavio::Logged("Captive portal not detected. No action will be taken"));
            EXPECT_TRUE(announced().empty());
        }
    }
    // Settings outlive the fixture, so the 64-byte cap must not reach later tests.
    qs_settings::Set("CaptivePortalReplyCap", "");
}

TEST_F(ConnectionManagerTest, CaptiveCheckIsSingleFlight)
{
    delegate.startCaptiveDetection = true;
    // An empty address ends the check and releases its lock.
    manager->setCaptivePortalAddressSource([] { return std::string(); });
    manager->startCaptivePortalDetection();
    EXPECT_TRUE(
        qs_tavio::Logged("Failed to start captive portal detection. Empty captive portal detection address"));

    std::mutex gate;
    // Locked before the server exists, so the first request is sure to block in the handler and
    // keep its check in flight.
    std::unique_lock<std::mutex> held(gate);
    auto server = ProbeServer([&gate] {
        std::lock_guard<std::mutex> wait(gate); // answers once the test lets it
        return qs_test::HttpReply::Ok("Success");
    });
    const std::string url = server->BaseUrl() + "/probe";
    manager->setCaptivePortalAddressSource([url] { return url; });
    // The check runs on the calling thread until its answer arrives, so it needs a thread of its
    // own while this one makes the second request.
    std::thread first([this] { manager->startCaptivePortalDetection(); });
    // The connection shows that the first check is past its lock; without this wait the second
    // call could win the race and become the one that blocks.
    ASSERT_TRUE(server->WaitForConnections(1));
    // This must return without waiting: the gate is still held here, so a call that queued behind
    // the first would never come back.
    manager->startCaptivePortalDetection();
    EXPECT_TRUE(qs_tavio::Logged("Captive portal detection is in progress. Ingoring this request"));
    // The gate has to open before the join, because the first thread ends only after the server
    // has answered.
    held.unlock();
    first.join();
    EXPECT_TRUE(qs_tavio::Logged("Captive portal not detected. No action will be taken"));
}

TEST_F(ConnectionManagerTest, VpnStatusGatesTheStages)
{
    // Set before detection starts, so the first stage already sees a connected VPN and goes no
    // further than type 0, although the external address is reachable.
    link.state.status = Tavio::VPNStatusConnected;
    useController("127.0.0.1", "10.0.0.1");
    ASSERT_TRUE(drainUntil("didChangeReachability"));
    EXPECT_EQ(announced(), std::vector<int>{0});
    EXPECT_EQ(manager->reachabilityDetails().controller->internal_ip(), "10.0.0.1");
    // Types 1 and 2 are stored but not announced while connected.
    manager->setNetworkTypeAndBroadCastMessage(Tavio::NetworkTypeUntrusted);
    // The announcements become 0 and 3. Type 2 from the call before is missing because a connected
    // VPN holds it back, while a captive portal is announced regardless.
    manager->setNetworkTypeAndBroadCastMessage(Tavio::NetworkTypeCaptivePortal);
    ASSERT_TRUE(drainUntil("didChangeReachability 3"));
    EXPECT_EQ(announced(), (std::vector<int>{0, 3}));
    // With the VPN connected, trust detection makes no decision, so the stored type stays 3.
    manager->performInternalIPReachability();
    EXPECT_FALSE(qs_tavio::Logged("Already performing trust detection"));
    EXPECT_EQ(manager->reachabilityDetails().networkType, Tavio::NetworkTypeCaptivePortal);
}

TEST_F(ConnectionManagerTest, ShortInternalAddressGivesUnknown)
{
    defaults["DisablePortChecking"] = "YES";
    // A single character is too short to count as an internal address. Detection still finishes,
    // but with type 0 and not with untrusted.
    useController("127.0.0.1", "x");
    ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
    EXPECT_TRUE(qs_tavio::Logged("Internal IP Address Not Set."));
    EXPECT_EQ(announced().back(), 0);
}

TEST_F(ConnectionManagerTest, AConnectedVpnCancelsTheTrustRequest)
{
    defaults["DisablePortChecking"] = "YES";
    qs_test::GatewayScenario s;
    s.probeNamesGateway = true;
    // The request stays open, which leaves time to cancel it in mid-flight.
    s.routes[qs_test::kGatewayProbeRoute].neverAnswer = true;
    qs_test::FakeGateway gateway(s);
    useController("127.0.0.1", gateway.Address());
    // The status change must come after the gateway has the request; sent earlier, it would test a
    // probe that had not yet started.
    ASSERT_TRUE(gateway.WaitForRequests(1));
    EXPECT_TRUE(manager->isNetworksDetectionInProgress());
    Tavio::Message change = Tavio::Message::messageWithType("VPNConnectionChange");
    int connected = Tavio::VPNStatusConnected;
    // CFNumberCreate returns an owned reference, and Adopt takes it over without another retain.
    Tavio::CFRef<CFNumberRef> number =
        Tavio::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &connected));
    change.setItem(number.get(), CFSTR("VPNConnectStatus"));
    manager->sendMsg(change);
    // A cancelled check still reports that it finished, so whoever waits for the end of detection
    // is not left hanging.
    ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
    EXPECT_TRUE(qs_tavio::Logged("HTTPS resource check operation is cancelled. No action taken"));
    EXPECT_TRUE(manager->isNetworksDetectionInProgress()); // unchanged
}

// A trust probe that was asked for but had not started when a captive portal
// was detected is dropped: it must not turn the captive portal into a
// trusted network.
TEST_F(ConnectionManagerTest, ACaptivePortalDropsAQueuedTrustProbe)
{
    defaults["DisablePortChecking"] = "YES";
    qs_test::GatewayScenario s;
    s.probeNamesGateway = true; // the probe would say trusted
    qs_test::FakeGateway gateway(s);
    // With the global queues held, their tasks run only when the test asks, which allows it to
    // stop between the probe's dispatch and its start.
    QSGlobalQueuesHold(true);
    useController("127.0.0.1", gateway.Address());
    // The detection's stages up to the probe's dispatch, one task at a time.
    for (int i = 0; i < 20 && !qs_tavio::Logged("Goining for network check."); ++i)
        QSGlobalQueuesRunDue();
    // These two checks pin the window: the probe has been asked for, but its task has not begun.
    ASSERT_TRUE(qs_tavio::Logged("Goining for network check."));
    ASSERT_FALSE(qs_tavio::Logged("Performing HTTPS network detection operation"));

    delegate.startCaptiveDetection = true;
    auto server = ProbeServer([] { return qs_test::HttpReply::Ok("<html>Hotspot login</html>"); });
    const std::string url = server->BaseUrl() + "/hotspot-detect.html";
    manager->setCaptivePortalAddressSource([url] { return url; });
    // Runs on this thread, so it completes although the global queues are held, and type 3 is
    // stored before the probe's task gets its turn.
    manager->startCaptivePortalDetection();
    ASSERT_EQ(manager->reachabilityDetails().networkType, Tavio::NetworkTypeCaptivePortal);

    // The task finds itself cancelled when it starts, so it ends before any request is sent.
    QSGlobalQueuesRunDue(); // the probe's task
    QSGlobalQueuesHold(false);
    ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
    EXPECT_TRUE(qs_tavio::Logged("HTTPS resource check operation is cancelled. No action taken"));
    EXPECT_EQ(manager->reachabilityDetails().networkType, Tavio::NetworkTypeCaptivePortal);
    // An empty journal proves that the gateway was not contacted; the type alone could also be
    // right if the answer had come and been discarded.
    EXPECT_TRUE(gateway.Journal().empty());
}

// A captive portal found while a port scan decides (its generation already
// checked, its trust probe not yet asked for) ends that probe too: the
// gateway's answer must not turn the captive portal into a trusted network.
TEST_F(ConnectionManagerTest, ACaptivePortalFoundAsTheScanDecidesDropsItsTrustProbe)
{
    qs_test::GatewayScenario s;
    s.probeNamesGateway = true; // the probe would say trusted
    qs_test::FakeGateway gateway(s);
    auto server = ProbeServer([] { return qs_test::HttpReply::Ok("<html>Hotspot login</html>"); });
    const std::string url = server->BaseUrl() + "/hotspot-detect.html";
    manager->setCaptivePortalAddressSource([url] { return url; });
    reachability->flags = 0; // stage 1 starts no detection of its own
    useController("127.0.0.1", gateway.Address());
    // The first stage must be over before the hook is set, so that the scan below is the one that
    // triggers it.
    ASSERT_TRUE(drainUntil("didChangeReachability 0"));

    // Both scans fail at once (refused, or an address with a port), which
    // counts as open. The portal is found on the scanning thread, right after
    // the scan's decision is logged.
    const std::thread::id scanning = std::this_thread::get_id();
    // Makes the hook act once, even if the same line is logged again.
    std::atomic<bool> found{false};
    QSGlobalQueuesHold(true);
    // Runs on every exit, including a failed assertion. It is declared after the objects the hook
    // captures, so it is destroyed before them and removes the hook while they are still alive.
    struct Release {
        ~Release()
        {
            qs_tavio::SetLogHook(nullptr);
            QSGlobalQueuesHold(false);
        }
    } release; // before what the hook uses goes
    qs_tavio::SetLogHook([&](const std::string& line) {
        // The tests run left to right, so found is set only by the right line on the scanning
        // thread. The portal check logs lines of its own and thereby re-enters the hook, but those
        // do not match and return here.
        if (std::this_thread::get_id() != scanning ||
            line.find("Both ports are open. Performing https resource checking") == std::string::npos ||
            found.exchange(true))
            return;
        delegate.startCaptiveDetection = true;
        manager->startCaptivePortalDetection();
        // The detection's own portal check, still held, then does nothing.
        delegate.startCaptiveDetection = false;
    });
    // The scan runs on this thread, so the hook has already fired and type 3 is stored when the
    // call returns.
    manager->performInternalIPReachability();
    ASSERT_TRUE(found.load());
    ASSERT_EQ(manager->reachabilityDetails().networkType, Tavio::NetworkTypeCaptivePortal);

    // From here on, only calls made by the released tasks count.
    mark = delegate.log.Calls().size();
    QSGlobalQueuesHold(false);
    ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
    EXPECT_TRUE(qs_tavio::Logged("HTTPS resource check operation is cancelled. No action taken"));
    EXPECT_EQ(manager->reachabilityDetails().networkType, Tavio::NetworkTypeCaptivePortal);
    EXPECT_TRUE(gateway.Journal().empty());
}

TEST(DetectionSettings, RangeChecked)
{
    std::map<std::string, std::string> values = {
        {"PortCheckingTimeout", "0"}, {"InternalHTTPCheckTimeout", "2.5"}, {"DisablePortChecking", "1"}};
    // Captures the map by reference, so assigning new values below changes what the same reader
    // returns.
    auto read = [&values](const std::string& key) -> std::optional<std::string> {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    Tavio::DetectionSettings s = Tavio::ReadDetectionSettings(read);
    // 0 is out of range and falls back to 3, while 2.5 is kept as a fraction, and "1" switches the
    // flag on just as "YES" does elsewhere.
    EXPECT_EQ(s.portCheckingTimeout, 3);
    EXPECT_DOUBLE_EQ(s.internalHTTPCheckTimeout, 2.5);
    EXPECT_TRUE(s.disablePortChecking);
    EXPECT_EQ(s.captivePortalMatchString, "Success");
    EXPECT_TRUE(qs_tavio::Logged("Invalid PortCheckingTimeout - 0"));
    values = {
        {"PortCheckingTimeout", "60"}, {"InternalHTTPCheckTimeout", "61"}, {"CaptivePortalMatchString", ""}};
    s = Tavio::ReadDetectionSettings(read);
    // 60 is still accepted for the port timeout, whereas 61 is too large for the HTTP timeout and
    // gives its default of 10. The flag is absent this time and reads as false.
    EXPECT_EQ(s.portCheckingTimeout, 60);
    EXPECT_DOUBLE_EQ(s.internalHTTPCheckTimeout, 10);
    EXPECT_FALSE(s.disablePortChecking);
    EXPECT_EQ(s.captivePortalMatchString, "Success");
}

TEST(DetectionSettings, TrustHeaderForms)
{
    // Built with the matching cipher function, so the test holds no fixed text and checks the
    // round trip.
    const std::string good = Tavio::encryptedString("10.1.0.1").value_or("");
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(Tavio::DecipherTrustHeader(good).value_or(""), "10.1.0.1");
    // The bad forms are a valid header short of its first character, one of 130 characters, one of
    // the right length made of a letter that is no hex digit, and a pair with one such letter.
    const std::string bad[] = {good.substr(1), std::string(130, 'a'), std::string(good.size(), 'z'), "0g"};
    for (const std::string& header : bad)
        EXPECT_FALSE(Tavio::DecipherTrustHeader(header)) << header;
    EXPECT_TRUE(qs_tavio::Logged("Invalid X-TAVIO header"));
}

TEST_F(ConnectionManagerTest, VpnDisconnectRestartsOnlyAnUnknownNetwork)
{
    defaults["DisablePortChecking"] = "YES";
    reachability->flags = 0; // the external address is not reachable: type 0
    useController("127.0.0.1", "x");
    ASSERT_TRUE(drainUntil("didChangeReachability 0"));
    // Sends the same kind of message that a real status change would bring, with the status as an
    // int number.
    auto disconnected = [this] {
        Tavio::Message change = Tavio::Message::messageWithType("VPNConnectionChange");
        int status = Tavio::VPNStatusDisconnected;
        Tavio::CFRef<CFNumberRef> number =
            Tavio::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &status));
        change.setItem(number.get(), CFSTR("VPNConnectStatus"));
        manager->sendMsg(change);
    };
    // Hides the first "didChangeReachability 0", so the wait below can be met only by the
    // restarted test.
    mark = delegate.log.Calls().size();
    disconnected();
    // The restarted test ends in the unreachable external address again.
    ASSERT_TRUE(drainUntil("didFinishNetworkReachabilityTestForController"));
    ASSERT_TRUE(drainUntil("didChangeReachability 0"));

    // Any known type will do; 2 stands for a network already judged, which a disconnect must leave
    // alone.
    manager->setNetworkTypeAndBroadCastMessage(Tavio::NetworkTypeUntrusted);
    ASSERT_TRUE(drainUntil("didChangeReachability 2"));
    mark = delegate.log.Calls().size();
    qs_tavio::ClearLoggedLines();
    disconnected();
    EXPECT_FALSE(qs_tavio::Logged("Installing reachability callback"));
}

TEST_F(ConnectionManagerTest, InterfaceChangesRecheckReachability)
{
    defaults["DisablePortChecking"] = "YES";
    useController("127.0.0.1", "x");
    ASSERT_TRUE(drainUntil("didFinishTrustDetectionForController"));
    // A filled slot shows that detection has started a source; calling an empty one would throw.
    ASSERT_TRUE(*interfaceChanged);
    mark = delegate.log.Calls().size();
    // The flags add up to 6 in the log line. The host is reachable only once a connection is made,
    // which counts as not reachable and gives type 0.
    reachability->flags = Tavio::kReachabilityFlagsReachable | Tavio::kReachabilityFlagsConnectionRequired;
    (*interfaceChanged)({"State:/Network/Interface/eth0/IPv4"});
    ASSERT_TRUE(drainUntil("didChangeReachability 0"));
    EXPECT_TRUE(qs_tavio::Logged("External Gateway Not Reachable(flags - 6)"));
    EXPECT_FALSE(manager->reachabilityDetails().externalNetworkReachable);

    Tavio::Message stop = Tavio::Message::messageWithType("NTStopDetection");
    manager->sendMsg(stop);
    // Checked without draining: the source is stopped before sendMsg returns, and only the
    // delegate's call comes later.
    EXPECT_FALSE(*interfaceChanged);
    ASSERT_TRUE(drainUntil("didStopNetworkReachabilityForController"));
}

TEST_F(ConnectionManagerTest, TrustDetectionIsSingleFlight)
{
    reachability->flags = 0; // stage 1 starts no detection of its own
    useController("127.0.0.1", "127.0.0.1");
    ASSERT_TRUE(drainUntil("didChangeReachability 0"));
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false;
    bool release = false;
    // Holds the first detection inside its port scan. The variables are guarded by m, and waiting
    // tells the test that the scan has arrived.
    manager->setProbePollFunction([&](const std::string&, struct pollfd*, nfds_t, int) {
        std::unique_lock<std::mutex> lock(m);
        waiting = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return 0; // time-out
    });
    std::thread first([this] { manager->performInternalIPReachability(); });
    {
        std::unique_lock<std::mutex> lock(m);
        // Only once the first thread is inside poll is it certain to hold the detection lock.
        cv.wait(lock, [&] { return waiting; });
    }
    // Must be turned away at once; if it entered the scan, it would wait for a release that only
    // this thread can give.
    manager->performInternalIPReachability();
    EXPECT_TRUE(qs_tavio::Logged("Already performing trust detection. Ignoring this request."));
    {
        // Changed under the mutex, so the waiting thread cannot miss it between testing the
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    first.join();
    // The lock was released: the next detection runs to its decision.
    qs_tavio::ClearLoggedLines();
    // release is still true, so the poll function returns 0 without blocking, and both ports count
    // as closed.
    manager->performInternalIPReachability();
    EXPECT_TRUE(qs_tavio::Logged("Both ports are closed. Going for captive portal detection"));
    EXPECT_FALSE(qs_tavio::Logged("Already performing trust detection"));
}

TEST(DetectionFlags, Reachable)
{
    using namespace Tavio;
    // A required connection makes the host unreachable unless it can come up by itself. On demand
    // is enough for that in the fourth row; in the last, the need for intervention outweighs on
    // traffic.
    const std::pair<uint32_t, bool> cases[] = {
        {0, false},
        {kReachabilityFlagsReachable, true},
        {kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired, false},
        {kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired |
             kReachabilityFlagsConnectionOnDemand,
         true},
        {kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired |
             kReachabilityFlagsConnectionOnTraffic | kReachabilityFlagsInterventionRequired,
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlagsMeanReachable(c.first), c.second) << c.first;
    // 99 is no expected result, so the comparison with the reachable flag proves that the call
    // wrote to it.
    uint32_t flags = 99;
    EXPECT_TRUE(LinuxHostReachability()->currentFlags("127.0.0.1", flags));
    EXPECT_EQ(flags, kReachabilityFlagsReachable);
    // An empty host cannot be read at all, which is reported by the return value and not through
    // the flags.
    EXPECT_FALSE(LinuxHostReachability()->currentFlags("", flags));
}

TEST(DetectionFlags, TheLoaderCreatesTheDetector)
{
    // The class must be registered before services are loaded, because the lookup by name below
    // finds only what the loader has created.
    Tavio::RegisterConnectionManagerClass();
    qs_tavio::RecordingNetworkServiceDelegate delegate;
    Tavio::Service::loadServicesWithDelegate(&delegate);
    std::shared_ptr<Tavio::Service> service = Tavio::Service::getService("ConnectionManager");
    ASSERT_TRUE(service);
    EXPECT_EQ(service->className(), "ConnectionManager");
    // Both addresses are blank and the type is unknown, since no controller has been set yet.
    EXPECT_EQ(dynamic_cast<ConnectionManager*>(service.get())->description(),
              "Internal IP  External IP  Current state Unknown Network Type");
    // Drops the test's own reference first, so it does not keep the service alive beyond unloading
    // and past the local delegate.
    service.reset();
    Tavio::Service::unloadServices();
}

} // namespace
