// The network processor: the comparison of interface snapshots, the two
// modes, sleep and wake, managed interfaces and the delayed bounce.
#include <climits>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <ace/SOCK_Stream.h>
#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/InterfaceBounceDelay.h"
#include "SentrelBackendServer/server/MacAgentNetworkProcessor.h"
#include "SentrelBackendServer/tests/server/NetworkFixture.h"
#include "common/Connection/Connection.h"
#include "platform/Settings/Settings.h"
#include "testsupport/backendfakes/FakeBackendServerOps.h"

using qs_network_test::NetworkFixture;
using qs_network_test::WaitFor;
using VELMAR_COMMON::NwIfInfo;

namespace {

NwIfInfo Rec(const std::string& name, const std::string& mac, const std::string& ip,
             const std::string& display = "")
{
    const bool v6 = name.find(" (IPv6)") != std::string::npos;
    return NwIfInfo("WIRED", 0, name, display.empty() ? name : display, mac, ip, v6);
}

// "kind:name[:ip>ip]" per element, in order.
std::string Describe(const std::list<NetworkIfInfoStatus>& changes)
{
    std::string out;
    for (const NetworkIfInfoStatus& c : changes) {
        out += out.empty() ? "" : " ";
        out += std::to_string(c.kind) + ":" + c.first.m_szIfName;
        if (c.kind == NetworkIfInfoStatus::ADDRESS_CHANGED)
            out += ":" + c.first.m_szIpAddress + ">" + c.second.m_szIpAddress;
        EXPECT_TRUE(c.changed);
    }
    return out;
}

ConnectionSPtr NewConnection()
{
    return ConnectionSPtr(new Connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream())));
}

std::string Switches(const std::vector<qs_test::RecordingNetConnHelper::Call>& calls)
{
    std::string out;
    for (const auto& call : calls)
        out += (out.empty() ? "" : " ") + call.name + (call.enable ? "+" : "-");
    return out;
}

// Two agents, the first managing en0 and the second en3 (given an address),
// whose losses the processor's own timer serves.
struct TwoAgents {
    TwoAgents(CBackendServerOpsIf* ops, qs_test::FakeInterfaceAddresses& ifs)
        : processor(ops), timer(processor.GetDisconnectHandler())
    {
        ifs.Inet("en3", "10.0.3.1");
        timer.RegisterTimerCallback(&processor);
        processor.ManageNetworkIfList({"en0"}, first);
        processor.ManageNetworkIfList({"en3"}, second);
    }
    ~TwoAgents() { timer.UnregisterTimerCallback(&processor); }

    CMacAgentNetworkProcessor processor;
    CMacAgentDisconnectHandler& timer;
    const ConnectionSPtr first = NewConnection();
    const ConnectionSPtr second = NewConnection();
};

} // namespace

class NetworkProcessor : public NetworkFixture {
protected:
    qs_test::FakeNetworkEventSources sources{true, true};
    qs_test::FakeBackendServerOps ops;
};

