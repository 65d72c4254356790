// The interface manager's interface, user, health and power events and its
// logged-out checks, on a manual clock with a scripted session, a scripted
// server selection and the recording fakes.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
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
using std::chrono::seconds;

namespace {

const char* const kServer = "127.0.0.1";

// A session whose round, logout, channel, quiet period and stored
// credentials are scripted.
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
        return true;
    }
    void CloseControlChannel() override { ++channelCloses; }
    bool CheckAndEstablishControlChannel() override
    {
        ++channelOpens;
        return true;
    }
    bool InHealthCheckQuietPeriod(std::string& opaqueState) override
    {
        if (quiet)
            opaqueState = "opaque";
        return quiet;
    }
    bool UseSentrelCredentialsInServiceMode() override { return useStored; }
    VELMAR_COMMON::tagHealthState DoSoftReAuth() override
    {
        ++softReauths;
        return VELMAR_COMMON::HEALTHY;
    }
    // The soft re-authentication's verdict, scripted through the collector.
    bool IsHealthStateChanged() override
    {
        return m_pClientInfoCollector && m_pClientInfoCollector->IsHealthStateChanged();
    }
    bool ReadSentrelInfoFile(std::string& user, std::string& password) override
    {
        user = storedUser;
        password = storedPassword;
        return storedReadable;
    }

    std::vector<std::string> authenticated;
    bool authResult = true;
    bool authError = false;
    int logouts = 0;
    int channelCloses = 0;
    int channelOpens = 0;
    int softReauths = 0;
    bool quiet = false;
    bool useStored = false;
    bool storedReadable = true;
    std::string storedUser;
    std::string storedPassword;
};

// The manager with its server selection scripted.
class TestManager : public CInterfaceManager {
public:
    using CInterfaceManager::CInterfaceManager;

    CInterfaceStateSPtr PickAuthServer(bool& domainChanged, bool& modeChanged,
                                       bool& ipVersionChanged) override
    {
        ++picks;
        domainChanged = false;
        modeChanged = pickModeChanged;
        ipVersionChanged = pickIpVersionChanged;
        return pick;
    }

    CInterfaceStateSPtr pick;
    bool pickModeChanged = false;
    bool pickIpVersionChanged = false;
    int picks = 0;
};

class InterfaceEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        const std::string conf = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(conf.substr(0, conf.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(conf, "ServerCommunicationMode=IP\n"));
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        CInterfaceManager::ResetTables();
        CInterfaceManager::Services services;
        services.discovery = &discovery;
        CInterfaceManager::SetServices(services);
        CInterfaceManager::SetSessionFactory(
            [this](const CClientNetworkInterface& i, CAuthChannelComponentSPtr c, IClientInfoCollector* col,
                   IInterfaceStateListener* l, IControllerNotification* n, CInterfaceManager* m) {
                auto s = std::make_shared<ScriptedSession>(i, c, col, l, n, m);
                sessions.push_back(s.get());
                return s;
            });
        Make();
    }
    void TearDown() override
    {
        managers.clear();
        CInterfaceManager::SetSessionFactory(nullptr);
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        CInterfaceManager::ResetTables();
        UnpinConsoleUser();
        SystemUtils::SetAgentServiceMode(false);
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    // A fresh manager (and session) for iface, the one the tests use.
    TestManager& Make(const CClientNetworkInterface& i = {L"en0", INTERFACE_WIRED, L"Ethernet",
                                                          "001122334455", "127.0.0.2", false})
    {
        managers.push_back(std::make_unique<TestManager>(i, &collector, &listener, &notification));
        manager = managers.back().get();
        session = sessions.back();
        return *manager;
    }
    // Settings adopted by the session; health-only and mode as given.
    CInterfaceStateSPtr Managed(bool healthOnly = false, const std::string& mode = "both")
    {
        auto settings = std::make_shared<CAgentSettings>();
        settings->SetHealthOnly(healthOnly);
        settings->SetMode(mode);
        settings->SetUsernameLabel("Login");
        settings->SetCacheCredentialsForDays(7);
        return std::make_shared<CInterfaceState>(kServer, URL(), settings);
    }
    static CInterfaceStateSPtr Unmanaged() { return std::make_shared<CInterfaceState>(kServer); }
    // The manager in a logged-out state whose server list matches the
    // configured mode, so the checks go on to selection.
    void LoggedOutWithServers(TestManager& m, tagState state)
    {
        m.SetState(state);
        m.HandleAuthServers({kServer}, SERVER_COMMUNICATION_MODE_IP);
    }
    void Console(const std::string& who)
    {
        PinConsoleUser(who == "self"    ? SystemUtils::GetCurrentProcessUsername()
                       : who == "other" ? "other-user"
                                        : "");
    }
    size_t Queries() const { return discovery.calls.Count("StartAuthServerQuery"); }
    std::vector<std::string> Diagnostics(const std::string& level) const
    {
        std::vector<std::string> out;
        for (const auto& c : listener.calls.CallsOf("DiagnosticLogMessage"))
            if (c.args[0] == level)
                out.push_back(c.args[1]);
        return out;
    }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    qs_test::FakeAuthServerQueryControl discovery;
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    std::vector<ScriptedSession*> sessions;
    std::vector<std::unique_ptr<TestManager>> managers;
    TestManager* manager = nullptr;
    ScriptedSession* session = nullptr;
};

} // namespace

