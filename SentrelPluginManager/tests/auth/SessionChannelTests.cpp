// The session's control channel: the keep-alive multiplier and time, the
// count of channel drops that points to an evil twin (manual clock, fixed
// interface addresses), and the channel itself against the policy-server
// fixture's control port on 127.0.0.1 (the session binds 127.0.0.2).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"
#include "testsupport/FakeInterfaceAddresses.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/agentfakes/FakeWebAuthChannel.h"
#include "testsupport/policyserver/PolicyServer.h"

using namespace VELMAR_COMMON;
using std::chrono::seconds;

namespace {

const std::string kServer = "127.0.0.1";

class SessionChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        clock.Advance(seconds(100000));
        addresses.Link("en0", "00:11:22:33:44:55").Inet("en0", "192.0.2.10");
    }
    void TearDown() override
    {
        session.reset();
        UnpinConsoleUser();
        SystemUtils::SetAgentServiceMode(false);
        qs_settings::Set("ControlChannelPort", "6658");
        qs_settings::Set("ControlChannelAckWaitMs", "2000");
    }
    // A session on iface whose record has the interval and the evil-twin flag.
    void Make(tagInterfaceType type, bool evilTwin, int interval = 60, const std::string& ip = "192.0.2.10")
    {
        iface = CClientNetworkInterface(L"en0", type, L"Ethernet", "001122334455", ip, false);
        channel = std::make_shared<qs_test::FakeWebAuthChannel>(iface);
        session =
            std::make_shared<CAuthSession>(iface, channel, &collector, &listener, &notification, nullptr);
        auto settings = std::make_shared<CAgentSettings>();
        settings->SetKeepAliveIntervalSeconds(interval);
        state = std::make_shared<CInterfaceState>(kServer, URL(), settings);
        auto attrs = std::make_shared<CEnfProfileAttrs>();
        attrs->SetEnableEvilTwinDetection(evilTwin);
        state->SetEnfAttrs(attrs);
        session->SetInterfaceState(state);
        state->SetAuthComplete(true);
    }
    std::vector<int> Halvings(int times)
    {
        std::vector<int> seen;
        for (int i = 0; i < times; ++i) {
            session->UpdateKeepAliveTimeMultiplier(0.5);
            seen.push_back(session->GetKeepAliveMultiplier());
        }
        return seen;
    }

    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    qs_test::FakeInterfaceAddresses addresses;
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    CClientNetworkInterface iface;
    std::shared_ptr<qs_test::FakeWebAuthChannel> channel;
    std::shared_ptr<CAuthSession> session;
    CInterfaceStateSPtr state;
};

TEST_F(SessionChannelTest, MultiplierMovesBetweenTheFiveSecondFloorAndTheInterval)
{
    Make(INTERFACE_WIRED, true, 60);
    EXPECT_EQ(Halvings(5), (std::vector<int>{50, 25, 12, 12, 12}));
    EXPECT_EQ(session->KeepAliveTimeSeconds(true), 7); // 7.2 truncated
    EXPECT_EQ(session->KeepAliveTimeSeconds(false), 60);
    std::vector<int> doubled;
    for (int i = 0; i < 5; ++i) {
        session->UpdateKeepAliveTimeMultiplier(2.0);
        doubled.push_back(session->GetKeepAliveMultiplier());
    }
    EXPECT_EQ(doubled, (std::vector<int>{24, 48, 96, 96, 96}));

    Make(INTERFACE_WIRED, true, 60);
    session->UpdateKeepAliveTimeMultiplier(2.0);
    EXPECT_EQ(session->GetKeepAliveMultiplier(), 100);

    Make(INTERFACE_WIRED, true, 3);
    EXPECT_EQ(Halvings(2), (std::vector<int>{100, 100}));
    session->UpdateKeepAliveTimeMultiplier(2.0);
    EXPECT_EQ(session->GetKeepAliveMultiplier(), 100);

    for (int interval : {0, -5}) {
        Make(INTERFACE_WIRED, true, interval);
        EXPECT_EQ(session->KeepAliveTimeSeconds(true), 60) << interval;
    }
}