TEST_F(NetworkProcessor, ComparisonReportsGoneNewAndReaddressedRecords)
{
    const std::string m0 = "a4:83:e7:00:00:01";
    const std::string m1 = "00:11:22:33:44:55";
    struct Case {
        const char* what;
        std::vector<NwIfInfo> previous;
        std::vector<NwIfInfo> current;
        bool changed;
        const char* want;
    } cases[] = {
        {"IPv6 gained",
         {Rec("en0", m0, "10.0.0.1")},
         {Rec("en0", m0, "10.0.0.1"), Rec("en0 (IPv6)", m0, "2001:db8::1")},
         true,
         "1:en0 (IPv6)"},
        {"IP changed",
         {Rec("en0", m0, "10.0.0.1")},
         {Rec("en0", m0, "10.0.0.2")},
         true,
         "2:en0:10.0.0.1>10.0.0.2"},
        {"same MAC, other name",
         {Rec("en0", m0, "10.0.0.1")},
         {Rec("en5", m0, "10.0.0.1")},
         true,
         "0:en0 1:en5"},
        {"two MAC-less interfaces told apart by name",
         {Rec("utun0", "", "10.8.0.1"), Rec("utun1", "", "10.8.0.2")},
         {Rec("utun0", "", "10.8.0.1"), Rec("utun2", "", "10.8.0.3")},
         true,
         "0:utun1 1:utun2"},
        {"MAC-less readdressed",
         {Rec("utun0", "", "10.8.0.1"), Rec("utun1", "", "10.8.0.2")},
         {Rec("utun0", "", "10.8.0.1"), Rec("utun1", "", "10.8.0.9")},
         true,
         "2:utun1:10.8.0.2>10.8.0.9"},
        {"display name alone",
         {Rec("en0", m0, "10.0.0.1", "Wi-Fi")},
         {Rec("en0", m0, "10.0.0.1", "AirPort")},
         false,
         ""},
        {"counts differ, nothing appended",
         {Rec("en0", m0, "10.0.0.1"), Rec("en0", m0, "10.0.0.1")},
         {Rec("en0", m0, "10.0.0.1")},
         false,
         ""},
        {"gone before new, each in snapshot order",
         {Rec("en1", m1, "10.0.1.1"), Rec("en0", m0, "10.0.0.1")},
         {Rec("en0", m0, "10.0.0.7"), Rec("en2", "00:00:00:00:00:02", "10.0.2.1")},
         true,
         "0:en1 2:en0:10.0.0.1>10.0.0.7 1:en2"},
    };
    CMacAgentNetworkProcessor processor(&ops);
    for (const Case& c : cases) {
        processor.SetNetworkInterfaces(CMacAgentNetworkProcessor::ToSnapshot(c.previous));
        EXPECT_EQ(c.changed,
                  processor.IsNetworkIfInfoChanged(CMacAgentNetworkProcessor::ToSnapshot(c.current)))
            << c.what;
        EXPECT_EQ(c.want, Describe(processor.GetNetworkIfInfoStatus())) << c.what;
    }
}

TEST_F(NetworkProcessor, FailedListingReportsAllGoneAndTheNextSuccessAllNew)
{
    CMacAgentNetworkProcessor processor(&ops);
    processor.SetNetworkInterfaces(processor.FetchNetworkInterfaces());
    ASSERT_EQ(2u, processor.GetSnapshotSize());
    store.Refuse(true);
    processor.PollNetworkInterfaceChange();
    EXPECT_EQ("0:en0 0:utun1", Describe(processor.GetNetworkIfInfoStatus()));
    store.Refuse(false);
    processor.PollNetworkInterfaceChange();
    EXPECT_EQ("1:en0 1:utun1", Describe(processor.GetNetworkIfInfoStatus()));
    processor.PollNetworkInterfaceChange();
    EXPECT_EQ("", Describe(processor.GetNetworkIfInfoStatus()));
    EXPECT_EQ((std::vector<std::string>{"NetworkInterfaceChangeNotification()",
                                        "NetworkInterfaceChangeNotification()"}),
              ops.Calls());
}

TEST_F(NetworkProcessor, NotificationModeComparesAfterEachChangeAndReportsAllNewAfterSleep)
{
    CMacAgentNetworkProcessor processor(&ops);
    ASSERT_TRUE(processor.IsSubscribed());
    ASSERT_TRUE(processor.IsSleepRegistered());
    processor.Start();
    ASSERT_TRUE(WaitFor([&] { return processor.GetSnapshotSize() == 2; }));

    ifs.Inet6("en0", "2001:db8::20");
    sources.FireChange({"State:/Network/Interface/en0/IPv6"});
    ASSERT_TRUE(WaitFor([&] { return ops.Calls().size() == 1; }));
    EXPECT_EQ("1:en0 (IPv6)", Describe(processor.GetNetworkIfInfoStatus()));

    sources.FirePower(qs_platform::PowerEvent::WillSleep);
    EXPECT_EQ(0u, processor.GetSnapshotSize());
    EXPECT_EQ(1, sources.SleepsAllowed());
    sources.FirePower(qs_platform::PowerEvent::HasPoweredOn);
    sources.FireChange({});
    ASSERT_TRUE(WaitFor([&] { return ops.Calls().size() == 2; }));
    EXPECT_EQ("1:en0 1:en0 (IPv6) 1:utun1", Describe(processor.GetNetworkIfInfoStatus()));
    processor.Stop(true);
    EXPECT_FALSE(processor.HasThread());
    EXPECT_TRUE(log.Contains(L"Run: Received network change notification"));
}

