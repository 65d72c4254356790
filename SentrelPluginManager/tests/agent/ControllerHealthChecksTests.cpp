// The monitor's entry actions with the plug-in's agent-service link, the
// start and stop of health checks, the per-interface action listener and the
// interface-manager factory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelPluginManager/agent/AgentInterfaceManagerFactory.h"
#include "SentrelPluginManager/agent/NetworkInterfaceActionListener.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "SentrelPluginManager/tests/agent/ControllerFixture.h"

using namespace std::chrono_literals;
using qs_test::Iface;
using VELMAR_COMMON::RUN_TYPE_MODE_AGENT;
using VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT;
using VELMAR_COMMON::RUN_TYPE_MODE_SERVICE;

namespace {

// Extends the controller fixture with a config writer, a way to swap the posture-service client
// and a filter over the action queue. The tests call the controller's handlers directly on their
// own thread, so waiting is judged by the sleeps the manual clock has recorded, not by real time.
class ControllerHealthChecks : public qs_test::ControllerTest {
protected:
    // Replaces the whole agent config file, so each call leaves exactly one IP version setting.
    // The ASSERT leaves only this helper when the write fails; the calling test carries on.
    void SetIpVersion(const std::string& version)
    {
        const std::string path = VELMAR_COMMON::SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(
            qs_posix::WriteFileAtomic(path, "RunSentrelAs=Agent\nIPVersionSentrel=" + version + "\n"));
    }
    // A new controller and factory around another posture-service client.
    void RemakeWith(std::shared_ptr<qs_test::FakeBackendAgentComponent> replacement)
    {
        // The replacement is in place before anything is rebuilt, so the new factory and
        // controller find it rather than the earlier client.
        backend = std::move(replacement);
        // The controller goes before the component singleton it was built around. After
        // FreeInstance the old factory pointer no longer counts, so it is fetched again and given
        // the UI listener before MakeController runs.
        controller.reset();
        CAgentComponentFactory::FreeInstance();
        factory = CAgentComponentFactory::GetInstance();
        factory->GetUIComponent(&listener);
        MakeController(AGENT_CONTROLLER_PLUGIN);
    }
    // Drains the queue to get its answer: actions of other types are thrown away, and a second
    // call sees only what was queued since the first.
    std::vector<std::string> QueuedIfUps()
    {
        std::vector<std::string> out;
        for (const CActionSPtr& a : Drain())
            if (a->GetActionType() == IF_UP)
                out.push_back(qs_test::Arg(a->GetClientNetworkInterface().m_wsIfName));
        return out;
    }
};

std::vector<std::string> Strings(std::initializer_list<const char*> items)
{
    return std::vector<std::string>(items.begin(), items.end());
}

TEST_F(ControllerHealthChecks, StartQueuesOneIfUpPerInterfaceInThePreferredOrder)
{
    // en0 and en2 carry the IPv6 flag and en1 does not, which lets the IPv4 preference show up as
    // a change of order.
    const std::vector<CClientNetworkInterface> list = {Iface(L"en0", true), Iface(L"en1"),
                                                       Iface(L"en2", true)};
    Collector().networkInterfaces.Set(list);
    SetIpVersion("dualPreferIPv4");
    controller->HandleStartHealthCheck();
    const auto preferIPv4 = QueuedIfUps();
    ASSERT_EQ(preferIPv4.size(), 3u);
    // en1 stands second in the list but must be queued first, as the one interface without IPv6.
    // The order of en0 and en2 behind it is left open here.
    EXPECT_EQ(preferIPv4[0], "en1");
    EXPECT_EQ(controller->GetState(), MONITOR_HEALTH);
    EXPECT_TRUE(log.Contains(L"Init: IPVersion is set to IPv4Preferred"));
    // The last wait of a start is 200 ms. It is read from the clock's record, so the test itself
    // does not pause.
    EXPECT_EQ(clock.Sleeps().back(), 200ms);
    EXPECT_EQ(discovery->calls.Count("Init"), 1u);
    EXPECT_EQ(discovery->receiver.Get(), controller.get());
    EXPECT_EQ(CInterfaceManager::GetServices().resources, factory->GetAgentResouceHolder());

    SetIpVersion("dualBoth");
    controller->HandleStartHealthCheck();
    // With both versions wanted on equal terms there is no reordering: the three actions follow
    // the order of the collector's list.
    EXPECT_EQ(QueuedIfUps(), Strings({"en0", "en1", "en2"}));

    // An empty answer is reported, as a warning of a start before any link
    // is up, and still counts as started.
    Collector().networkInterfaces.Set({});
    // Diagnostics and log lines pile up over a test. Both are cleared so that the exact
    // comparisons below see the output of this one start.
    listener.calls.Clear();
    log.Clear();
    controller->HandleStartHealthCheck();
    EXPECT_TRUE(QueuedIfUps().empty());
    // Counts the matching lines rather than asking whether one exists, so a message logged twice,
    // or once at another level, fails the test.
    size_t emptyLines = 0;
    for (const qs_test::LogLine& line : log.Lines())
        if (line.message == L"HandleStartHealthCheck: Network Interface List is empty.") {
            ++emptyLines;
            EXPECT_EQ(line.level, VELMAR_COMMON::LogLevel::Warn);
        }
    EXPECT_EQ(emptyLines, 1u);
    EXPECT_EQ(Diagnostics(), Strings({"0:Successfully connected to Quillgate Agent Controller Service.",
                                      "2:No Active Network Connection found."}));
    EXPECT_EQ(controller->GetState(), MONITOR_HEALTH);

    // No answer at all is a failure: the monitor tries again later.
    Collector().networkInterfaces.Set(list);
    // The list is filled again first, so what separates this start from the successful ones is the
    // failed request and not an empty answer.
    Collector().networkInterfaceRequestFails.Set(true);
    controller->HandleStartHealthCheck();
    EXPECT_TRUE(QueuedIfUps().empty());
    EXPECT_EQ(controller->GetState(), MONITOR_AGENT_RUN_MODE);
}

TEST_F(ControllerHealthChecks, StartWaitsForThePostureServiceAndStopsWithTheThread)
{
    // Stopped while waiting: no state change.
    backend->active.Set(false);
    // The state is set to a known value beforehand, since a handler that returns early can only be
    // recognised by the state it leaves behind.
    controller->SetState(MONITOR_AGENT_RUN_MODE);
    controller->HandleStartHealthCheck();
    EXPECT_TRUE(log.Contains(L"HandleStartHealthCheck: Thread Stopped"));
    EXPECT_EQ(controller->GetState(), MONITOR_AGENT_RUN_MODE);
    // The collector must not be asked at all: the handler gives up before it reaches the interface
    // list.
    EXPECT_EQ(Collector().calls.Count("GetNetworkInterfaceList"), 0u);

    // A posture-service client that turns active after 6 tries of 2 s: one notice.
    struct LateBackend : qs_test::FakeBackendAgentComponent {
        qs_test::ManualClock* clock = nullptr;
        // Activity depends on the number of sleeps recorded by the shared clock, so the client
        // comes up through the controller's own waiting. Sleeps recorded earlier in the test would
        // count towards the six as well.
        bool IsActive() override { return clock->Sleeps().size() >= 6; }
    };
    auto late = std::make_shared<LateBackend>();
    late->clock = &clock;
    RemakeWith(late);
    // The handler runs on the test's thread, so the running flag has to be set by hand. Without it
    // the handler would take the stopped path checked above instead of waiting for the client.
    controller->SetRunning(true);
    controller->HandleStartHealthCheck();
    controller->SetRunning(false);
    // Several tries fail but only one failure notice is expected, followed by one success. The
    // last entry appears because the new client's own collector was given no interfaces.
    EXPECT_EQ(Diagnostics(), Strings({"2:Failed to connect to Quillgate Agent Controller Service.",
                                      "0:Successfully connected to Quillgate Agent Controller Service.",
                                      "2:No Active Network Connection found."}));
    EXPECT_EQ(controller->GetState(), MONITOR_HEALTH);
}

// The interface list is asked for only once the posture service's banner gave
// the client id, or after a bounded wait without it; a stopped thread does not wait.
TEST_F(ControllerHealthChecks, StartAsksForInterfacesOnlyAfterThePostureServicesBanner)
{
    // The banner arrives while the controller waits, once the clock shows
    // that many sleeps.
    struct BannerLater : qs_test::FakeBackendAgentComponent {
        qs_test::ManualClock* clock = nullptr;
        // With the largest size_t as the threshold the sleep count never reaches it, so a case
        // that leaves this default gets no banner.
        size_t bannerAfterSleeps = SIZE_MAX;
        // The activity query doubles as the hook that delivers the banner: the first call at or
        // past the threshold stores the client id under the AGENT_SERVER key. Later calls store
        // the same value again, which changes nothing.
        bool IsActive() override
        {
            if (clock->Sleeps().size() >= bannerAfterSleeps)
                CClientIdStore::Instance().Set(JSON_WRAPPER::MessageConstants::AGENT_SERVER, "id-1");
            return true;
        }
    };
    const std::vector<CClientNetworkInterface> list = {Iface(L"en0")};
    // pollSleeps counts the waits for the banner alone, without the fixed 200 ms sleep. With no
    // banner it is the wait limit divided by the poll interval, taken from the controller's
    // constants so that the case follows them if they change.
    const struct {
        const char* name;
        bool running;
        bool banner;
        size_t pollSleeps;
        bool warned;
    } cases[] = {
        {"banner during the wait", true, true, 2, false},
        {"no banner", true, false, CAgentController::BANNER_WAIT_MS / CAgentController::BANNER_POLL_MS, true},
        {"not running", false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id store is a singleton that outlives the controller. An id left by the first case
        // would end the wait of the second at once.
        CClientIdStore::Instance().Clear();
        // The clock keeps its record across the cases, so each case measures from its own starting
        // count.
        const size_t before = clock.Sleeps().size();
        auto late = std::make_shared<BannerLater>();
        late->clock = &clock;
        if (c.banner)
            late->bannerAfterSleeps = before + 2;
        // The interfaces go into the new client's own collector before the controller is rebuilt.
        // The fixture's earlier collector is no longer the one being asked.
        late->ownCollector.networkInterfaces.Set(list);
        RemakeWith(late);
        controller->SetRunning(c.running);
        log.Clear();
        controller->HandleStartHealthCheck();
        controller->SetRunning(false);
        const std::vector<std::chrono::milliseconds> sleeps = clock.Sleeps();
        // One 200 ms sleep plus the polls. If 10 sleeps were on record before the first case, its
        // banner threshold is 12 and the total must be 13: the fixed sleep and two polls.
        ASSERT_EQ(sleeps.size(), before + 1 + c.pollSleeps);
        EXPECT_EQ(sleeps[before], 200ms);
        EXPECT_EQ(log.Contains(L"HandleStartHealthCheck: Waiting for the banner of the posture service"),
                  c.running);
        EXPECT_EQ(log.Contains(L"HandleStartHealthCheck: No banner of the posture service"), c.warned);
        // The list is requested once in all three cases. Neither a missing banner nor a stopped
        // thread cancels the request, they only decide how long it is held back.
        EXPECT_EQ(late->ownCollector.calls.Count("GetNetworkInterfaceList"), 1u);
        EXPECT_EQ(QueuedIfUps(), Strings({"en0"}));
    }
    // Leaves no client id behind for whichever test runs next in the same process.
    CClientIdStore::Instance().Clear();
}

TEST_F(ControllerHealthChecks, CredentialCachePreferenceIsStoredAsTrueOnlyWhenAskedFor)
{
    CAgentResourceHolder* holder = factory->GetAgentResouceHolder();
    ASSERT_NE(holder, nullptr);
    // Anything but a form of "true" ends up as "false", the missing setting included. "True" being
    // accepted shows that letter case does not matter, and the stored text is rewritten in lower
    // case.
    const struct {
        const char* stored;
        bool absent;
        const char* after;
    } cases[] = {
        {"FALSE", false, "false"}, {"", true, "false"}, {"maybe", false, "false"}, {"True", false, "true"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // An empty property set takes the key away altogether, which differs from storing an empty
        // value.
        if (c.absent)
            holder->StoreUserSettings(Properties());
        else
            holder->UpdateUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM, c.stored);
        holder->LoadUserSettings();
        controller->HandleStartHealthCheck();
        // Start is expected to write the cleaned value back to the holder, so later readers find
        // either "true" or "false".
        EXPECT_EQ(holder->GetUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM), c.after);
    }
}

TEST_F(ControllerHealthChecks, StopLogsOutRemovesEveryManagerAndMovesByRunMode)
{
    // A controller whose own mode is in force goes straight back to START_HEALTH_CHECKS, and one
    // that sees the other side's mode returns to MONITOR_AGENT_RUN_MODE. For the plug-in, the
    // combined mode leads to MONITOR_LOGGED_IN_USER and the unknown mode 0 to
    // MONITOR_AGENT_RUN_MODE.
    const struct {
        tagAgentControllerType type;
        int runMode;
        tagSentrelAgentState next;
    } cases[] = {
        {AGENT_CONTROLLER_PLUGIN, RUN_TYPE_MODE_AGENT, START_HEALTH_CHECKS},
        {AGENT_CONTROLLER_SERVICE, RUN_TYPE_MODE_AGENT, MONITOR_AGENT_RUN_MODE},
        {AGENT_CONTROLLER_PLUGIN, RUN_TYPE_MODE_SERVICE, MONITOR_AGENT_RUN_MODE},
        {AGENT_CONTROLLER_SERVICE, RUN_TYPE_MODE_SERVICE, START_HEALTH_CHECKS},
        {AGENT_CONTROLLER_PLUGIN, RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT, MONITOR_LOGGED_IN_USER},
        {AGENT_CONTROLLER_PLUGIN, 0, MONITOR_AGENT_RUN_MODE},
    };
    factory->GetAuthServerQueryComponent();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.runMode));
        MakeController(c.type, c.runMode);
        auto en0 = Up(L"en0", true, 7);
        auto en1 = Up(L"en1", true, 0);
        // Bringing the two interfaces up makes calls of its own. They are cleared here so that the
        // counts below belong to the stop alone.
        Collector().calls.Clear();
        ui->calls.Clear();
        controller->HandleStopHealthCheck();
        EXPECT_EQ(en0->calls.Count("HandleReconnect"), 1u);
        EXPECT_EQ(en1->calls.Count("HandleReconnect"), 1u);
        EXPECT_TRUE(en0->closing.Get());
        // en0 was brought up with 7 and en1 with 0, and the last BounceManaged call must carry the
        // 7.
        EXPECT_EQ(Collector().calls.LastArgs("BounceManaged"), Strings({"0", "7"}));
        EXPECT_EQ(ui->calls.CallsOf("RemoveInterface").size(), 2u);
        EXPECT_EQ(controller->GetInterfaceManagerCount(), 0u);
        EXPECT_EQ(controller->GetState(), c.next);
        // Empties the queue so that actions left by this stop cannot reach the next case.
        Drain();
    }
    // The discovery record is not cleared in the loop: six cases with one Close each.
    EXPECT_EQ(discovery->calls.Count("Close"), 6u);
}