TEST_F(SessionChannelTest, SessionAboutToExpireOnlyInsideTheMargin)
{
    Make(INTERFACE_WIRED, false);
    EXPECT_FALSE(session->IsSessionAboutToExpire(600));
    session->SetSessionTimeout(599);
    EXPECT_TRUE(session->IsSessionAboutToExpire(600));
    session->SetSessionTimeout(600);
    EXPECT_FALSE(session->IsSessionAboutToExpire(600));
}

TEST_F(SessionChannelTest, DropPatternsThatPointToAnEvilTwin)
{
    struct Case {
        const char* name;
        std::vector<int> at;      // seconds after the first drop
        std::vector<bool> result; // of each drop
    };
    const Case cases[] = {
        {"every 20 s", {0, 20, 40, 60}, {false, false, false, true}},
        {"every 10 s needs 50 s", {0, 10, 20, 30, 40, 50}, {false, false, false, false, false, true}},
        {"a 31 to 350 s gap neither counts nor restarts",
         {0, 20, 40, 80, 100},
         {false, false, false, false, true}},
        {"a gap over 350 s restarts the window",
         {0, 20, 40, 400, 420, 440, 460},
         {false, false, false, false, false, false, true}},
        {"past 299 s nothing reports until a pause",
         {0, 290, 310, 330, 350, 370, 800, 820, 840, 860},
         {false, false, false, false, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(INTERFACE_WIRED, true);
        const auto start = clock.SteadyNow();
        for (size_t i = 0; i < c.at.size(); ++i) {
            clock.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(start + seconds(c.at[i]) -
                                                                                clock.SteadyNow()));
            EXPECT_EQ(session->UpdateControlChannelDownInfo(), c.result[i]) << "drop at " << c.at[i];
        }
        // The report is made once: the record starts again and the next
        // request carries the attribute.
        EXPECT_TRUE(session->IsEvilTwinSuspected());
        const auto attrs = session->BuildHostAttributes("", "", "");
        ASSERT_EQ(attrs.count(CAuthSession::HOST_EVIL_TWIN_ATTR), 1u);
        EXPECT_EQ(attrs.at(CAuthSession::HOST_EVIL_TWIN_ATTR), CAuthSession::EVIL_TWIN_MAY_EXIST);
        EXPECT_EQ(session->BuildHostAttributes("", "", "").count(CAuthSession::HOST_EVIL_TWIN_ATTR), 0u);
        clock.Advance(seconds(1000));
    }
}

TEST_F(SessionChannelTest, DropsCountOnlyWithDetectionOnAndTheAddressPresent)
{
    Make(INTERFACE_WIRELESS, true);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(session->UpdateControlChannelDownInfo());
        clock.Advance(seconds(10));
    }
    EXPECT_FALSE(session->IsEvilTwinSuspected());

    // A vanished address records nothing: with the drop at 0 counted, the
    // drop at 50 would report.
    Make(INTERFACE_WIRED, true, 60, "192.0.2.99");
    EXPECT_FALSE(session->UpdateControlChannelDownInfo());
    addresses.Inet("en0", "192.0.2.99");
    for (int at : {10, 30, 50}) {
        clock.Advance(seconds(at == 10 ? 10 : 20));
        EXPECT_FALSE(session->UpdateControlChannelDownInfo()) << at;
    }
    EXPECT_TRUE(log.Contains(L"UpdateControlChannelDownInfo: en0(192.0.2.99) is down."));
}

// ---- The channel against the fixture ----

class FixtureChannelTest : public SessionChannelTest {
protected:
    void Start(bool ack)
    {
        qs_policy::Scenario scenario;
        qs_policy::ServerScenario server;
        server.address = kServer;
        server.control.port = 0;
        server.control.ack = ack;
        scenario.servers.push_back(server);
        fixture = std::make_unique<qs_policy::PolicyServer>(scenario);
        qs_settings::Set("ControlChannelPort", std::to_string(fixture->ControlPort(kServer)));
        qs_settings::Set("ControlChannelAckWaitMs", "1500");
    }
    void TearDown() override
    {
        session.reset();
        if (fixture)
            fixture->Stop();
        SessionChannelTest::TearDown();
    }
    std::vector<qs_policy::JournalEntry> Received(const std::string& name)
    {
        std::vector<qs_policy::JournalEntry> out;
        for (const auto& e : fixture->Entries())
            if (e.channel == "control" && e.endpoint == "received" && e.method == name)
                out.push_back(e);
        return out;
    }
    bool WaitReceived(const std::string& name, size_t count)
    {
        // The journal offers every entry again on each wake: a pass starts
        // where the sequence number does not grow.
        size_t seen = 0;
        size_t last = 0;
        bool first = true;
        return fixture->GetJournal().WaitFor([&](const qs_policy::JournalEntry& e) {
            if (!first && e.seq <= last)
                seen = 0;
            first = false;
            last = e.seq;
            if (e.channel == "control" && e.endpoint == "received" && e.method == name)
                ++seen;
            return seen >= count;
        });
    }