TEST_F(NetworkProcessor, PollingModeReportsAllNewAfterSleepAndNeverPollsDuringABounce)
{
    qs_test::FakeNetworkEventSources closed(false, false);
    CMacAgentNetworkProcessor processor(&ops);
    ASSERT_FALSE(processor.IsSubscribed());
    EXPECT_TRUE(log.Contains(L"Failed to subscribe to network interface change. Will use polling mode"));
    EXPECT_TRUE(
        log.Contains(L"CMacAgentNetworkProcessor: Failed to register for System Sleep Notification."));
    processor.Start();
    ASSERT_TRUE(WaitFor([&] { return processor.GetPollWaitCount() == 1; }));
    processor.SystemPowerChangeCallBack(qs_platform::PowerEvent::WillSleep);
    clock.Advance(std::chrono::seconds(30));
    ASSERT_TRUE(WaitFor([&] { return processor.GetPollCount() == 1; }));
    EXPECT_EQ("1:en0 1:utun1", Describe(processor.GetNetworkIfInfoStatus()));
    ASSERT_TRUE(WaitFor([&] { return processor.GetPollWaitCount() == 2; }));

    // A bounce held in the helper: the thread idles on the wake-up event.
    helper.Hold(true);
    std::thread bounce([&] { EXPECT_EQ(0, processor.BounceInterface("en0")); });
    ASSERT_TRUE(helper.WaitForCalls(1));
    ASSERT_TRUE(WaitFor([&] { return processor.GetBounceIdleCount() == 1; }));
    clock.Advance(std::chrono::seconds(90));
    helper.Hold(false);
    bounce.join();
    // The next poll comes a full period after the bounce ended.
    ASSERT_TRUE(WaitFor([&] { return processor.GetPollWaitCount() == 3; }));
    EXPECT_EQ(1, processor.GetPollCount());
    EXPECT_EQ(1, processor.GetBounceIdleCount());
    clock.Advance(std::chrono::seconds(30));
    ASSERT_TRUE(WaitFor([&] { return processor.GetPollCount() == 2; }));
    processor.Stop(true);
    EXPECT_FALSE(processor.HasThread());
}

TEST_F(NetworkProcessor, DisconnectWithManagedInterfaceBouncesItOnceAfterTheDelay)
{
    CMacAgentNetworkProcessor processor(&ops);
    CMacAgentDisconnectHandler& timer = processor.GetDisconnectHandler();
    timer.RegisterTimerCallback(&processor);
    const ConnectionSPtr agent = NewConnection();

    EXPECT_EQ(1, processor.ProcessNetworkDisconnect(agent));
    EXPECT_EQ(0, processor.ManageNetworkIfList({"en0"}, agent));
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agent));
    EXPECT_TRUE(log.Contains(L"msecs") && log.Contains(L"|for 300000 msecs"));
    EXPECT_EQ(std::set<std::string>{"en0"}, processor.GetDelayedBounceSet());

    // The agent comes back within the delay: the timer is cancelled.
    clock.Advance(std::chrono::seconds(60));
    EXPECT_EQ(1, processor.ManageNetworkIfList({"en0"}, agent));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_TRUE(log.Contains(L"TimerCancellationEv: Received TimerCancellationEv"));
    clock.Advance(std::chrono::seconds(600));
    EXPECT_FALSE(timer.ProcessDue());
    EXPECT_TRUE(helper.Calls().empty());

    // It does not: en0 is bounced once, 300 s after the loss.
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agent));
    clock.Advance(std::chrono::milliseconds(299999));
    EXPECT_FALSE(timer.ProcessDue());
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_EQ("en0- en0+", Switches(helper.Calls()));
    EXPECT_TRUE(processor.GetDelayedBounceSet().empty());
    timer.UnregisterTimerCallback(&processor);
}