TEST_F(ControllerHealthChecks, EntryActionsQueueTheirActionAndLinkByRunMode)
{
    // Entered state x run mode of the plug-in: "E" establish, "C" close, "-" nothing.
    const struct {
        const char* name;
        // A pointer to member lets one loop drive all five entry actions through the same checks.
        void (qs_test::TestController::*entry)();
        tagSentrelAgentState state;
        const char* queued;
        const char* link; // Agent, Service, BothServiceAndAgent
    } rows[] = {
        {"DoMonitorAgentRunMode", &qs_test::TestController::DoMonitorAgentRunMode, MONITOR_AGENT_RUN_MODE,
         nullptr, "-E-"},
        {"DoMonitorLoggedInUser", &qs_test::TestController::DoMonitorLoggedInUser, MONITOR_LOGGED_IN_USER,
         nullptr, "-E-"},
        {"DoStartHealthChecks", &qs_test::TestController::DoStartHealthChecks, START_HEALTH_CHECKS,
         "START_HEALTH_CHECK (48):", "C-C"},
        {"DoMonitorHealth", &qs_test::TestController::DoMonitorHealth, MONITOR_HEALTH, nullptr, "C-C"},
        {"DoStopHealthChecks", &qs_test::TestController::DoStopHealthChecks, STOP_HEALTH_CHECKS,
         "STOP_HEALTH_CHECK (49):", "-E-"},
    };
    // The order must match the letters in the link column, because m indexes both. For "C-C", m =
    // 1 is the service mode and its letter is '-'.
    const int modes[] = {RUN_TYPE_MODE_AGENT, RUN_TYPE_MODE_SERVICE, RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT};
    // An inactive service makes each establish step run through its full wait, which is what the
    // sleep count below measures.
    agentService->active.Set(false);
    for (const auto& r : rows)
        for (int m = 0; m < 3; ++m)
            for (tagAgentControllerType type : {AGENT_CONTROLLER_PLUGIN, AGENT_CONTROLLER_SERVICE}) {
                SCOPED_TRACE(std::string(r.name) + " mode " + std::to_string(modes[m]) + " type " +
                             std::to_string(type));
                MakeController(type, modes[m]);
                // The wait for the link needs the running flag. It is cleared again right after
                // the entry action returns.
                controller->SetRunning(true);
                log.Clear();
                ui->calls.Clear();
                const size_t sleeps = clock.Sleeps().size();
                (controller.get()->*r.entry)();
                controller->SetRunning(false);
                // The table describes the plug-in. A service-type controller must leave the link
                // alone in each mode, so its expected step is '-' whatever the row says.
                const char step = type == AGENT_CONTROLLER_PLUGIN ? r.link[m] : '-';
                EXPECT_EQ(log.Contains(L"EstablishAgentServiceConnection: Establishing"), step == 'E');
                EXPECT_EQ(log.Contains(L"CloseAgentServiceConnection: Closing connection"), step == 'C');
                // The service absent: five waits of 2 s, then the action goes on.
                EXPECT_EQ(clock.Sleeps().size() - sleeps, step == 'E' ? 5u : 0u);
                // The action text ends in a colon with nothing behind it, as these two actions
                // name no interface; compare "LOGOUT (8):en1" further down. A null entry means
                // that the queue must be empty.
                EXPECT_EQ(DrainTexts(), r.queued ? Strings({r.queued}) : std::vector<std::string>());
                EXPECT_EQ(ui->calls.LastArgs("SetAgentRunAsMode"),
                          Strings({std::to_string(modes[m]).c_str()}));
                // Looks for one line that starts with the entry action's name and also says which
                // side it ran for. rfind with position 0 matches only at the start of the line, so
                // a mention further in does not count.
                bool debugLine = false;
                for (const qs_test::LogLine& line : log.Lines())
                    debugLine = debugLine ||
                                (line.message.rfind(VELMAR_COMMON::Logging::Widen(r.name) + L": ", 0) == 0 &&
                                 line.message.find(type == AGENT_CONTROLLER_PLUGIN
                                                       ? L"for Agent UI"
                                                       : L"for Service") != std::wstring::npos);
                EXPECT_TRUE(debugLine);
            }
    // An active link is closed when health checks start.
    agentService->active.Set(true);
    MakeController(AGENT_CONTROLLER_PLUGIN, RUN_TYPE_MODE_AGENT);
    controller->DoStartHealthChecks();
    EXPECT_EQ(agentService->calls.Count("Close"), 1u);
}

