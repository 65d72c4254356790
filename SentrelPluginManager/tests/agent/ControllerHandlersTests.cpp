// The controller's action handlers and callbacks over fake managers and
// services, handed their actions by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/tests/agent/ControllerFixture.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "testsupport/agentfakes/ClockActionWait.h"

using namespace std::chrono_literals;
using qs_test::Iface;
using VELMAR_COMMON::SystemUtils;

namespace {

class ControllerHandlers : public qs_test::ControllerTest {};

std::vector<std::string> Strings(std::initializer_list<const char*> items)
{
    return std::vector<std::string>(items.begin(), items.end());
}

TEST_F(ControllerHandlers, ActionsReachTheirManagerOnlyOnceItExists)
{
    // Credentials before the interface's IF_UP are dropped; after it they arrive.
    auto credentials = Act(USER_CREDENTIALS);
    credentials->SetAuthInfo(CUserAuthInfo("alice", "secret", L""));
    Handle(credentials);
    EXPECT_TRUE(log.Contains(L"HandleUserCredentials: Ignore user credentails for unknown interface: en0"));
    EXPECT_TRUE(managers->Made().empty());
    auto en0 = Up(L"en0");
    Handle(credentials);
    EXPECT_EQ(en0->calls.Count("HandleUserCredentials"), 1u);

    // A second IF_UP reuses the manager.
    Handle(IF_UP, L"en0");
    EXPECT_EQ(managers->calls.Count("CreateInterfaceManager"), 1u);
    EXPECT_EQ(en0->calls.Count("HandleIfUp"), 2u);

    // Forwarding to a known interface, and the drop for an unknown one.
    const struct {
        tagActionType type;
        const char* call;
        const wchar_t* drop;
    } forwards[] = {
        {AUTH_SERVERS, "HandleAuthServers",
         L"HandleAuthServers: Ignore auth servers active for unknown interface: en9"},
        {LOGOUT, "HandleLogout", L"HandleLogout: Ignore Logout for unknown interface: en9"},
        {CONTROL_CONNECTION_DOWN, "HandleControlConnectionDown",
         L"Ignore Control connection down for unknown interface: en9"},
        {TOGGLE_STATE, "HandleToggleState",
         L"HandleToggleState: Ignore Toggle State for unknown interface: en9"},
        {NOTIFICATION, "HandleNotification",
         L"HandleNotification: Ignore Notification for unknown interface: en9"},
        {BOUNCE, "HandleBounce", L"HandleBounce: Ignore Bounce for unknown interface: en9"},
        {RESTARTSESSION, "HandleRestartSession",
         L"HandleRestartSession: Ignore RestartSession for unknown interface: en9"},
    };
    for (const auto& f : forwards) {
        SCOPED_TRACE(f.call);
        Handle(f.type, L"en0");
        EXPECT_EQ(en0->calls.Count(f.call), 1u);
        Handle(f.type, L"en9");
        EXPECT_TRUE(log.Contains(f.drop));
    }
    EXPECT_EQ(managers->calls.Count("CreateInterfaceManager"), 1u);

    // Server requests without their request are dropped by the handlers too.
    controller->HandleNotification(L"en0", nullptr);
    controller->HandleBounce(L"en0", nullptr);
    controller->HandleRestartSession(L"en0", nullptr);
    EXPECT_TRUE(log.Contains(L"HandleNotification: Ignore Notification for interface: en0"));
    EXPECT_TRUE(log.Contains(L"HandleBounce: Ignore Bounce for interface: en0"));
    EXPECT_TRUE(log.Contains(L"HandleRestartSession: Ignore RestartSession for interface: en0"));
    EXPECT_EQ(en0->calls.Count("HandleNotification"), 1u);
    EXPECT_EQ(en0->calls.Count("HandleBounce"), 1u);
    EXPECT_EQ(en0->calls.Count("HandleRestartSession"), 1u);
}

TEST_F(ControllerHandlers, InterfaceDownReconnectAndOutdatedAgent)
{
    auto en0 = Up(L"en0");
    auto en1 = Up(L"en1");
    // IF_DOWN of a managed interface is reported whatever the manager does.
    Handle(IF_DOWN, L"en0");
    Handle(IF_DOWN, L"en5");
    EXPECT_EQ(en0->calls.Count("HandleIfDown"), 1u);
    EXPECT_EQ(Diagnostics(), Strings({"2:Interface Down: en0"}));
    EXPECT_TRUE(log.Contains(L"HandleIfDown: Ignore IfDown for unknown interface: en5"));

    // RECONNECT reconnects every manager whatever it names.
    Handle(RECONNECT, L"");
    Handle(RECONNECT, L"en0");
    EXPECT_EQ(en0->calls.Count("HandleReconnect"), 2u);
    EXPECT_EQ(en1->calls.Count("HandleReconnect"), 2u);

    Handle(AGENT_OUTDATED, L"");
    EXPECT_EQ(controller->GetInterfaceManagerCount(), 0u);
    EXPECT_EQ(en0->calls.Count("HandleTerminate"), 1u);
    EXPECT_EQ(ui->calls.CallsOf("RemoveInterface").size(), 2u);
    auto fresh = Up(L"en0");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, en0);
    EXPECT_EQ(controller->GetInterfaceManager(L"en0"), fresh);
}