TEST_F(NetworkProcessor, TwoLossesHundredSecondsApartAreBouncedTogether)
{
    TwoAgents agents(&ops, ifs);
    CMacAgentNetworkProcessor& processor = agents.processor;
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agents.first));
    clock.Advance(std::chrono::seconds(100));
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agents.second));
    clock.Advance(std::chrono::seconds(199));
    EXPECT_FALSE(agents.timer.ProcessDue());
    clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(agents.timer.ProcessDue());
    EXPECT_EQ("en0- en0+ en3- en3+", Switches(helper.Calls()));
}

TEST_F(NetworkProcessor, ALossDuringTheBouncesIsBouncedByTheNextTimer)
{
    // The second agent manages en3 alone, or en0 as well: an interface that
    // this pass bounces is bounced again for the second loss.
    const struct {
        std::list<std::string> second;
        std::set<std::string> waiting;
        const char* after;
    } cases[] = {
        {{"en3"}, {"en3"}, "en0- en0+ en3- en3+"},
        {{"en3", "en0"}, {"en0", "en3"}, "en0- en0+ en0- en0+ en3- en3+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        const size_t from = helper.Calls().size();
        const auto switches = [&] {
            const auto calls = helper.Calls();
            return Switches({calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()});
        };
        TwoAgents agents(&ops, ifs);
        CMacAgentNetworkProcessor& processor = agents.processor;
        processor.ManageNetworkIfList(c.second, agents.second);
        EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agents.first));
        clock.Advance(std::chrono::seconds(300));

        // The second agent is lost while en0 is switched off.
        helper.Hold(true);
        std::thread fire([&] { agents.timer.ProcessDue(); });
        ASSERT_TRUE(helper.WaitForCalls(from + 1));
        EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agents.second));
        helper.Hold(false);
        fire.join();
        EXPECT_EQ("en0- en0+", switches());
        EXPECT_EQ(c.waiting, processor.GetDelayedBounceSet());

        clock.Advance(std::chrono::seconds(300));
        EXPECT_TRUE(agents.timer.ProcessDue());
        EXPECT_EQ(c.after, switches());
        EXPECT_TRUE(processor.GetDelayedBounceSet().empty());
    }
}

TEST_F(NetworkProcessor, ALossRightAfterACancelKeepsItsInterfaces)
{
    TwoAgents agents(&ops, ifs);
    CMacAgentNetworkProcessor& processor = agents.processor;
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agents.first));
    clock.Advance(std::chrono::seconds(60));
    // The first agent comes back, the second is lost before the timer
    // thread has seen the cancel.
    processor.ManageNetworkIfList({"en0"}, agents.first);
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agents.second));
    EXPECT_TRUE(agents.timer.ProcessDue());
    EXPECT_EQ(std::set<std::string>{"en3"}, processor.GetDelayedBounceSet());

    clock.Advance(std::chrono::seconds(300));
    EXPECT_TRUE(agents.timer.ProcessDue());
    EXPECT_EQ("en3- en3+", Switches(helper.Calls()));
}