TEST_F(ControllerHealthChecks, AgentServiceLinkIsCheckedOnlyInServiceMode)
{
    agentService->active.Set(false);
    // The checks fall at 0, 30 and 60 s, well past the 30 s after which service mode would
    // complain. The silence therefore comes from the run mode and not from too short a wait.
    for (int tick = 0; tick < 3; ++tick) {
        controller->CheckAgentServiceConnection();
        clock.Advance(30s);
    }
    EXPECT_EQ(agentServicesMade, 0);
    EXPECT_TRUE(Diagnostics().empty());

    controller->SetRunMode(RUN_TYPE_MODE_SERVICE);
    // The first check in service mode creates the link object and logs the missing connection, but
    // does not tell the user yet. The 30 s are counted from here.
    controller->CheckAgentServiceConnection();
    EXPECT_EQ(agentServicesMade, 1);
    EXPECT_TRUE(log.Contains(L"CheckAgentServiceConnection: Not connected to Agent Service"));
    // 29 s must stay quiet and one more second must bring the notice, which pins the limit at
    // exactly 30 s.
    clock.Advance(29s);
    controller->CheckAgentServiceConnection();
    EXPECT_TRUE(Diagnostics().empty());
    clock.Advance(1s);
    controller->CheckAgentServiceConnection();
    EXPECT_EQ(Diagnostics(), Strings({"2:Failed to connect to Quillgate Sentrel Agent Service."}));
    agentService->active.Set(true);
    clock.Advance(60s);
    controller->CheckAgentServiceConnection();
    // Diagnostics adds up over the test, so a size of 1 means that the later check on an active
    // link added no entry.
    EXPECT_EQ(Diagnostics().size(), 1u);
    // The later checks reuse the link object of the first one instead of making another.
    EXPECT_EQ(agentServicesMade, 1);
}