TEST_F(ControllerHandlers, BackendUpRestartsManagementWithTheLastPositiveDelay)
{
    const struct {
        int en0, en1;
        bool active;
        std::vector<std::string> startManaged; // empty: no request
    } cases[] = {
        {10, 0, true, {"en0,en1", "10"}},
        {10, 20, true, {"en0,en1", "20"}},
        {0, -1, true, {"en0,en1", "-1"}},
        {10, 20, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.en0) + " " + std::to_string(c.en1) + (c.active ? " active" : " idle"));
        MakeController(AGENT_CONTROLLER_PLUGIN);
        auto en0 = Up(L"en0", c.active, c.en0);
        auto en1 = Up(L"en1", c.active, c.en1);
        Collector().calls.Clear();
        listener.calls.Clear();
        const size_t sleeps = clock.Sleeps().size();
        Handle(BACKEND_UP, L"");
        ASSERT_EQ(clock.Sleeps().size(), sleeps + 1);
        EXPECT_EQ(clock.Sleeps().back(), 700ms);
        EXPECT_EQ(Collector().calls.LastArgs("StartManaged"), c.startManaged);
        EXPECT_EQ(en0->calls.Count("HandleConnectionEstablished"), c.active ? 1u : 0u);
        EXPECT_EQ(Diagnostics(),
                  Strings({"0:Connection to Quillgate Agent Controller Service established."}));
    }
}

TEST_F(ControllerHandlers, LibraryUpdateIsReportedOnceByThePlugInOnly)
{
    const std::string confDir =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir());
    const std::string userDir =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetCurrentUserLogDir());
    ASSERT_TRUE(qs_posix::CreateFolders(userDir, 0700));
    const auto install = [&](const std::string& version) {
        ASSERT_TRUE(qs_posix::WriteFileAtomic(confDir + "/" + SystemUtils::AGENT_LIBRARY_VERSION_FILE_NAME,
                                              "AGENT_LIBRARY_VERSION= " + version + "\t\n"));
    };
    for (tagAgentControllerType type : {AGENT_CONTROLLER_SERVICE, AGENT_CONTROLLER_PLUGIN}) {
        SCOPED_TRACE(static_cast<int>(type));
        MakeController(type);
        install("6.9.0");
        ASSERT_TRUE(SystemUtils::SaveAgentLibraryVersionForCurrentUser());
        install("6.10.1");
        listener.calls.Clear();
        Handle(BACKEND_UP, L"");
        Handle(BACKEND_UP, L"");
        size_t reports = 0;
        for (const std::string& d : Diagnostics())
            reports += d == "0:Successfully updated the Sentrel Agent Library to version 6.10.1." ? 1 : 0;
        EXPECT_EQ(reports, type == AGENT_CONTROLLER_PLUGIN ? 1u : 0u);
    }
}