    std::unique_ptr<qs_policy::PolicyServer> fixture;
};

TEST_F(FixtureChannelTest, RegisterAsksForAcknowledgementsOnlyWithEvilTwinDetectionOnWired)
{
    struct Case {
        tagInterfaceType type;
        bool evilTwin;
        bool asks;
    };
    for (const Case c : {Case{INTERFACE_WIRELESS, true, false}, Case{INTERFACE_WIRED, false, false},
                         Case{INTERFACE_WIRED, true, true}}) {
        SCOPED_TRACE(c.type * 10 + c.evilTwin);
        Start(true);
        Make(c.type, c.evilTwin, 60, "127.0.0.2");
        state->SetOpaqueAuthState("opaque-1");
        ASSERT_TRUE(session->EstablishControlChannel());
        EXPECT_TRUE(session->IsControlChannelActive());
        ASSERT_TRUE(WaitReceived("Register", 1));
        const auto reg = Received("Register");
        EXPECT_EQ(reg[0].requestAck, c.asks);
        EXPECT_EQ(reg[0].opaqueState, "opaque-1");
        if (c.asks) {
            // The fixture answers the register once: one acknowledgement
            // halves the multiplier and two keep-alives follow.
            ASSERT_TRUE(WaitReceived("KeepAlive", 2));
            for (const auto& k : Received("KeepAlive"))
                EXPECT_TRUE(k.requestAck);
            EXPECT_EQ(session->GetKeepAliveMultiplier(), 50);
        } else {
            EXPECT_EQ(session->GetKeepAliveMultiplier(), 100);
        }
        // The session's own close may be reported by the channel's thread
        // before the release stops it (the second's wait runs on the manual
        // clock): once at most.
        session.reset();
        fixture->Stop();
        fixture.reset();
        EXPECT_LE(notification.calls.Count("ControlChannelClosed"), 1u);
        notification.calls.Clear();
    }
}

TEST_F(FixtureChannelTest, KeepAlivesFollowTheirIntervalAndTheFirstGoesAtOnce)
{
    Start(true);
    Make(INTERFACE_WIRED, false, 20, "127.0.0.2");
    ASSERT_TRUE(session->EstablishControlChannel());
    session->CheckAndSendKeepAlive(); // last keep-alive time 0
    ASSERT_TRUE(WaitReceived("KeepAlive", 1));
    clock.Advance(seconds(20));
    session->CheckAndSendKeepAlive();
    clock.Advance(seconds(1));
    session->CheckAndSendKeepAlive();
    ASSERT_TRUE(WaitReceived("KeepAlive", 2));
    session->CloseControlChannel();
    EXPECT_EQ(Received("KeepAlive").size(), 2u);
    EXPECT_FALSE(Received("KeepAlive")[1].requestAck);
    EXPECT_EQ(session->GetKeepAliveMultiplier(), 100);
}

TEST_F(FixtureChannelTest, ExactlyTwoAcknowledgementsDoubleOtherCountsHalve)
{
    Start(false); // the fixture never acknowledges: the test does
    Make(INTERFACE_WIRED, true, 60, "127.0.0.2");
    ASSERT_TRUE(session->EstablishControlChannel()); // no acknowledgement: 50
    ASSERT_TRUE(WaitReceived("KeepAlive", 2));
    EXPECT_EQ(session->GetKeepAliveMultiplier(), 50);
    size_t keepAlives = 2;
    struct Step {
        int acks;
        int multiplier;
        size_t sent; // keep-alives this check sends
    };
    for (const Step s : {Step{2, 100, 1}, Step{1, 50, 2}, Step{3, 25, 2}, Step{0, 12, 2}}) {
        SCOPED_TRACE(s.acks);
        clock.Advance(seconds(61));
        std::thread check([&] { session->CheckAndSendKeepAlive(); });
        EXPECT_TRUE(WaitReceived("KeepAlive", keepAlives + 1));
        for (int i = 0; i < s.acks; ++i)
            session->UpdateKeepAliveAckQueue();
        check.join();
        keepAlives += s.sent;
        EXPECT_EQ(session->GetKeepAliveMultiplier(), s.multiplier);
    }
    ASSERT_TRUE(WaitReceived("KeepAlive", keepAlives));
}