TEST_F(ControllerHealthChecks, ConfiguredInterfaceAndMissingInterfaceStatus)
{
    using VELMAR_COMMON::IPVersion;
    const std::vector<CClientNetworkInterface> v4 = {Iface(L"en0")};
    const std::vector<CClientNetworkInterface> v6 = {Iface(L"en0", true)};
    EXPECT_FALSE(CAgentController::IsConfiguredInterfacePresent(VELMAR_COMMON::IP_VERSION_IPV4_ONLY, {}));
    EXPECT_TRUE(CAgentController::IsConfiguredInterfacePresent(VELMAR_COMMON::IP_VERSION_IPV4_ONLY, v4));
    // These three versions each need at least one interface with IPv6. That includes the dual mode
    // that prefers IPv4, where an IPv4-only list is still not enough. IPv4-only mode is content
    // with a plain interface and fails on the empty list.
    for (IPVersion version : {VELMAR_COMMON::IP_VERSION_IPV6_ONLY, VELMAR_COMMON::IP_VERSION_DUAL_PREFER_IPV4,
                              VELMAR_COMMON::IP_VERSION_DUAL_BOTH}) {
        EXPECT_FALSE(CAgentController::IsConfiguredInterfacePresent(version, v4)) << version;
        EXPECT_TRUE(CAgentController::IsConfiguredInterfacePresent(version, v6)) << version;
    }
    controller->UpdateStatusWithMissingInterface(VELMAR_COMMON::IP_VERSION_IPV6_ONLY);
    EXPECT_EQ(listener.calls.LastArgs("UpdateStatus"),
              Strings({"0", "663", "IPv6", "IPv6 Interface not found"}));
    // The dual mode reports the same numbers as the IPv6-only call but leaves both texts empty, so
    // a reader of this status cannot count on a message being there.
    controller->UpdateStatusWithMissingInterface(VELMAR_COMMON::IP_VERSION_DUAL_BOTH);
    EXPECT_EQ(listener.calls.LastArgs("UpdateStatus"), Strings({"0", "663", "", ""}));
}