TEST_F(ControllerHandlers, DownNoticesRepeatEveryThirtySecondsAndReArmOnUp)
{
    const struct {
        tagActionType down, up;
        const char* service;
    } links[] = {{BACKEND_DOWN, BACKEND_UP, "Quillgate Agent Controller Service"},
                 {AGENT_SERVICE_DOWN, AGENT_SERVICE_UP, "Quillgate Sentrel Agent Service"}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.service);
        MakeController(AGENT_CONTROLLER_PLUGIN);
        listener.calls.Clear();
        const std::string closed = std::string("2:Connection with ") + l.service + " got closed.";
        const std::string notConnected = std::string("2:Not connected to ") + l.service + ".";
        const std::string up = std::string("0:Connection to ") + l.service + " established.";
        Handle(l.down, L"");
        clock.Advance(29s);
        Handle(l.down, L"");
        clock.Advance(1s);
        Handle(l.down, L"");
        Handle(l.down, L"");
        Handle(l.up, L"");
        Handle(l.down, L"");
        EXPECT_EQ(Diagnostics(), (std::vector<std::string>{closed, notConnected, up, closed}));
    }
}

TEST_F(ControllerHandlers, BackendDownStopsEveryManagerButKeepsTheEntries)
{
    auto en0 = Up(L"en0");
    Up(L"en1");
    Handle(BACKEND_DOWN, L"");
    EXPECT_EQ(en0->calls.Count("HandleTerminate"), 1u);
    EXPECT_EQ(ui->calls.CallsOf("RemoveInterface").size(), 2u);
    EXPECT_EQ(controller->GetInterfaceManagerCount(), 2u);
    Handle(IF_UP, L"en0");
    EXPECT_EQ(managers->calls.Count("CreateInterfaceManager"), 2u);
}

TEST_F(ControllerHandlers, WakeBouncesUnlessTheMarkerSaysNotThenRestartsEverySession)
{
    auto en0 = Up(L"en0");
    auto en1 = Up(L"en1");
    Handle(POWER_STATE_CHANGE, L"");
    EXPECT_EQ(Collector().calls.LastArgs("BounceManaged"), Strings({"1", "-1"}));
    EXPECT_EQ(en0->calls.Count("RestartSession"), 1u);
    EXPECT_EQ(en1->calls.Count("RestartSession"), 1u);

    const std::string confDir =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir());
    ASSERT_TRUE(qs_posix::WriteFileAtomic(confDir + "/.disableBounceAfterWakeup", ""));
    Handle(POWER_STATE_CHANGE, L"");
    EXPECT_EQ(Collector().calls.Count("BounceManaged"), 1u);
    EXPECT_EQ(en0->calls.Count("RestartSession"), 2u);
}

TEST_F(ControllerHandlers, AWakeWithoutCollectorIsLoggedAndTheNextActionStillRuns)
{
    qs_test::ClockActionWait wait;
    backend->collector.Set(nullptr);
    controller->SetActionWait(&wait);
    ASSERT_TRUE(controller->Start());
    ASSERT_TRUE(wait.WaitForWaits(1));
    controller->Enqueue(Act(POWER_STATE_CHANGE, L""));
    controller->Enqueue(Act(IF_UP, L"en7"));
    ASSERT_TRUE(managers->calls.WaitForCall("CreateInterfaceManager"));
    controller->Stop();
    EXPECT_TRUE(log.Contains(L"ResetAgentState: Failed to get Client Info Collector Object"));
    EXPECT_TRUE(
        log.Contains(L"Run: Caught exception while handling action=POWER_STATE_CHANGE (15). Exception - "
                     L"Failed to Reset Agent State "));
}

