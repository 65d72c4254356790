// The interface manager's states, timers and entry actions on a manual clock,
// with a scripted session and the recording fakes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeAuthServerQueryControl.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using namespace VELMAR_COMMON;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// A session whose round, logout, bounce and control channel are scripted.
class ScriptedSession : public CAuthSession {
public:
    using CAuthSession::CAuthSession;

    bool Authenticate(CUserAuthInfo credentials, std::list<CNetworkInterfaceInfo>, bool& isError) override
    {
        authenticated.push_back(credentials.GetUsername());
        isError = authError;
        return authResult;
    }
    bool Logout() override
    {
        ++logouts;
        return logoutResult;
    }
    bool Bounce(const std::wstring&, int, const std::wstring&) override
    {
        ++bounces;
        return bounceResult;
    }
    bool IsControlChannelActive() override { return channelActive; }

    std::vector<std::string> authenticated;
    bool authResult = true;
    bool authError = false;
    int logouts = 0;
    bool logoutResult = true;
    int bounces = 0;
    bool bounceResult = false;
    bool channelActive = false;
};

// A listener whose SessionActive fails.
class ThrowingListener : public qs_test::FakeInterfaceStateListener {
public:
    void SessionActive(const std::wstring&) override { throw std::runtime_error("listener broke"); }
};

class InterfaceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        const std::string conf = SystemUtils::GetAgentConfFileFullPath();
        m_confDir = conf.substr(0, conf.rfind('/'));
        ASSERT_TRUE(qs_posix::CreateFolders(m_confDir, 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(conf, "ServerCommunicationMode=IP\n"));
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        CInterfaceManager::ResetTables();
        SetAllowed(true);
        CInterfaceManager::SetSessionFactory(
            [this](const CClientNetworkInterface& i, CAuthChannelComponentSPtr c, IClientInfoCollector* col,
                   IInterfaceStateListener* l, IControllerNotification* n, CInterfaceManager* m) {
                auto s = std::make_shared<ScriptedSession>(i, c, col, l, n, m);
                session = s.get();
                return s;
            });
        Make(&listener);
    }
    void TearDown() override
    {
        manager.reset();
        CInterfaceManager::SetSessionFactory(nullptr);
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        CInterfaceManager::ResetTables();
        UnpinConsoleUser();
        SystemUtils::SetAgentServiceMode(false);
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    void SetAllowed(bool allowed)
    {
        CInterfaceManager::Services services;
        services.discovery = &discovery;
        services.typeAllowed = [allowed](tagInterfaceType) { return allowed; };
        CInterfaceManager::SetServices(services);
    }
    void Make(IInterfaceStateListener* l)
    {
        manager.reset();
        manager = std::make_unique<CInterfaceManager>(iface, &collector, l, &notification);
    }
    void Adopt(const std::function<void(CAgentSettings&)>& edit = {})
    {
        auto settings = std::make_shared<CAgentSettings>();
        if (edit)
            edit(*settings);
        session->SetInterfaceState(std::make_shared<CInterfaceState>("127.0.0.1", URL(), settings));
    }
    void Advance(milliseconds d) { clock.Advance(d); }
    size_t Queries() const { return discovery.calls.Count("StartAuthServerQuery"); }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    std::string m_confDir;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    CClientNetworkInterface iface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2", false};
    qs_test::FakeAuthServerQueryControl discovery;
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    ScriptedSession* session = nullptr;
    std::unique_ptr<CInterfaceManager> manager;
};

} // namespace

TEST_F(InterfaceManagerTest, QuietPeriodEndsAtOneHundredFiftySeconds)
{
    manager->SetState(AUTH_COMPLETE);
    Advance(milliseconds(149900));
    EXPECT_TRUE(manager->InQuietPeriod());
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), AUTH_COMPLETE);
    EXPECT_EQ(session->logouts, 0);
    Advance(milliseconds(100));
    EXPECT_FALSE(manager->InQuietPeriod());
    manager->HandleNoOp();
    EXPECT_EQ(session->logouts, 1) << "the missing control channel ends the session";
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_EQ(Queries(), 1u);
}

TEST_F(InterfaceManagerTest, RetryTimers)
{
    struct Case {
        const char* label;
        bool allowed;
        int notYet;
        int due;
    } cases[] = {
        {"discovery", true, 29, 30},
        {"refused interface type", false, 600, 601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetAllowed(c.allowed);
        Make(&listener);
        discovery.calls.Clear();
        manager->HandleIfUp(iface);
        ASSERT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
        ASSERT_EQ(Queries(), 1u);
        Advance(seconds(c.notYet));
        manager->HandleNoOp();
        EXPECT_EQ(Queries(), 1u);
        Advance(seconds(c.due - c.notYet));
        manager->HandleNoOp();
        EXPECT_EQ(Queries(), 2u);
    }
}

TEST_F(InterfaceManagerTest, MonitorMovesToDiscoveryAfterThreeHundredSeconds)
{
    manager->SetState(MONITOR_AUTH_SERVER);
    Advance(seconds(299));
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), MONITOR_AUTH_SERVER);
    Advance(seconds(1));
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_EQ(Queries(), 1u);
}