TEST_F(FixtureChannelTest, RequestsReachTheControllerWithOnlyHttpsUrlsOfTheServer)
{
    Start(true);
    Make(INTERFACE_WIRED, false, 60, "127.0.0.2");
    ASSERT_TRUE(session->EstablishControlChannel());
    ASSERT_TRUE(WaitReceived("Register", 1));
    struct Case {
        const char* name;
        const char* url;
        const char* handed;
    };
    const Case cases[] = {
        {"Notification", "https://127.0.0.1/info", "https://127.0.0.1/info"},
        {"Notification", "http://127.0.0.1/info", ""},
        {"Bounce", "https://policy.example/info", ""},
        {"RestartSession", "https://127.0.0.1:8443/r?x=1", "https://127.0.0.1:8443/r?x=1"},
    };
    size_t n = 0;
    std::map<std::string, size_t> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Json::Value content;
        content["message"] = "msg " + std::to_string(n);
        content["infoUrl"] = c.url;
        ASSERT_EQ(fixture->PushControl(kServer, c.name, content), 1u);
        ASSERT_TRUE(notification.calls.WaitForCall(c.name, ++seen[c.name]));
        EXPECT_EQ(notification.calls.LastArgs(c.name),
                  (std::vector<std::string>{"en0", "msg " + std::to_string(n), c.handed}));
        ++n;
    }
    EXPECT_TRUE(session->IsControlChannelActive());
}

TEST_F(FixtureChannelTest, OversizeFrameOrAServerCloseIsALoss)
{
    Start(true);
    Make(INTERFACE_WIRED, false, 60, "127.0.0.2");
    ASSERT_TRUE(session->EstablishControlChannel());
    ASSERT_TRUE(WaitReceived("Register", 1));
    Json::Value content;
    content["message"] = std::string(128 * 1024, 'x');
    content["infoUrl"] = "";
    ASSERT_EQ(fixture->PushControl(kServer, "Notification", content), 1u);
    ASSERT_TRUE(notification.calls.WaitForCall("ControlChannelClosed"));
    EXPECT_EQ(notification.calls.LastArgs("ControlChannelClosed"), (std::vector<std::string>{"en0"}));
    EXPECT_EQ(notification.calls.Count("Notification"), 0u);
    EXPECT_FALSE(session->IsControlChannelActive());

    // Reopened on demand, then the server closes it.
    ASSERT_TRUE(session->CheckAndEstablishControlChannel());
    ASSERT_TRUE(WaitReceived("Register", 2));
    EXPECT_EQ(fixture->CloseControl(kServer), 1u);
    ASSERT_TRUE(notification.calls.WaitForCall("ControlChannelClosed", 2));
}

TEST_F(FixtureChannelTest, PlugInOpensNoChannelWhileAnotherUserOwnsTheConsole)
{
    Start(true);
    Make(INTERFACE_WIRED, false, 60, "127.0.0.2");
    PinConsoleUser("other-user");
    EXPECT_FALSE(session->EstablishControlChannel());
    EXPECT_FALSE(session->CheckAndEstablishControlChannel());
    SystemUtils::SetAgentServiceMode(true);
    ASSERT_TRUE(session->EstablishControlChannel());
    ASSERT_TRUE(WaitReceived("Register", 1));
    session->CloseControlChannel();
    EXPECT_FALSE(session->IsControlChannelActive());
    // Without authentication there is nothing to reopen.
    state->SetAuthComplete(false);
    EXPECT_FALSE(session->CheckAndEstablishControlChannel());
    // Without an address of its own the interface opens no channel.
    Make(INTERFACE_WIRED, false, 60, "");
    EXPECT_FALSE(session->EstablishControlChannel());
    size_t connects = 0;
    for (const auto& e : fixture->Entries())
        connects += e.channel == "control" && e.endpoint == "connect";
    EXPECT_EQ(connects, 1u);
}

} // namespace