// The entry points of other threads: what each queues or passes on.
TEST_F(ControllerHandlers, CallbacksQueueOrForward)
{
    controller->ConnectionEstablished(BACKEND_CLIENT_POSTURE_SERVICE, "BackendClient");
    controller->ConnectionEstablished(BACKEND_CLIENT_AGENT_SERVICE, "AgentServiceClient");
    controller->ConnectionEstablished(static_cast<BackendClientType>(3), "x");
    controller->ConnectionClosed(BACKEND_CLIENT_POSTURE_SERVICE, "BackendClient");
    controller->ConnectionClosed(BACKEND_CLIENT_AGENT_SERVICE, "AgentServiceClient");
    controller->ConnectionClosed(static_cast<BackendClientType>(3), "x");
    controller->InterfaceDown(L"en0", true);
    controller->InterfaceDown(L"en0", false);
    controller->InterfaceDown(L"", false);
    controller->InterfaceUp(CClientNetworkInterface());
    controller->ControlChannelClosed(L"en2");
    controller->HealthInfoChanged(true);
    EXPECT_EQ(DrainTexts(), Strings({"BACKEND_UP (12):", "AGENT_SERVICE_UP (50):", "BACKEND_DOWN (13):",
                                     "AGENT_SERVICE_DOWN (51):", "IF_DOWN (4):en0", "IF_DOWN (4):en0",
                                     "CONTROL_CONNECTION_DOWN (10):en2", "HEALTH_STATE_CHANGE (5):"}));
    EXPECT_TRUE(log.Contains(L"ConnectionClosed: Ignoring unknown client type 3"));

    controller->InterfaceUp(Iface(L"en3"));
    const auto up = Drain();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->GetClientNetworkInterface().m_wsIfName, L"en3");
    ASSERT_EQ(Diagnostics().size(), 1u);
    EXPECT_EQ(Diagnostics()[0].rfind("0:Interface Up: ", 0), 0u);

    // Health results: a failure without messages is an empty AuthFail.
    CHealthEvaluationResponse failed;
    failed.SetSuccess(false);
    controller->AgentHealthStatus(L"en0", failed);
    EXPECT_EQ(listener.calls.LastArgs("AuthFail"), Strings({"en0", "", "0"}));

    // Presentation messages pass on unchanged, texts or not.
    controller->AgentUpdateStatus(StatusUpdateInfo());
    controller->AgentDiagnosticLogMessage(9, L"odd level");
    controller->AgentButtonsState(L"en0", 5);
    EXPECT_EQ(listener.calls.Count("UpdateStatus"), 1u);
    EXPECT_EQ(listener.calls.LastArgs("DiagnosticLogMessage"), Strings({"9", "odd level"}));
    EXPECT_EQ(listener.calls.LastArgs("SetButtonStates"), Strings({"en0", "5"}));
    CAgentController::SetInterfaceStateListener(nullptr);
    controller->AgentNotifyMessage(L"en0", L"m", "");
    EXPECT_TRUE(log.Contains(L"AgentNotifyMessage: Interface State Listener is NULL."));
    CAgentController::SetInterfaceStateListener(&listener);

    // Client ids: the second id wins, an unknown server has none.
    controller->SetClientId("Quillgate Agent", "a");
    controller->SetClientId("Quillgate Agent", "b");
    EXPECT_EQ(controller->GetClientId("Quillgate Agent"), "b");
    EXPECT_EQ(controller->GetClientId("never seen"), "");
}