TEST_F(InterfaceEventsTest, EventTable)
{
    enum Event { IF_UP, IF_DOWN, CREDENTIALS, EMPTY_CREDENTIALS, AUTH_FAILS };
    struct Case {
        const char* label;
        Event event;
        tagState from;
        int secondsInState;
        const char* console; // "self", "other", "" (nobody)
        bool asleep;
        bool healthOnly;
        tagState expected;
        size_t queries; // a move to discovery starts one, a record none
        int logouts;
        size_t interfaceUp;
        size_t interfaceDown;
        size_t sessionActive;
        const char* authStatus; // UpdateAuthStatus's health argument, "" none
    } cases[] = {
        {"up, quiet, healthy", IF_UP, AUTH_COMPLETE, 100, "self", false, false, AUTH_COMPLETE, 0, 0, 0, 0, 1,
         "1"},
        {"up, quiet, quarantined", IF_UP, AUTH_COMPLETE, 100, "self", false, true, AUTH_COMPLETE, 0, 0, 0, 0,
         1, "3"},
        {"up after quiet", IF_UP, AUTH_COMPLETE, 150, "self", false, false, AUTH_SERVER_DISCOVERY, 1, 1, 0, 0,
         0, ""},
        {"up from down", IF_UP, DOWN, 0, "self", false, false, AUTH_SERVER_DISCOVERY, 1, 0, 0, 0, 0, ""},
        {"up while waiting", IF_UP, WAIT_FOR_CREDENTIALS, 0, "self", false, false, AUTH_SERVER_DISCOVERY, 1,
         0, 0, 0, 0, ""},
        {"up while monitoring", IF_UP, MONITOR_AUTH_SERVER, 0, "self", false, false, AUTH_SERVER_DISCOVERY, 1,
         0, 0, 0, 0, ""},
        {"up while logged out", IF_UP, LOGGED_OUT, 0, "self", false, false, LOGGED_OUT, 0, 0, 1, 0, 0, ""},
        {"up while reconnecting", IF_UP, RECONNECT_USER, 0, "self", false, false, RECONNECT_USER, 0, 0, 1, 0,
         0, ""},
        {"down, quiet", IF_DOWN, AUTH_COMPLETE, 100, "self", false, false, AUTH_COMPLETE, 0, 0, 0, 0, 0, ""},
        {"down after quiet", IF_DOWN, AUTH_COMPLETE, 150, "self", false, false, DOWN, 0, 1, 0, 1, 0, ""},
        {"down, logged out", IF_DOWN, LOGGED_OUT, 0, "self", false, false, LOGGED_OUT, 0, 0, 0, 1, 0, ""},
        {"down, logged out, asleep", IF_DOWN, LOGGED_OUT, 0, "self", true, false, LOGGED_OUT, 0, 0, 0, 0, 0,
         ""},
        {"down, discovery, asleep", IF_DOWN, AUTH_SERVER_DISCOVERY, 0, "self", true, false, DOWN, 0, 1, 0, 0,
         0, ""},
        {"credentials when complete", CREDENTIALS, AUTH_COMPLETE, 0, "self", false, false,
         AUTH_SERVER_DISCOVERY, 0, 1, 0, 0, 0, ""},
        {"credentials while waiting", CREDENTIALS, WAIT_FOR_CREDENTIALS, 0, "self", false, false,
         AUTH_SERVER_DISCOVERY, 0, 0, 0, 0, 0, ""},
        {"credentials while monitoring", CREDENTIALS, MONITOR_AUTH_SERVER, 0, "self", false, false,
         AUTH_SERVER_DISCOVERY, 0, 1, 0, 0, 0, ""},
        {"empty, health only, complete", EMPTY_CREDENTIALS, AUTH_COMPLETE, 0, "self", false, true,
         AUTH_COMPLETE, 0, 0, 0, 0, 0, ""},
        {"empty, health only, monitoring", EMPTY_CREDENTIALS, MONITOR_AUTH_SERVER, 0, "self", false, true,
         AUTH_SERVER_DISCOVERY, 0, 0, 0, 0, 0, ""},
        {"failed auth, other user, waiting", AUTH_FAILS, WAIT_FOR_CREDENTIALS, 0, "other", false, false,
         AUTH_SERVER_DISCOVERY, 0, 0, 0, 0, 0, ""},
        {"failed auth, other user, discovery", AUTH_FAILS, AUTH_SERVER_DISCOVERY, 0, "other", false, false,
         AUTH_SERVER_DISCOVERY, 0, 0, 0, 0, 0, ""},
        {"failed auth, nobody, reconnecting", AUTH_FAILS, RECONNECT_USER, 0, "", false, false, RECONNECT_USER,
         0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make();
        manager->HandleAuthServers({kServer}, SERVER_COMMUNICATION_MODE_IP);
        listener.calls.Clear();
        collector.calls.Clear();
        discovery.calls.Clear();
        Console(c.console);
        auto state = Managed(c.healthOnly);
        session->SetInterfaceState(state);
        state->SetHealthState(c.healthOnly ? QUARANTINE : HEALTHY);
        state->SetAuthSuccess(true);
        manager->SetSystemPowerState(c.asleep ? SYSTEM_WILL_SLEEP : SYSTEM_DID_WAKE_FROM_SLEEP);
        manager->SetState(c.from);
        clock.Advance(seconds(c.secondsInState));
        const CClientNetworkInterface up(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.3",
                                         false);
        switch (c.event) {
        case IF_UP:
            manager->HandleIfUp(up);
            EXPECT_EQ(manager->GetLocalIp().toString(), "127.0.0.3") << "the record is updated first";
            break;
        case IF_DOWN:
            manager->HandleIfDown();
            EXPECT_FALSE(manager->IsInterfaceActive()) << "the address is cleared in every state";
            break;
        case CREDENTIALS:
            manager->HandleUserCredentials(CUserAuthInfo("alice", "pw", L""));
            break;
        case EMPTY_CREDENTIALS:
            manager->HandleUserCredentials(CUserAuthInfo());
            break;
        case AUTH_FAILS:
            session->authResult = false;
            session->authError = true;
            manager->DoAuth(CUserAuthInfo("alice", "pw", L""));
            break;
        }
        EXPECT_EQ(manager->GetState(), c.expected);
        EXPECT_EQ(Queries(), c.queries);
        EXPECT_EQ(session->logouts, c.logouts);
        EXPECT_EQ(listener.calls.Count("InterfaceUp"), c.interfaceUp);
        EXPECT_EQ(listener.calls.Count("InterfaceDown"), c.interfaceDown);
        EXPECT_EQ(listener.calls.Count("SessionActive"), c.sessionActive);
        const std::string status = c.authStatus;
        EXPECT_EQ(collector.calls.Count("UpdateAuthStatus"), status.empty() ? 0u : 1u);
        if (!status.empty()) {
            EXPECT_EQ(collector.calls.LastArgs("UpdateAuthStatus"),
                      (std::vector<std::string>{"en0", "1", status}));
            EXPECT_EQ(session->channelCloses, 1) << "the channel is reopened from the new address";
            EXPECT_EQ(session->channelOpens, 1);
        }
        if (c.event == IF_DOWN && (c.from == LOGGED_OUT || c.from == RECONNECT_USER)) {
            EXPECT_TRUE(manager->GetNotifyReadyForAuth()) << "re-announced once a server is known";
        }
        if (c.event == IF_UP && (c.from == LOGGED_OUT || c.from == RECONNECT_USER)) {
            EXPECT_EQ(manager->picks, 1) << "the logged-out checks run at once";
        }
        if (c.event == IF_DOWN) {
            EXPECT_EQ(listener.calls.Count("ShowManagedAction"), c.asleep ? 0u : 1u);
        }
    }
}

TEST_F(InterfaceEventsTest, WithoutAListenerOnlyTheRecordChanges)
{
    managers.push_back(std::make_unique<TestManager>(
        CClientNetworkInterface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2", false},
        &collector, nullptr, &notification));
    TestManager& silent = *managers.back();
    silent.HandleIfUp({L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.9", false});
    EXPECT_EQ(silent.GetLocalIp().toString(), "127.0.0.9");
    silent.HandleIfDown();
    silent.HandleLogout();
    silent.HandleReconnect();
    silent.HandleToggleState();
    silent.HandleUserCredentials(CUserAuthInfo("alice", "pw", L""));
    EXPECT_EQ(silent.GetState(), DOWN);
    EXPECT_TRUE(silent.IsInterfaceActive()) << "interface down stops before clearing the address";
    EXPECT_EQ(Queries(), 0u);
}

TEST_F(InterfaceEventsTest, UpdateIfInfoTakesOurEntryOfThePostureServiceList)
{
    collector.networkInterfaces.Set(
        {CClientNetworkInterface(L"en1", INTERFACE_WIRED, L"Other", "aabbccddeeff", "127.0.0.7", false),
         CClientNetworkInterface(L"en0", INTERFACE_WIRELESS, L"Wi-Fi", "001122334466", "127.0.0.8", false)});
    manager->UpdateIfInfo();
    EXPECT_EQ(manager->GetLocalIp().toString(), "127.0.0.8");
    EXPECT_EQ(manager->GetName(), L"Wi-Fi");
    EXPECT_EQ(manager->GetAuthChannel()->GetLocalAddr().toString(), "127.0.0.8");

    collector.networkInterfaces.Set({});
    manager->UpdateIfInfo();
    EXPECT_EQ(manager->GetLocalIp().toString(), "127.0.0.8") << "no entry of ours changes nothing";

    managers.push_back(std::make_unique<TestManager>(
        CClientNetworkInterface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2", false},
        nullptr, &listener, &notification));
    managers.back()->UpdateIfInfo();
    EXPECT_TRUE(log.Contains(L"UpdateInInfo: Null Client Info Collecter obejct"));
}

TEST_F(InterfaceEventsTest, HealthChangeGuardsInTheirOrder)
{
    struct Case {
        const char* label;
        tagState state;
        bool quiet;
        const char* console;
        bool service;
        const char* mode; // "health" or "both": checks enabled; "auth": disabled
        bool force;
        bool changed;
        bool reauth;
        const wchar_t* logged;
    } cases[] = {
        {"changed", AUTH_COMPLETE, false, "self", false, "both", false, true, true, nullptr},
        {"forced, unchanged", AUTH_COMPLETE, false, "self", false, "health", true, false, true, nullptr},
        {"unchanged", AUTH_COMPLETE, false, "self", false, "both", false, false, false,
         L"Ignoring health state change in state=AUTH_COMPLETE (3)"},
        {"forced, checks disabled", AUTH_COMPLETE, false, "self", false, "auth", true, true, false,
         L"Ignoring health state change in state=AUTH_COMPLETE (3)"},
        {"quiet period before console user", MONITOR_AUTH_SERVER, true, "other", false, "both", true, true,
         false,
         L"Ignoring health state change in health check quiet period in state=MONITOR_AUTH_SERVER (6)"},
        {"console user before checks", AUTH_COMPLETE, false, "other", false, "auth", true, true, false,
         L"as another user is active 'other-user'."},
        {"nobody at the console", AUTH_COMPLETE, false, "", false, "both", true, true, false,
         L"as no active logged on user found."},
        {"service ignores the console", AUTH_COMPLETE, false, "other", true, "both", true, false, true,
         nullptr},
        {"logged out", LOGGED_OUT, false, "self", false, "both", false, true, true, nullptr},
        {"reconnecting", RECONNECT_USER, false, "self", false, "both", false, true, true, nullptr},
        {"down has no address", DOWN, false, "self", false, "both", true, true, false,
         L"as the interface has no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make();
        listener.calls.Clear();
        discovery.calls.Clear();
        log.Clear();
        Console(c.console);
        SystemUtils::SetAgentServiceMode(c.service);
        session->SetInterfaceState(Managed(false, c.mode));
        session->quiet = c.quiet;
        collector.healthStateChanged.Set(c.changed);
        manager->SetState(c.state);
        manager->HandleHealthStateChange(c.force);
        EXPECT_EQ(manager->GetState(), c.reauth ? AUTH_SERVER_DISCOVERY : c.state);
        EXPECT_EQ(session->logouts, c.reauth ? 1 : 0);
        EXPECT_EQ(Queries(), c.reauth ? 1u : 0u);
        EXPECT_EQ(listener.calls.Count("Notify"), c.reauth ? 1u : 0u);
        if (c.reauth) {
            EXPECT_EQ(listener.calls.LastArgs("Notify"),
                      (std::vector<std::string>{
                          "en0", "Health status has changed. Sentrel re-authenticating...", ""}));
        }
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << "the first guard that holds is the one logged";
        }
    }
}

TEST_F(InterfaceEventsTest, HealthOnlyCredentials)
{
    struct Case {
        const char* label;
        tagInterfaceType type;
        const char* vpnUser;
        bool useConsoleUser;
        bool service;
        bool useStored;
        bool readable;
        const char* storedUser;
        const char* storedPassword;
        std::string user; // "<console>": the console user
        std::string password;
        bool valid;
    } cases[] = {
        {"wired, nothing applies", INTERFACE_WIRED, "vpn-bob", false, false, false, true, "", "",
         "001122334455", "001122334455", false},
        {"wired, console user", INTERFACE_WIRED, "vpn-bob", true, false, false, true, "", "", "<console>",
         "001122334455", false},
        {"vpn user first", INTERFACE_VPN, "vpn-bob", true, false, false, true, "", "", "vpn-bob",
         "001122334455", false},
        {"vpn without a name", INTERFACE_VPN, "", true, false, false, true, "", "", "<console>",
         "001122334455", false},
        {"service, stored", INTERFACE_VPN, "vpn-bob", true, true, true, true, "carol", "secret", "carol",
         "secret", true},
        {"service, unreadable", INTERFACE_VPN, "vpn-bob", true, true, true, false, "carol", "secret",
         "001122334455", "001122334455", false},
        {"service, empty password", INTERFACE_WIRED, "", true, true, true, true, "carol", "", "001122334455",
         "001122334455", false},
        {"service, stored not used", INTERFACE_VPN, "vpn-bob", true, true, false, true, "carol", "secret",
         "vpn-bob", "001122334455", false},
    };
    CAgentResourceHolder resources;
    CInterfaceManager::Services services;
    services.discovery = &discovery;
    services.resources = &resources;
    CInterfaceManager::SetServices(services);
    PinConsoleUser("console-dana");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        resources.SetVPNUserName(c.vpnUser);
        SystemUtils::SetAgentServiceMode(c.service);
        Make({L"en0", c.type, L"Ethernet", "001122334455", "127.0.0.2", false});
        auto state = Managed(true);
        state->GetSettings()->SetUseUsernameInHealthOnlyMode(c.useConsoleUser);
        session->SetInterfaceState(state);
        session->useStored = c.useStored;
        session->storedReadable = c.readable;
        session->storedUser = c.storedUser;
        session->storedPassword = c.storedPassword;
        const CUserAuthInfo info = manager->GetUserInfoForHealthOnlyAuth();
        EXPECT_EQ(info.GetUsername(), c.user == "<console>" ? "console-dana" : c.user);
        EXPECT_EQ(info.GetPassword(), c.password);
        EXPECT_EQ(info.GetPasswordValid(), c.valid);
        if (c.useStored && c.password != "secret") {
            EXPECT_TRUE(log.Contains(
                L"GetUserInfoForHealthOnlyAuth: Failed to read Sentrel info or username/password is empty."));
        }
    }
}

TEST_F(InterfaceEventsTest, ToggleManagement)
{
    // UNKNOWN_STATE: reported unmanaged, recorded LOGGED_OUT, kept.
    manager->SetState(AUTH_SERVER_DISCOVERY);
    manager->HandleToggleState();
    EXPECT_EQ(manager->GetManageState(), UNKNOWN_STATE);
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    EXPECT_EQ(Diagnostics("1"), (std::vector<std::string>{"en0 (WIRED) is not managed by Server."}));
    EXPECT_EQ(session->logouts, 0);

    // A managed answer makes it MANAGE; the toggle turns it off and on.
    LoggedOutWithServers(*manager, LOGGED_OUT);
    manager->pick = Managed();
    ASSERT_TRUE(manager->PerformLoggedOutStateChecks(false));
    ASSERT_EQ(manager->GetManageState(), MANAGE);
    discovery.calls.Clear();
    listener.calls.Clear();
    manager->HandleToggleState();
    EXPECT_EQ(manager->GetManageState(), OVERRIDE_MANAGE);
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    EXPECT_EQ(Queries(), 0u);
    EXPECT_EQ(listener.calls.LastArgs("SetManagedState"), (std::vector<std::string>{"en0", "0"}));
    EXPECT_EQ(listener.calls.Count("InitiateLogout"), 0u) << "the session was not complete";
    EXPECT_EQ(listener.calls.LastArgs("ShowManagedAction"), (std::vector<std::string>{"en0", "1"}));
    manager->HandleToggleState();
    EXPECT_EQ(manager->GetManageState(), MANAGE);
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_EQ(Queries(), 1u) << "discovery starts at once";
    EXPECT_EQ(Diagnostics("0"), (std::vector<std::string>{"en0 (WIRED) is managed by Server."}));
}

TEST_F(InterfaceEventsTest, TogglingOffACompleteSessionLogsOut)
{
    LoggedOutWithServers(*manager, LOGGED_OUT);
    manager->pick = Managed();
    ASSERT_TRUE(manager->PerformLoggedOutStateChecks(false));
    manager->DoAuth(CUserAuthInfo("alice", "pw", L""));
    ASSERT_EQ(manager->GetState(), AUTH_COMPLETE);
    manager->GetAuthSession()->GetInterfaceState()->SetAuthComplete(true);
    ASSERT_TRUE(manager->GetAuthSession()->IsAuthComplete());
    listener.calls.Clear();
    manager->HandleToggleState();
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    EXPECT_EQ(listener.calls.Count("InitiateLogout"), 1u);
    EXPECT_EQ(session->logouts, 1);
    EXPECT_EQ(listener.calls.LastArgs("ShowManagedAction"), (std::vector<std::string>{"en0", "1"}))
        << "no bounce was triggered";
}

TEST_F(InterfaceEventsTest, PowerStates)
{
    struct Case {
        int value;
        bool sleeping;
    } cases[] = {{0, true}, {2, false}, {1, true}, {7, true}, {3, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        manager->SetSystemPowerState(static_cast<SystemPowerState>(c.value));
        EXPECT_EQ(manager->IsSystemSleeping(), c.sleeping) << "an unknown value changes nothing";
    }
    EXPECT_TRUE(log.Contains(L"SetSystemPowerState: Ethernet: Ignoring unknown power state - 7"));
    EXPECT_EQ(manager->GetState(), DOWN);
}

TEST_F(InterfaceEventsTest, PowerStateFromAnotherThread)
{
    LoggedOutWithServers(*manager, LOGGED_OUT);
    std::atomic<bool> started{false};
    std::thread power([this, &started] {
        started = true;
        for (int i = 0; i < 2000; ++i)
            manager->SetSystemPowerState(i % 2 ? SYSTEM_DID_WAKE_FROM_SLEEP : SYSTEM_WILL_SLEEP);
    });
    while (!started) {
    }
    size_t reads = 0;
    for (int i = 0; i < 200; ++i) {
        manager->HandleIfDown();
        manager->HandleIfUp({L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2", false});
        reads += manager->IsSystemSleeping() ? 1 : 0;
    }
    power.join();
    EXPECT_FALSE(manager->IsSystemSleeping()) << "the last value written was a wake";
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    (void)reads;
}

TEST_F(InterfaceEventsTest, LogoutAndReconnectRunTheChecks)
{
    struct Case {
        const char* label;
        bool service;
        bool healthOnly;
        tagState from;
        bool closing;
        bool serverFound;
        tagState expected;
        std::vector<std::string> authenticated;
    } cases[] = {
        {"health only", false, true, AUTH_COMPLETE, false, true, AUTH_COMPLETE, {"001122334455"}},
        {"user credentials needed", false, false, AUTH_COMPLETE, false, true, RECONNECT_USER, {}},
        {"no server", false, true, AUTH_COMPLETE, false, false, RECONNECT_USER, {}},
        {"closing", false, true, AUTH_COMPLETE, true, true, RECONNECT_USER, {}},
        {"service, not health only",
         true,
         false,
         MONITOR_AUTH_SERVER,
         false,
         true,
         AUTH_COMPLETE,
         {"001122334455"}},
        {"service ignores it while waiting",
         true,
         false,
         WAIT_FOR_CREDENTIALS,
         false,
         true,
         WAIT_FOR_CREDENTIALS,
         {}},
        {"service ignores it while down", true, false, DOWN, false, true, DOWN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make();
        SystemUtils::SetAgentServiceMode(c.service);
        LoggedOutWithServers(*manager, c.from);
        manager->SetIsClosing(c.closing);
        manager->pick = c.serverFound ? Managed(c.healthOnly) : CInterfaceStateSPtr();
        manager->HandleReconnect();
        EXPECT_EQ(manager->GetState(), c.expected);
        EXPECT_EQ(session->authenticated, c.authenticated);
        EXPECT_EQ(manager->picks, c.expected == c.from && c.from != AUTH_COMPLETE ? 0 : 1);
    }

    Make();
    LoggedOutWithServers(*manager, AUTH_COMPLETE);
    manager->pick = Managed();
    listener.calls.Clear();
    manager->HandleLogout();
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    EXPECT_EQ(session->logouts, 1);
    EXPECT_EQ(manager->picks, 1) << "the checks run at once, whatever the counter";
    EXPECT_EQ(listener.calls.Count("ReadyForAuth"), 1u);
    manager->PerformLoggedOutStateChecks(false);
    EXPECT_EQ(listener.calls.Count("ReadyForAuth"), 1u) << "once after the logout";
    EXPECT_FALSE(manager->GetNotifyReadyForAuth());
}

// The shutdown's logout: once the manager is closing, no road the user
// interface or the controller thread may take afterwards starts a round, asks
// for credentials or tells the posture service that the interface is managed.
TEST_F(InterfaceEventsTest, ClosingStartsNoRound)
{
    const std::pair<const char*, std::function<void(TestManager&)>> roads[] = {
        {"empty health-only credentials", [](TestManager& m) { m.HandleUserCredentials(CUserAuthInfo()); }},
        {"user credentials",
         [](TestManager& m) { m.HandleUserCredentials(CUserAuthInfo("alice", "pw", true, std::wstring())); }},
        {"wait for credentials", [](TestManager& m) { m.DoWaitForAuthCredentials(); }},
        {"server discovery", [](TestManager& m) { m.DoAuthServerDiscovery(CUserAuthInfo()); }},
        {"discovery with user credentials",
         [](TestManager& m) { m.DoAuthServerDiscovery(CUserAuthInfo("alice", "pw", true, std::wstring())); }},
        {"forced health change",
         [](TestManager& m) {
             m.SetState(AUTH_COMPLETE);
             m.HandleHealthStateChange(true);
         }},
        {"restart session",
         [](TestManager& m) {
             m.SetState(AUTH_COMPLETE);
             m.HandleRestartSession(std::make_shared<JSON_WRAPPER::CRestartSessionRequest>());
         }},
        {"a second reconnect", [](TestManager& m) { m.HandleReconnect(); }},
    };
    for (bool healthOnly : {true, false}) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(road.first) + (healthOnly ? ", health only" : ", user credentials"));
            Make();
            LoggedOutWithServers(*manager, AUTH_COMPLETE);
            manager->pick = Managed(healthOnly);
            notification.cachedCredentials.Set(CUserAuthInfo("bob", "cached", true, std::wstring()));
            listener.calls.Clear();
            collector.calls.Clear();
            manager->SetIsClosing(true);
            manager->HandleReconnect();
            EXPECT_EQ(session->logouts, 1);
            road.second(*manager);
            for (int tick = 0; tick < 3; ++tick)
                manager->HandleNoOp();
            EXPECT_TRUE(session->authenticated.empty());
            EXPECT_EQ(session->softReauths, 0);
            EXPECT_EQ(listener.calls.Count("ReadyForAuth"), 0u);
            EXPECT_EQ(listener.calls.Count("WaitingForUserCredentials"), 0u);
            EXPECT_EQ(collector.calls.Count("StartManaged"), 0u);
        }
    }
}

TEST_F(InterfaceEventsTest, PeriodicChecksFetchSettingsEverySixtiethTick)
{
    LoggedOutWithServers(*manager, RECONNECT_USER);
    manager->pick = Managed();
    for (int i = 1; i <= 59; ++i) {
        ASSERT_FALSE(manager->PerformLoggedOutStateChecks(true));
        ASSERT_TRUE(
            log.Contains(L"PerformLoggedOutStateChecks: Not time to fetch agent settings. Counter - " +
                         std::to_wstring(i) + L" Mod - " + std::to_wstring(i * 5)))
            << i;
    }
    EXPECT_EQ(manager->picks, 0);
    EXPECT_TRUE(manager->PerformLoggedOutStateChecks(true));
    EXPECT_EQ(manager->picks, 1);

    // A call that is not periodic ignores the counter and leaves it alone.
    log.Clear();
    EXPECT_FALSE(manager->PerformLoggedOutStateChecks(true));
    EXPECT_TRUE(manager->PerformLoggedOutStateChecks(false));
    EXPECT_FALSE(manager->PerformLoggedOutStateChecks(true));
    EXPECT_TRUE(log.Contains(L"Not time to fetch agent settings. Counter - 2 Mod - 10"));

    // The tick runs the periodic form in RECONNECT_USER.
    manager->HandleNoOp();
    EXPECT_TRUE(log.Contains(L"Not time to fetch agent settings. Counter - 3 Mod - 15"));
}

TEST_F(InterfaceEventsTest, TwoInterfacesShareTheCounters)
{
    TestManager& first = *manager;
    TestManager& second = Make({L"en1", INTERFACE_WIRELESS, L"Wi-Fi", "001122334466", "127.0.0.3", false});
    for (TestManager* m : {&first, &second}) {
        LoggedOutWithServers(*m, RECONNECT_USER);
        m->pick = Managed();
    }
    for (int tick = 1; tick < 30; ++tick) {
        ASSERT_FALSE(first.PerformLoggedOutStateChecks(true)) << tick;
        ASSERT_FALSE(second.PerformLoggedOutStateChecks(true)) << tick;
    }
    EXPECT_FALSE(first.PerformLoggedOutStateChecks(true));
    EXPECT_TRUE(second.PerformLoggedOutStateChecks(true)) << "the 60th advance, after 30 ticks";

    // The reachable line goes out on every 24th announcement, across both.
    // The one announcement above is the first; 22 more make 23.
    listener.calls.Clear();
    for (int i = 0; i < 22; ++i)
        (i % 2 ? first : second).PerformLoggedOutStateChecks(false);
    EXPECT_TRUE(Diagnostics("0").empty());
    EXPECT_EQ(listener.calls.Count("AuthServerAvailable"), 22u) << "every pass announces the server";
    second.PerformLoggedOutStateChecks(false);
    first.PerformLoggedOutStateChecks(false);
    EXPECT_EQ(Diagnostics("0"), (std::vector<std::string>{"en1: Quillgate Server reachable = 127.0.0.1"}));

    CInterfaceManager::ResetLoggedOutCounters();
    log.Clear();
    first.PerformLoggedOutStateChecks(true);
    EXPECT_TRUE(log.Contains(L"Counter - 1 Mod - 5"));
}

TEST_F(InterfaceEventsTest, LoggedOutChecksOutcomes)
{
    struct Case {
        const char* label;
        tagState state;
        bool matchMode; // the list was built for the configured mode
        bool asleep;
        int pick; // 0 none, 1 managed, 2 unmanaged
        bool modeChanged;
        bool ipVersionChanged;
        bool result;
        tagState expected;
        size_t available;
        size_t notReachable;
    } cases[] = {
        {"list of another mode", LOGGED_OUT, false, false, 1, false, false, false, AUTH_SERVER_DISCOVERY, 0,
         0},
        {"managed server", LOGGED_OUT, true, false, 1, false, false, true, LOGGED_OUT, 1, 0},
        {"mode changed though found", RECONNECT_USER, true, false, 1, true, false, false,
         AUTH_SERVER_DISCOVERY, 0, 0},
        {"mode changed, none found", LOGGED_OUT, true, false, 0, true, true, false, AUTH_SERVER_DISCOVERY, 0,
         0},
        {"ip version changed", RECONNECT_USER, true, false, 0, false, true, false, AUTH_SERVER_DISCOVERY, 0,
         0},
        {"ip version ignored when found", RECONNECT_USER, true, false, 1, false, true, true, RECONNECT_USER,
         1, 0},
        {"none, reconnecting", RECONNECT_USER, true, false, 0, false, false, false, RECONNECT_USER, 0, 1},
        {"none, reconnecting, asleep", RECONNECT_USER, true, true, 0, false, false, false, RECONNECT_USER, 0,
         0},
        {"none, logged out", LOGGED_OUT, true, false, 0, false, false, false, LOGGED_OUT, 0, 0},
        {"unmanaged", LOGGED_OUT, true, false, 2, false, false, false, LOGGED_OUT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make();
        listener.calls.Clear();
        discovery.calls.Clear();
        manager->SetState(c.state);
        if (c.matchMode)
            manager->HandleAuthServers({kServer}, SERVER_COMMUNICATION_MODE_IP);
        manager->SetSystemPowerState(c.asleep ? SYSTEM_WILL_SLEEP : SYSTEM_DID_WAKE_FROM_SLEEP);
        manager->pick = c.pick == 1 ? Managed() : c.pick == 2 ? Unmanaged() : CInterfaceStateSPtr();
        manager->pickModeChanged = c.modeChanged;
        manager->pickIpVersionChanged = c.ipVersionChanged;
        EXPECT_EQ(manager->PerformLoggedOutStateChecks(false), c.result);
        EXPECT_EQ(manager->GetState(), c.expected);
        EXPECT_EQ(Queries(), c.expected == AUTH_SERVER_DISCOVERY ? 1u : 0u);
        EXPECT_EQ(listener.calls.Count("AuthServerAvailable"), c.available);
        EXPECT_EQ(Diagnostics("2").size(), c.notReachable);
        if (c.notReachable) {
            EXPECT_EQ(Diagnostics("2")[0], "en0: Quillgate Server is not reachable.");
        }
        if (c.available) {
            EXPECT_EQ(listener.calls.LastArgs("AuthServerAvailable"),
                      (std::vector<std::string>{"en0", kServer}));
            EXPECT_EQ(listener.calls.LastArgs("UpdateAgentSettings"),
                      (std::vector<std::string>{"en0", "0", "3", "Login", "7"}));
            EXPECT_EQ(manager->GetManageState(), MANAGE);
            EXPECT_EQ(session->GetInterfaceState(), manager->pick);
        }
        if (c.pick == 2) {
            EXPECT_EQ(manager->GetManageState(), UNMANAGE);
            EXPECT_EQ(listener.calls.LastArgs("SetManagedState"), (std::vector<std::string>{"en0", "0"}));
            EXPECT_FALSE(manager->PerformLoggedOutStateChecks(false)) << "no server contact once unmanaged";
            EXPECT_TRUE(log.Contains(L"PerformLoggedOutStateChecks: In UnManaged stateEthernet"));
        }
    }
}

TEST_F(InterfaceEventsTest, EmptyServerListStartsAQueryAndGoesOn)
{
    manager->SetState(LOGGED_OUT);
    manager->HandleAuthServers({}, SERVER_COMMUNICATION_MODE_IP);
    manager->pick = Managed();
    EXPECT_TRUE(manager->PerformLoggedOutStateChecks(false));
    EXPECT_EQ(Queries(), 1u);
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
}

TEST_F(InterfaceEventsTest, OverrideUnmanageFollowsOnlyAnUnmanagedAnswer)
{
    LoggedOutWithServers(*manager, LOGGED_OUT);
    manager->pick = Unmanaged();
    manager->PerformLoggedOutStateChecks(false);
    ASSERT_EQ(manager->GetManageState(), UNMANAGE);
    manager->HandleToggleState();
    ASSERT_EQ(manager->GetManageState(), OVERRIDE_UNMANAGE);
    manager->SetState(LOGGED_OUT);
    manager->pick = Managed();
    EXPECT_TRUE(manager->PerformLoggedOutStateChecks(false));
    EXPECT_EQ(manager->GetManageState(), OVERRIDE_UNMANAGE);
    manager->pick = Unmanaged();
    EXPECT_FALSE(manager->PerformLoggedOutStateChecks(false));
    EXPECT_EQ(manager->GetManageState(), UNMANAGE);
}