TEST_F(ControllerHealthChecks, ActionListenerQueuesOneActionPerCommand)
{
    // The listener holds the interface name and the controller. Each command becomes one queued
    // action with that name, and nothing is carried out on the spot.
    CNetworkInterfaceActionListener en0(L"en0", controller.get());
    EXPECT_EQ(en0.GetInterfaceName(), L"en0");
    en0.SetUserAuthInfo("alice", "pa55word", L"");
    auto queued = Drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->GetActionType(), USER_CREDENTIALS);
    EXPECT_EQ(queued[0]->GetIfName(), L"en0");
    EXPECT_EQ(queued[0]->GetAuthInfo(), CUserAuthInfo("alice", "pa55word", false, L""));
    // An empty certificate path gives a single log line. The separate certificate line is expected
    // only when a path was passed, as in the next call.
    EXPECT_EQ(log.Count(L"SetUserAuthInfo:"), 1u);

    en0.SetUserAuthInfo("bob", "x", L"/certs/bob.p12");
    queued = Drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->GetAuthInfo().GetClientCertFilePath(), L"/certs/bob.p12");
    EXPECT_TRUE(log.Contains(L"SetUserAuthInfo: Certificate file for en0 = /certs/bob.p12"));
    // The log has not been cleared in this test, so this covers both credential calls: the first
    // user's password must not appear in any captured line.
    EXPECT_FALSE(log.Contains(L"pa55word"));

    CNetworkInterfaceActionListener en1(L"en1", controller.get());
    en1.Logout();
    en1.Reconnect();
    en1.ToggleManagedState();
    EXPECT_EQ(DrainTexts(), Strings({"LOGOUT (8):en1", "RECONNECT (9):en1", "TOGGLE_STATE (11):en1"}));

    // Without a controller the commands must still be callable. They log the request and queue
    // nothing.
    CNetworkInterfaceActionListener detached(L"en2", nullptr);
    detached.SetUserAuthInfo("alice", "pw", L"");
    detached.Reconnect();
    EXPECT_TRUE(log.Contains(L"Reconnect: Reconnect requested for en2"));
    EXPECT_TRUE(Drain().empty());
}