TEST_F(ControllerHandlers, DisplayMessageGoesToTheOldestSession)
{
    const struct {
        const char* label;
        bool active0, active1;
        int64_t time0, time1;
        const char* expected; // nullptr: nothing queued
    } cases[] = {
        {"older en1", true, true, 1000, 900, "NOTIFICATION (6):en1"},
        {"equal times", true, true, 1000, 1000, "NOTIFICATION (6):en0"},
        {"none active", false, false, 1000, 900, nullptr},
        {"at the bound", true, false, 0x7FFFFFFFFLL, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MakeController(AGENT_CONTROLLER_PLUGIN);
        Up(L"en0", c.active0, -1, c.time0);
        Up(L"en1", c.active1, -1, c.time1);
        controller->DisplayMessage("info", "Remediating");
        const auto queued = Drain();
        if (!c.expected) {
            EXPECT_TRUE(queued.empty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0]->GetActionTypeAsString() + ":" + qs_test::Arg(queued[0]->GetIfName()),
                  c.expected);
        ASSERT_NE(queued[0]->GetNotificationRequest(), nullptr);
        EXPECT_NE(queued[0]->GetNotificationRequest()->ToString().find("Remediating"), std::string::npos);
    }
}

TEST_F(ControllerHandlers, PowerNoticesAndReconnectRequests)
{
    auto en0 = Up(L"en0");
    controller->SystemPowerStateChange(SYSTEM_WILL_HIBERNATE);
    EXPECT_EQ(en0->powerState.Get(), SYSTEM_WILL_HIBERNATE);
    EXPECT_TRUE(Drain().empty());
    controller->SystemPowerStateChange(SYSTEM_DID_WAKE_FROM_HIBERNATE);
    EXPECT_EQ(en0->powerState.Get(), SYSTEM_DID_WAKE_FROM_HIBERNATE);
    const auto wake = Drain();
    ASSERT_EQ(wake.size(), 1u);
    EXPECT_EQ(wake[0]->GetActionType(), POWER_STATE_CHANGE);
    EXPECT_EQ(wake[0]->GetPowerState(), SYSTEM_DID_WAKE_FROM_HIBERNATE);
    controller->SystemPowerStateChange(static_cast<SystemPowerState>(7));
    EXPECT_EQ(en0->calls.Count("SetSystemPowerState"), 2u);
    EXPECT_TRUE(log.Contains(L"SystemPowerStateChange: Ignoring unknown power state - 7"));

    // Reconnect: only in Service mode; the plug-in asks the service, the
    // service queues it.
    EXPECT_FALSE(controller->StartReconnect(L""));
    EXPECT_TRUE(log.Contains(L"StartReconnect: Ignoring StartReconnect as AgentRunMode is not Service - 1"));
    controller->SetRunMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    factory->GetAgentServiceComponent(controller.get());
    agentService->active.Set(false);
    EXPECT_FALSE(controller->StartReconnect(L""));
    EXPECT_TRUE(log.Contains(L"StartReconnect: Agent Service Component is not active"));
    agentService->active.Set(true);
    EXPECT_TRUE(controller->StartReconnect(L"en0"));
    EXPECT_EQ(agentService->ownCollector.calls.LastArgs("StartReconnnect"), Strings({"en0"}));
    EXPECT_TRUE(Drain().empty());

    MakeController(AGENT_CONTROLLER_SERVICE, VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    EXPECT_EQ(SystemUtils::GetSentrelAgentType(), "SentrelAgentService");
    EXPECT_TRUE(controller->StartReconnect(L""));
    EXPECT_EQ(DrainTexts(), Strings({"RECONNECT (9):"}));
}

// A manager and a collector that note their calls in one shared sequence.
struct Sequence {
    std::mutex mutex;
    std::vector<std::string> steps;
    void Add(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
};

class SequencedManager : public qs_test::FakeInterfaceManager {
public:
    SequencedManager(const std::wstring& name, Sequence& seq) : FakeInterfaceManager(name), m_seq(seq) {}
    void HandleReconnect() override
    {
        FakeInterfaceManager::HandleReconnect();
        m_seq.Add("logout " + qs_test::Arg(interfaceName.Get()) + (closing.Get() ? " closing" : ""));
    }

private:
    Sequence& m_seq;
};

class SequencedCollector : public qs_test::FakeClientInfoCollector {
public:
    explicit SequencedCollector(Sequence& seq) : m_seq(seq) {}
    void BounceManaged(bool now, int delay) override
    {
        FakeClientInfoCollector::BounceManaged(now, delay);
        m_seq.Add("bounce " + std::to_string(now) + " " + std::to_string(delay));
    }

private:
    Sequence& m_seq;
};

// The 3 s pause of the logout: the managers mutex must be free meanwhile.
class PauseProbeClock : public qs_test::ManualClock {
public:
    std::function<void()> onPause;
    void Sleep(std::chrono::milliseconds d) override
    {
        ManualClock::Sleep(d);
        if (d == 3s && onPause)
            onPause();
    }
};

TEST_F(ControllerHandlers, ShutDownLogsEverySessionOutBeforeTheBounce)
{
    const struct {
        const char* label;
        int en0, en1;
        bool onThread; // the controller thread runs and another thread shuts down
        const char* bounce;
    } cases[] = {
        {"delays 5 and 0", 5, 0, false, "bounce 0 5"},
        {"no delay", 0, -1, false, "bounce 0 -1"},
        // Minutes, passed on as they are: the collector applies the cap.
        {"a long delay", 100000, 0, false, "bounce 0 100000"},
        {"from another thread", 5, 0, true, "bounce 0 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Sequence seq;
        SequencedCollector collector(seq);
        backend->collector.Set(&collector);
        MakeController(AGENT_CONTROLLER_PLUGIN);
        // Managers the test makes itself, put in through a factory of its own.
        auto own = std::make_shared<SequencedManager>(L"en0", seq);
        auto other = std::make_shared<SequencedManager>(L"en1", seq);
        own->logoutBounceDelay.Set(c.en0);
        other->logoutBounceDelay.Set(c.en1);
        struct Factory : CInterfaceManagerFactory {
            std::vector<CInterfaceManagerSPtr> made;
            CInterfaceManagerSPtr CreateInterfaceManager(const CClientNetworkInterface&,
                                                         CAgentController*) override
            {
                auto m = made.front();
                made.erase(made.begin());
                return m;
            }
        };
        auto ownFactory = std::make_shared<Factory>();
        ownFactory->made = {own, other};
        qs_test::TestController shutting(ownFactory);
        shutting.GetOrCreateInterfaceManager(Iface(L"en0"));
        shutting.GetOrCreateInterfaceManager(Iface(L"en1"));

        PauseProbeClock pauseClock;
        bool mutexFreeDuringPause = false;
        pauseClock.onPause = [&] {
            auto probe = std::async(std::launch::async, [&] { return shutting.GetInterfaceManagerCount(); });
            mutexFreeDuringPause = probe.wait_for(5s) == std::future_status::ready;
        };
        qs_test::ClockActionWait wait;
        if (c.onThread) {
            shutting.SetActionWait(&wait);
            ASSERT_TRUE(shutting.Start());
            ASSERT_TRUE(wait.WaitForWaits(1));
        }
        shutting.ShutDown();
        const auto steps = seq.Get();
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(steps.front(), "logout en0 closing");
        EXPECT_NE(std::find(steps.begin(), steps.end(), "logout en1 closing"), steps.end());
        EXPECT_EQ(steps.back(), c.bounce);
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                                [](const std::string& s) { return s.rfind("bounce", 0) == 0; }),
                  1);
        EXPECT_TRUE(mutexFreeDuringPause);
        EXPECT_EQ(pauseClock.Sleeps().back(), 3000ms);
        if (c.onThread)
            shutting.Stop();
        backend->collector.Set(&backend->ownCollector);
    }
}

TEST_F(ControllerHandlers, LogoutOfAnEmptyMapStillPauses)
{
    int delay = -1;
    controller->LogoutAllSessions(delay);
    EXPECT_EQ(delay, -1);
    EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>{3000ms});
    EXPECT_TRUE(Drain().empty());
}

TEST_F(ControllerHandlers, CredentialsAreCachedOnlyWhenCachingIsOn)
{
    CAgentResourceHolder* holder = factory->GetAgentResouceHolder();
    ASSERT_NE(holder, nullptr);
    const CUserAuthInfo alice("alice", "s3cret-pw", L"");
    for (const char* pref : {"", "yes", "TRUE", "false"}) {
        SCOPED_TRACE(pref);
        holder->UpdateUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM, pref);
        controller->SetCachedCredentials(L"en0", alice);
        const bool on = std::string(pref) == "TRUE";
        EXPECT_EQ(controller->GetCachedCredentials().IsSet(), on);
        if (on) {
            EXPECT_EQ(controller->GetCachedCredentials().GetPassword(), "s3cret-pw");
        }
    }
    // Turning caching off wiped what was cached.
    holder->UpdateUserPref(CAgentResourceHolder::CRED_CACHE_ENABLE_PARAM, "true");
    EXPECT_FALSE(controller->GetCachedCredentials().IsSet());
    EXPECT_FALSE(log.Contains(L"s3cret-pw"));
    controller->SetCachedCredentialsValidity(15);
}

} // namespace