TEST_F(NetworkProcessor, BounceDelayComesInMinutesWithinTheCap)
{
    CMacAgentNetworkProcessor processor(&ops);
    // In order: a refused delay keeps the one before it.
    struct Case {
        const char* cap; // InterfaceBounceDelayCap, "" for the default
        int minutes;
        std::int64_t want;
    } cases[] = {{"", 1, 60},       {"", 2, 120},         {"", 0, 300}, {"", -3, 300}, {"", 1440, 86400},
                 {"", 1441, 86400}, {"", INT_MAX, 86400}, {"", 5, 300}, {"3", 3, 180}, {"3", 4, 180}};
    for (const Case& c : cases) {
        qs_settings::Set("InterfaceBounceDelayCap", c.cap);
        processor.SetInterfaceBounceDelay(c.minutes);
        EXPECT_EQ(c.want, processor.GetInterfaceBounceDelay()) << c.minutes << " cap " << c.cap;
    }
    EXPECT_TRUE(log.Contains(L"Refusing the interface bounce delay of 2147483647 minutes"));
    // The longest delay an agent sends is the longest one taken here.
    for (const char* cap : {"", "3"}) {
        qs_settings::Set("InterfaceBounceDelayCap", cap);
        const int longest = JSON_WRAPPER::InterfaceBounceDelayCapMinutes();
        processor.SetInterfaceBounceDelay(longest);
        EXPECT_EQ(std::int64_t(longest) * 60, processor.GetInterfaceBounceDelay()) << cap;
    }
    qs_settings::Set("InterfaceBounceDelayCap", "");
}

TEST_F(NetworkProcessor, OneMinuteDelayBouncesALostAgentsInterfaceAfterSixtySeconds)
{
    CMacAgentNetworkProcessor processor(&ops);
    CMacAgentDisconnectHandler& timer = processor.GetDisconnectHandler();
    timer.RegisterTimerCallback(&processor);
    const ConnectionSPtr agent = NewConnection();
    processor.SetInterfaceBounceDelay(1);
    processor.ManageNetworkIfList({"en0"}, agent);
    EXPECT_EQ(0, processor.ProcessNetworkDisconnect(agent));
    EXPECT_TRUE(log.Contains(L"|for 60000 msecs"));
    clock.Advance(std::chrono::milliseconds(59999));
    EXPECT_FALSE(timer.ProcessDue());
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(timer.ProcessDue());
    EXPECT_EQ("en0- en0+", Switches(helper.Calls()));
    timer.UnregisterTimerCallback(&processor);
}

TEST_F(NetworkProcessor, ManagedInterfacesPerConnection)
{
    ifs.Inet("en3", "10.0.3.1");
    CMacAgentNetworkProcessor processor(&ops);
    const ConnectionSPtr agent = NewConnection();
    const ConnectionSPtr other = NewConnection();
    EXPECT_EQ(0, processor.ManageNetworkIfList({"utun1", "en3", "en0", "en3"}, agent));
    EXPECT_EQ(1, processor.UnManageNetworkIfList({"en9"}, agent));
    EXPECT_EQ(1, processor.UnManageNetworkIfList({"en0"}, other));
    EXPECT_EQ(1, processor.BounceManagedNetworkInterfaces(other));

    EXPECT_EQ(0, processor.BounceManagedNetworkInterfaces(agent));
    EXPECT_EQ("en0- en0+ en3- en3+ utun1- utun1+", Switches(helper.Calls()));
    EXPECT_EQ(1, processor.BounceManagedNetworkInterfaces(agent));

    EXPECT_EQ(0, processor.ManageNetworkIfList({"en0"}, agent));
    EXPECT_EQ(0, processor.UnManageNetworkIfList({"en0"}, agent));
    EXPECT_TRUE(log.Contains(L"UnManageNetworkIfList: Empty managed network interfaces for connectionId="));
    EXPECT_EQ(1, processor.ProcessNetworkDisconnect(agent));
}

TEST_F(NetworkProcessor, FailedEnableGoesToTheRetryList)
{
    CMacAgentNetworkProcessor processor(&ops);
    helper.Answer("en3", true, false);
    EXPECT_EQ(2, processor.EnableInterface("en0"));
    EXPECT_EQ(1, processor.EnableInterface("en3"));
    EXPECT_EQ(1, processor.GetNetworkControl().GetNwIfRetryListSize());
}