TEST_F(ControllerHealthChecks, ManagerFactoryRegistersTheInterfaceThenNeedsThePostureServiceClient)
{
    // A component factory that has no posture-service client yet.
    controller.reset();
    // A fresh component factory has no posture-service client until GetBackendAgentComponent is
    // called, and the first half of the test depends on that gap.
    CAgentComponentFactory::FreeInstance();
    factory = CAgentComponentFactory::GetInstance();
    factory->GetUIComponent(&listener);
    MakeController(AGENT_CONTROLLER_PLUGIN);
    qs_test::FakeInterfaceStateListener stateListener;
    // The UI fake hands this listener out when an interface is registered. Setting it to null
    // further down is how a refused registration is played.
    ui->listener.Set(&stateListener);
    CInterfaceManagerFactorySPtr made = CAgentInterfaceManagerFactory::Make(ui);
    EXPECT_EQ(made->CreateInterfaceManager(Iface(L"en0"), controller.get()), nullptr);
    EXPECT_TRUE(
        log.Contains(L"CreateInterfaceManager: Unable to get Client Info Collector object from Component "
                     L"Factory. Caught Exception - Backend Client Component not initialised"));
    // Registration comes before the client is looked up, so en0 keeps its action listener although
    // no manager was made. The cast is needed because Make returns the base type.
    EXPECT_NE(static_cast<CAgentInterfaceManagerFactory&>(*made).GetActionListener(L"en0"), nullptr);
    EXPECT_EQ(ui->calls.LastArgs("NewInterface"), Strings({Iface(L"en0").ToString().c_str(), "1"}));

    // With the client: a real interface manager over its (fake) collector.
    qs_test::FakeConnectionListener connections;
    // This call creates the client in the component factory. The same request for en0 then
    // succeeds, so the earlier failure does not block a retry.
    ASSERT_NE(factory->GetBackendAgentComponent(&connections), nullptr);
    CInterfaceManagerSPtr manager = made->CreateInterfaceManager(Iface(L"en0"), controller.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(dynamic_cast<CInterfaceManager*>(manager.get()), nullptr);
    EXPECT_EQ(manager->GetInterfaceName(), L"en0");
    EXPECT_FALSE(manager->IsSessionActive());

    // Refused registrations and a missing user interface.
    ui->listener.Set(nullptr);
    EXPECT_EQ(made->CreateInterfaceManager(Iface(L"en1"), controller.get()), nullptr);
    EXPECT_TRUE(log.Contains(L"CreateInterfaceManager: Failed to create New Interface."));
    // Built directly instead of through Make in order to pass a null UI, which must give a logged
    // null result and not a crash.
    CAgentInterfaceManagerFactory headless(nullptr);
    EXPECT_EQ(headless.CreateInterfaceManager(Iface(L"en1"), controller.get()), nullptr);
    EXPECT_TRUE(log.Contains(L"CreateInterfaceManager: UI Component is null"));
}

} // namespace