TEST_F(InterfaceManagerTest, RetryIsDueAtOnceAfterResetIpOrDoAuth)
{
    manager->HandleIfUp(iface);
    ASSERT_EQ(Queries(), 1u);
    manager->HandleNoOp();
    EXPECT_EQ(Queries(), 1u);
    manager->ResetIp();
    manager->HandleNoOp();
    EXPECT_EQ(Queries(), 2u);

    session->authResult = false;
    session->authError = true;
    manager->DoAuth(CUserAuthInfo("alice", "pw", L""));
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    manager->HandleNoOp();
    EXPECT_EQ(Queries(), 3u);
}

TEST_F(InterfaceManagerTest, MoveKeepsTheStateClockAndSetRestartsIt)
{
    manager->SetState(MONITOR_AUTH_SERVER);
    Advance(seconds(200));
    manager->MoveToState(MONITOR_AUTH_SERVER);
    EXPECT_EQ(manager->SecsInThisState(), 200u);
    manager->SetState(MONITOR_AUTH_SERVER);
    EXPECT_EQ(manager->SecsInThisState(), 0u);
    EXPECT_TRUE(
        log.Contains(L"SetState: Moving from MONITOR_AUTH_SERVER (6) to MONITOR_AUTH_SERVER (6) after 200 "
                     L"seconds"));
}

TEST_F(InterfaceManagerTest, WallClockStepsMoveNoTimer)
{
    manager->HandleIfUp(iface);
    Advance(seconds(10));
    for (int hours : {1, -1}) {
        clock.SetWall(clock.Now() + std::chrono::hours(hours));
        manager->HandleNoOp();
        EXPECT_EQ(Queries(), 1u) << hours;
        EXPECT_EQ(manager->SecsInThisState(), 10u) << hours;
    }
    manager->SetState(AUTH_COMPLETE);
    clock.SetWall(clock.Now() - std::chrono::hours(1));
    Advance(seconds(150));
    EXPECT_FALSE(manager->InQuietPeriod());
}

TEST_F(InterfaceManagerTest, AuthCompleteOutsideTheQuietPeriod)
{
    struct Case {
        const char* label;
        bool channel;
        bool address;
        const char* console; // "self", "other" or "" (nobody)
        bool service;
        tagState expected;
        int logouts;
    } cases[] = {
        {"channel up", true, true, "self", false, AUTH_COMPLETE, 0},
        {"channel lost", false, true, "self", false, AUTH_SERVER_DISCOVERY, 1},
        {"channel lost, other user", false, true, "other", false, AUTH_COMPLETE, 0},
        {"channel lost, nobody", false, true, "", false, AUTH_COMPLETE, 0},
        {"address lost", true, false, "self", false, DOWN, 1},
        {"service, other user", false, true, "other", true, AUTH_SERVER_DISCOVERY, 1},
        {"service, address lost", false, false, "other", true, DOWN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make(&listener);
        SystemUtils::SetAgentServiceMode(c.service);
        const std::string self = SystemUtils::GetCurrentProcessUsername();
        PinConsoleUser(std::string(c.console) == "self"    ? self
                       : std::string(c.console) == "other" ? "other-user"
                                                           : "");
        session->channelActive = c.channel;
        manager->SetState(AUTH_COMPLETE);
        if (!c.address)
            manager->ResetIp();
        Advance(seconds(150));
        manager->HandleNoOp();
        EXPECT_EQ(manager->GetState(), c.expected);
        EXPECT_EQ(session->logouts, c.logouts);
    }
}

TEST_F(InterfaceManagerTest, SessionExpiryWithinFiveSecondsStartsANewSession)
{
    manager->SetState(AUTH_COMPLETE);
    session->SetSessionTimeout(5);
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), AUTH_COMPLETE);
    Advance(seconds(1));
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_EQ(session->logouts, 1);
    EXPECT_EQ(listener.calls.Count("StartNewSession"), 1u);
}

TEST_F(InterfaceManagerTest, LogoutAndStopManaged)
{
    struct Case {
        const char* label;
        bool closing;
        int delay;
        bool logoutResult;
        bool bounceIfFails;
        bool bounceResult;
        bool result;
        bool stopManaged;
        int bounces;
    } cases[] = {
        {"plain", false, -1, true, true, false, false, true, 0},
        {"closing, no delay", true, -1, true, true, false, false, false, 0},
        {"closing, zero delay", true, 0, true, true, false, false, false, 0},
        {"closing, delay", true, 5, true, true, false, false, true, 0},
        {"logout fails, bounce works", false, -1, false, true, true, true, true, 1},
        {"logout fails, no bounce", false, -1, false, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make(&listener);
        collector.calls.Clear();
        Adopt([&c](CAgentSettings& s) { s.SetLogoutBounceDelay(c.delay); });
        manager->SetIsClosing(c.closing);
        session->logoutResult = c.logoutResult;
        session->bounceResult = c.bounceResult;
        EXPECT_EQ(manager->DoLogout(c.bounceIfFails), c.result);
        EXPECT_EQ(session->bounces, c.bounces);
        EXPECT_TRUE(manager->GetNotifyReadyForAuth());
        EXPECT_EQ(collector.calls.Count("StopManaged"), c.stopManaged ? 1u : 0u);
        if (c.stopManaged) {
            EXPECT_EQ(collector.calls.LastArgs("StopManaged")[1], std::to_string(c.delay));
        }
    }
}

TEST_F(InterfaceManagerTest, WaitForCredentialsVariants)
{
    struct Case {
        const char* label;
        bool healthOnly;
        bool cached;
        bool service;
        std::vector<std::string> authenticated;
        bool asked;
    } cases[] = {
        {"health only", true, true, false, {"001122334455"}, false},
        {"cached", false, true, false, {"bob"}, false},
        {"ask the user", false, false, false, {}, true},
        {"service mode", false, true, true, {"001122334455"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        listener.calls.Clear();
        Make(&listener);
        SystemUtils::SetAgentServiceMode(c.service);
        notification.cachedCredentials.Set(c.cached ? CUserAuthInfo("bob", "pw", L"") : CUserAuthInfo());
        Adopt([&c](CAgentSettings& s) { s.SetHealthOnly(c.healthOnly); });
        manager->SetState(WAIT_FOR_CREDENTIALS);
        manager->DoWaitForAuthCredentials();
        EXPECT_EQ(session->authenticated, c.authenticated);
        EXPECT_EQ(listener.calls.Count("WaitingForUserCredentials"), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(listener.calls.LastArgs("DiagnosticLogMessage"),
                      (std::vector<std::string>{"0", "en0: Waiting for Credentials"}));
        }
        const auto cachedCalls = listener.calls.CallsOf("UsingCachedCredentials");
        if (std::string(c.label) == "cached") {
            ASSERT_EQ(cachedCalls.size(), 1u);
            EXPECT_EQ(cachedCalls[0].args[1], "bob");
            EXPECT_EQ(cachedCalls[0].args[2], "password empty") << "the listener never gets the password";
            EXPECT_EQ(manager->GetState(), AUTH_COMPLETE);
        } else {
            EXPECT_TRUE(cachedCalls.empty());
        }
    }
}

TEST_F(InterfaceManagerTest, DoAuthOutcomes)
{
    struct Case {
        const char* label;
        bool success;
        bool error;
        const char* console;
        bool service;
        tagState from;
        tagState expected;
    } cases[] = {
        {"success", true, false, "self", false, AUTH_SERVER_DISCOVERY, AUTH_COMPLETE},
        {"error", false, true, "self", false, WAIT_FOR_CREDENTIALS, AUTH_SERVER_DISCOVERY},
        {"refused", false, false, "self", false, WAIT_FOR_CREDENTIALS, MONITOR_AUTH_SERVER},
        {"other user, waiting", false, false, "other", false, WAIT_FOR_CREDENTIALS, AUTH_SERVER_DISCOVERY},
        {"other user, elsewhere", false, true, "other", false, LOGGED_OUT, LOGGED_OUT},
        {"service error", false, true, "other", true, AUTH_SERVER_DISCOVERY, MONITOR_AUTH_SERVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make(&listener);
        SystemUtils::SetAgentServiceMode(c.service);
        PinConsoleUser(std::string(c.console) == "self" ? SystemUtils::GetCurrentProcessUsername()
                                                        : "other-user");
        session->authResult = c.success;
        session->authError = c.error;
        manager->SetState(c.from);
        manager->DoAuth(CUserAuthInfo("alice", "pw", L""));
        EXPECT_EQ(manager->GetState(), c.expected);
    }
    EXPECT_EQ(notification.calls.Count("SetCachedCredentials"), 1u)
        << "after the one success with a password";
}

TEST_F(InterfaceManagerTest, FailuresInStepsAreCaughtAtTheHandler)
{
    discovery.startFailure.Set("Failed to query active auth servers");
    EXPECT_NO_THROW(manager->HandleIfUp(iface));
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_TRUE(log.Contains(L"HandleIfUp: Ethernet - Failed to query active auth servers"));
    Advance(seconds(30));
    EXPECT_NO_THROW(manager->HandleNoOp());
    EXPECT_EQ(Queries(), 2u);

    ThrowingListener throwing;
    Make(&throwing);
    manager->SetState(AUTH_COMPLETE);
    EXPECT_NO_THROW(manager->HandleNoOp());
    EXPECT_TRUE(log.Contains(L"HandleNoOp: Ethernet - listener broke"));
    EXPECT_EQ(manager->GetState(), AUTH_COMPLETE);
}

TEST_F(InterfaceManagerTest, DownRepeatsItsEntryActionEveryTick)
{
    manager->HandleNoOp();
    manager->HandleNoOp();
    EXPECT_EQ(session->logouts, 2);
    EXPECT_EQ(listener.calls.Count("InterfaceDown"), 2u);
    EXPECT_EQ(discovery.calls.Count("StopAuthServerQuery"), 2u);

    manager->SetSystemPowerState(SYSTEM_WILL_SLEEP);
    manager->HandleNoOp();
    EXPECT_EQ(listener.calls.Count("InterfaceDown"), 2u) << "not told while the system sleeps";
}

TEST_F(InterfaceManagerTest, ReconnectWithoutAddressGoesDownLoggedOutStays)
{
    manager->SetState(LOGGED_OUT);
    manager->ResetIp();
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    manager->SetState(RECONNECT_USER);
    manager->HandleNoOp();
    EXPECT_EQ(manager->GetState(), DOWN);
}

TEST_F(InterfaceManagerTest, RestartSessionAndTerminate)
{
    EXPECT_FALSE(manager->RestartSession());
    manager->SetState(AUTH_COMPLETE);
    ASSERT_TRUE(qs_posix::WriteFileAtomic(m_confDir + "/.disableBounceAfterWakeup", ""));
    EXPECT_FALSE(manager->RestartSession());
    EXPECT_EQ(manager->GetState(), AUTH_COMPLETE);
    ASSERT_EQ(::unlink((m_confDir + "/.disableBounceAfterWakeup").c_str()), 0);
    EXPECT_TRUE(manager->RestartSession());
    EXPECT_EQ(manager->GetState(), DOWN);

    const int before = session->logouts;
    EXPECT_FALSE(manager->HandleTerminate());
    EXPECT_EQ(session->logouts, before) << "no logout without a completed authentication";
}

TEST_F(InterfaceManagerTest, NamesAndTables)
{
    EXPECT_EQ(CInterfaceManager::GetStateAsString(AUTH_COMPLETE), "AUTH_COMPLETE (3)");
    EXPECT_EQ(CInterfaceManager::GetStateAsString(static_cast<tagState>(7)), "Unknown State (7)");
    EXPECT_EQ(GetManageStateAsString(UNKNOWN_STATE), "UNKNOWN_STATE");
    EXPECT_EQ(GetManageStateAsString(static_cast<tagManageState>(5)), "UNKNOWN_STATE");
    EXPECT_EQ(GetManageStateAsString(OVERRIDE_MANAGE), "OVERRIDE_MANAGE");
    EXPECT_EQ(CInterfaceManager::GetModeAsEnum("Auth"), MODE_TYPE_UNKNOWN);
    EXPECT_EQ(CInterfaceManager::GetModeAsEnum("both"), MODE_TYPE_BOTH);
    EXPECT_EQ(CInterfaceManager::Toggle(MANAGE), OVERRIDE_MANAGE);
    EXPECT_EQ(CInterfaceManager::Toggle(OVERRIDE_UNMANAGE), UNMANAGE);
    EXPECT_TRUE(CInterfaceManager::IsManage(OVERRIDE_UNMANAGE));
    EXPECT_FALSE(CInterfaceManager::IsManage(OVERRIDE_MANAGE));
    EXPECT_THROW(manager->MoveToState(static_cast<tagState>(9)), const char*);

    // A second manager of the same name keeps the first one's record.
    manager->SetState(MONITOR_AUTH_SERVER);
    Make(&listener);
    EXPECT_EQ(CInterfaceManager::GetInterfaceAuthStates()[L"en0"].m_eIPv4State, MONITOR_AUTH_SERVER);
    EXPECT_TRUE(manager->IsThereAnyIFofConfiguredType(IP_VERSION_IPV4_ONLY));
    EXPECT_FALSE(manager->IsThereAnyIFofConfiguredType(IP_VERSION_IPV6_ONLY));
    EXPECT_FALSE(manager->IsThereAnyIFofConfiguredType(IP_VERSION_DUAL_BOTH));
    CInterfaceManager::ResetTables();
    EXPECT_TRUE(CInterfaceManager::GetInterfaceAuthStates().empty());
}
