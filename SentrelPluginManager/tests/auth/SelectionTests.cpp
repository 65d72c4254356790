// Policy-server selection of the interface manager: the IP-version gates of
// a discovery start, the configuration checks of a choice (addressing mode,
// domain and node lists, IP version) against local policy servers, and what
// the listener and the posture service hear.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/InterfaceHelper.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "common/TextStore/TextStore.h"
#include "testsupport/ManualClock.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeAuthServerQueryControl.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using namespace VELMAR_COMMON;

namespace {

// Accepts every login and logout at once, so the managers that SelectionTest drives can take a
// server and come to rest in WAIT_FOR_CREDENTIALS with no real authentication behind them. That
// leaves selection alone under test: a server list goes in through HandleAuthServers, and the
// outcome is read from the manager's state, the recorded discovery queries and the calls on the
// listener and the collector.
class QuietSession : public CAuthSession {
public:
    using CAuthSession::CAuthSession;
    bool Authenticate(CUserAuthInfo, std::list<CNetworkInterfaceInfo>, bool& isError) override
    {
        isError = false;
        return true;
    }
    bool Logout() override { return true; }
};

// A resolver that knows a few names and fails the rest.
class TableResolver : public IHostResolver {
public:
    // A failed lookup is an exception, not an empty list. GetResolvedOverrideIPListForDomain is
    // tested against that: gone.corp.example throws here, and the entries around it must still
    // come back.
    std::vector<std::string> Resolve(const std::string& name) override
    {
        if (name == "node.corp.example")
            return {"127.0.0.2"};
        throw std::runtime_error("unknown host " + name);
    }
};

// Both carry the same MAC, so they stand for the IPv4 and IPv6 side of one adapter; the last
// argument marks IPv6. The wired type matters too, because one test uses a server that manages
// wireless interfaces only.
const CClientNetworkInterface kV4(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.1", false);
const CClientNetworkInterface kV6(L"en0v6", INTERFACE_WIRED, L"Ethernet v6", "001122334455", "::1", true);

class SelectionTest : public qs_test::AgentCoreTest {
protected:
    // Tables, services, session factory and host resolver sit behind static calls and outlive a
    // test, so they are reset or replaced before the first manager is built against them.
    void SetUp() override
    {
        AgentCoreTest::SetUp();
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        CInterfaceManager::ResetTables();
        CInterfaceHelper::ResetPermissibleInterfaces();
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        CInterfaceManager::Services services;
        services.discovery = &discovery;
        CInterfaceManager::SetServices(services);
        CInterfaceManager::SetSessionFactory(
            [](const CClientNetworkInterface& i, CAuthChannelComponentSPtr c, IClientInfoCollector* col,
               IInterfaceStateListener* l, IControllerNotification* n,
               CInterfaceManager* m) { return std::make_shared<QuietSession>(i, c, col, l, n, m); });
        CAgentResourceHolder::SetHostResolver(std::make_shared<TableResolver>());
    }
    // Managers go first, while the services they use are still installed. The rest undoes SetUp;
    // otherwise the next test would inherit a pointer to this fixture's discovery member.
    void TearDown() override
    {
        managers.clear();
        CAgentResourceHolder::SetHostResolver(nullptr);
        CInterfaceManager::SetSessionFactory(nullptr);
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        CInterfaceManager::ResetTables();
        CInterfaceHelper::ResetPermissibleInterfaces();
        UnpinConsoleUser();
        AgentCoreTest::TearDown();
    }
    // Replaces the whole of agent.conf, so a setting from an earlier call is gone unless extra
    // repeats it. Conf("") leaves IP addressing, required validation and no IP version.
    void Conf(const std::string& extra)
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "RunSentrelAs=Agent\nServerCommunicationMode=IP\n"
                                                    "ServerCertificateValidation=Required\n" +
                                                        extra));
    }
    // A null l selects the shared listener, so a manager without one has to be constructed
    // directly. The reference survives later calls, because the vector holds pointers, and ends
    // with managers.clear().
    CInterfaceManager& Make(const CClientNetworkInterface& nwIf, IInterfaceStateListener* l = nullptr)
    {
        managers.push_back(
            std::make_unique<CInterfaceManager>(nwIf, &collector, l ? l : &listener, &notification));
        return *managers.back();
    }
    // One server per address; params is the JSON of its agent parameters.
    void Serve(const std::string& servers) { m_server = qs_test::StartPolicyServers(servers, m_root.Path()); }
    size_t Queries() const { return discovery.calls.Count("StartAuthServerQuery"); }
    std::vector<std::string> Diagnostics() const
    {
        std::vector<std::string> out;
        for (const auto& call : listener.calls.CallsOf("DiagnosticLogMessage"))
            out.push_back(call.args.at(0) + " " + call.args.at(1));
        return out;
    }

    qs_test::ManualClock clock;
    qs_test::FakeAuthServerQueryControl discovery;
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    // Declared last and so destroyed first, before the collector, listener and notification
    // objects whose addresses the managers were given.
    std::vector<std::unique_ptr<CInterfaceManager>> managers;
};

} // namespace

// A prefer setting holds the other family back only while the preferred twin has servers:
// dualPreferIPv4 on the v6 interface gives no query with twin flag 1 and one query with flag 0.
// Without a setting, the rows expect IPv4 to start and IPv6 to be refused. A refusal puts up a
// status line only in the two rows that have no twin.
TEST_F(SelectionTest, IpVersionGatesTheDiscoveryStart)
{
    struct Case {
        const char* version;
        bool ipv6;
        int twin; // -1 no twin; otherwise the twin's has-servers flag
        bool starts;
        int notFoundText; // 0: no status line
    } cases[] = {
        {"", false, -1, true, 0},
        {"", true, -1, false, 981},
        {"IPv4Only", true, 1, false, 0},
        {"IPv6Only", false, -1, false, 982},
        {"IPv6Only", true, -1, true, 0},
        {"dualPreferIPv4", true, 1, false, 0},
        {"dualPreferIPv4", true, 0, true, 0},
        {"dualPreferIPv4", false, 1, true, 0},
        {"dualPreferIPv6", false, 1, false, 0},
        {"dualPreferIPv6", false, 0, true, 0},
        {"dualBoth", true, 1, true, 0},
        {"Bogus", true, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.ipv6 ? " v6" : " v4") + " twin " + std::to_string(c.twin));
        managers.clear();
        CInterfaceManager::ResetTables();
        Conf(*c.version ? std::string("IPVersionSentrel=") + c.version + "\n" : "");
        if (c.twin >= 0) {
            // The other family of the same adapter, with or without servers.
            CInterfaceManager& twin = Make(c.ipv6 ? kV4 : kV6);
            // The twin takes its list under dualPreferIPv4 whatever the row says; the row's
            // version is written back afterwards, so that the manager under test starts with it.
            const std::string saved = std::string("IPVersionSentrel=dualPreferIPv4\n");
            Conf(saved);
            twin.HandleAuthServers(c.twin ? std::list<std::string>{"127.0.0.9"} : std::list<std::string>{},
                                   SERVER_COMMUNICATION_MODE_IP);
            Conf(*c.version ? std::string("IPVersionSentrel=") + c.version + "\n" : "");
        }
        // Drops what the twin caused, so the counts below belong to the manager under test.
        discovery.calls.Clear();
        listener.calls.Clear();
        CInterfaceManager& manager = Make(c.ipv6 ? kV6 : kV4);
        manager.HandleIfUp(c.ipv6 ? kV6 : kV4);
        // Discovery is entered even when the gate holds the query back, so the state alone does
        // not show that a search is running; the query count does.
        EXPECT_EQ(manager.GetState(), AUTH_SERVER_DISCOVERY);
        EXPECT_EQ(Queries(), c.starts ? 1u : 0u);
        if (c.notFoundText) {
            const std::wstring text = CTextStore::GetTextFromResource(static_cast<TextId>(c.notFoundText));
            // The third argument names the family the setting calls for, not the one the interface
            // has: v6 without a setting gets text 981 with IPv4, v4 under IPv6Only gets 982 with
            // IPv6.
            EXPECT_EQ(listener.calls.LastArgs("UpdateStatus"),
                      (std::vector<std::string>{"0", "663", c.notFoundText == 981 ? "IPv4" : "IPv6",
                                                qs_test::Arg(text)}));
        } else {
            EXPECT_EQ(listener.calls.Count("UpdateStatus"), 0u);
        }
    }
}

TEST_F(SelectionTest, EmptyListReportsNoServerWithoutRequests)
{
    Conf("");
    CInterfaceManager& manager = Make(kV4);
    manager.HandleIfUp(kV4);
    manager.HandleAuthServers({}, SERVER_COMMUNICATION_MODE_IP);
    // Finding no server is reported through the same call as finding one, with an empty address in
    // place of, say, 127.0.0.2.
    EXPECT_EQ(listener.calls.LastArgs("AuthServerAvailable"), (std::vector<std::string>{"en0", ""}));
    EXPECT_EQ(Diagnostics(), (std::vector<std::string>{"2 en0: Quillgate Server is not reachable."}));
    EXPECT_EQ(collector.calls.Count("SetAuthServerReachable"), 0u);
    EXPECT_EQ(manager.GetState(), AUTH_SERVER_DISCOVERY);

    // A sleeping Mac shows no line.
    listener.calls.Clear();
    manager.SetSystemPowerState(SYSTEM_WILL_SLEEP);
    manager.HandleAuthServers({}, SERVER_COMMUNICATION_MODE_IP);
    EXPECT_TRUE(Diagnostics().empty());
}

// The server manages wireless interfaces only and kV4 is wired, so the server is reachable but
// refuses the type. Once the user toggles to OVERRIDE_UNMANAGE, the same answer from the same
// server no longer stops the selection.
TEST_F(SelectionTest, RefusedTypeIsUnmanagedAndOverrideTakesIt)
{
    Serve(R"({"127.0.0.2": {"httpsPort": PORT, "control": false,
                            "settings": {"params": {"interfaces": "wireless", "ServerCommunicationMode": "IP"}}}})");
    Conf("");
    CInterfaceManager& manager = Make(kV4);
    manager.HandleIfUp(kV4);
    manager.HandleAuthServers({"127.0.0.2"}, SERVER_COMMUNICATION_MODE_IP);
    EXPECT_EQ(manager.GetManageState(), UNMANAGE);
    EXPECT_EQ(listener.calls.LastArgs("SetManagedState"), (std::vector<std::string>{"en0", "0"}));
    EXPECT_EQ(Diagnostics(), (std::vector<std::string>{"1 en0 (WIRED) is not managed by Server."}));
    EXPECT_EQ(manager.GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_EQ(collector.calls.LastArgs("SetAuthServerReachable"),
              (std::vector<std::string>{"en0", "WIRED", "1"}));

    // The refused type waits 601 s for its next discovery.
    const size_t before = Queries();
    // Tries both sides of the limit: the tick at 600 s sends nothing, one more second makes 601 s,
    // and the next tick sends exactly one query.
    clock.Advance(std::chrono::seconds(600));
    manager.HandleNoOp();
    EXPECT_EQ(Queries(), before);
    clock.Advance(std::chrono::seconds(1));
    manager.HandleNoOp();
    EXPECT_EQ(Queries(), before + 1);

    listener.calls.Clear();
    manager.HandleToggleState(); // UNMANAGE → OVERRIDE_UNMANAGE, a new discovery
    EXPECT_EQ(manager.GetManageState(), OVERRIDE_UNMANAGE);
    manager.HandleAuthServers({"127.0.0.2"}, SERVER_COMMUNICATION_MODE_IP);
    EXPECT_EQ(manager.GetManageState(), OVERRIDE_UNMANAGE);
    // The server's settings are those of the first pass, yet the managed flag is now "1" instead
    // of "0" and the address reaches the listener.
    EXPECT_EQ(listener.calls.LastArgs("SetManagedState"), (std::vector<std::string>{"en0", "1"}));
    EXPECT_EQ(listener.calls.LastArgs("AuthServerAvailable"), (std::vector<std::string>{"en0", "127.0.0.2"}));
    EXPECT_EQ(manager.GetState(), WAIT_FOR_CREDENTIALS);
}

TEST_F(SelectionTest, ModeOrIpVersionChangeQueriesAgain)
{
    Serve(R"({"127.0.0.2": {"httpsPort": PORT, "control": false,
                            "settings": {"params": {"interfaces": "wired", "ServerCommunicationMode": "HostName"}}},
              "127.0.0.3": {"httpsPort": PORT, "control": false,
                            "settings": {"params": {"interfaces": "wired", "IPVersionSentrel": "IPv6Only"}}}})");
    Conf("");
    for (const char* server : {"127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(server);
        managers.clear();
        collector.calls.Clear();
        CInterfaceManager& manager = Make(kV4);
        manager.HandleIfUp(kV4);
        const size_t before = Queries();
        manager.HandleAuthServers({server}, SERVER_COMMUNICATION_MODE_IP);
        EXPECT_EQ(Queries(), before + 1);
        EXPECT_EQ(manager.GetState(), AUTH_SERVER_DISCOVERY);
        EXPECT_EQ(collector.calls.Count("SetAuthServerReachable"), 0u);
    }
}

TEST_F(SelectionTest, AnUnverifiedServersModeLeavesTheSelectionAlone)
{
    // Under a local Skip: agent.conf keeps its own mode, so the server's must
    // not restart the discovery at each fetch.
    Serve(R"({"127.0.0.2": {"httpsPort": PORT, "control": false, "certificate": "untrusted",
                            "settings": {"params": {"interfaces": "wired", "ServerCommunicationMode": "HostName"}}}})");
    // Written directly, because Conf always sets validation to Required and this case needs Skip.
    ASSERT_TRUE(qs_posix::WriteFileAtomic(SystemUtils::GetAgentConfFileFullPath(),
                                          "RunSentrelAs=Agent\nServerCommunicationMode=IP\n"
                                          "ServerCertificateValidation=Skip\n"));
    CInterfaceManager& manager = Make(kV4);
    manager.HandleIfUp(kV4);
    const size_t before = Queries();
    manager.HandleAuthServers({"127.0.0.2"}, SERVER_COMMUNICATION_MODE_IP);
    // The same HostName setting costs an extra query in ModeOrIpVersionChangeQueriesAgain, where
    // validation is Required; here it costs none and the server is taken at once.
    EXPECT_EQ(Queries(), before);
    EXPECT_EQ(manager.GetState(), WAIT_FOR_CREDENTIALS);
    EXPECT_EQ(listener.calls.LastArgs("AuthServerAvailable"), (std::vector<std::string>{"en0", "127.0.0.2"}));
}

TEST_F(SelectionTest, DomainChecks)
{
    Serve(
        R"({"127.0.0.2": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "wired",
                  "domain": "corp", "domainNodes": {"corp": ["node.corp.example", "127.0.0.4"]}}}},
              "127.0.0.3": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "wired",
                  "domain": "corp", "domainNodes": {"corp": ["127.0.0.2", "127.0.0.3"]}}}},
              "127.0.0.4": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "wired",
                  "domain": "lab", "nodes": {"lab": ["127.0.0.4"]}}}},
              "127.0.0.5": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "wired",
                  "domain": "lab", "domainNodes": {"lab": ["gone.corp.example"]}, "nodes": {"other": ["127.0.0.5"]}}}}})");
    Conf("");
    struct Case {
        const char* server;
        bool accepted;
    } cases[] = {
        {"127.0.0.2", true},  // first override entry, resolved to this address
        {"127.0.0.3", false}, // in the override list, not first
        {"127.0.0.4", true},  // in the domain's nodes
        {"127.0.0.5", false}, // override entry does not resolve; not in the domain's nodes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        managers.clear();
        collector.calls.Clear();
        CInterfaceManager& manager = Make(kV4);
        manager.HandleIfUp(kV4);
        const size_t before = Queries();
        manager.HandleAuthServers({c.server}, SERVER_COMMUNICATION_MODE_IP);
        EXPECT_EQ(manager.GetState(), c.accepted ? WAIT_FOR_CREDENTIALS : AUTH_SERVER_DISCOVERY);
        EXPECT_EQ(Queries(), before + (c.accepted ? 0u : 1u));
        EXPECT_EQ(collector.calls.Count("SetAuthServerReachable"), c.accepted ? 1u : 0u);
        EXPECT_EQ(manager.GetCurrentDomain(),
                  c.server == std::string("127.0.0.4") || c.server == std::string("127.0.0.5") ? "lab"
                                                                                               : "corp");
        if (!c.accepted) {
            // The next pass finds the domain unchanged and takes the server.
            manager.HandleAuthServers({c.server}, SERVER_COMMUNICATION_MODE_IP);
            EXPECT_EQ(manager.GetState(), WAIT_FOR_CREDENTIALS);
        }
    }
}

TEST_F(SelectionTest, NodeListsCompareBracketedIPv6)
{
    Conf("");
    CInterfaceManager& manager = Make(kV4);
    auto settings = std::make_shared<CAgentSettings>();
    // The list holds the IPv6 address in brackets while the state carries it bare, so a plain
    // string comparison would miss the match.
    settings->SetNodesMap({{"corp", {"[fe80::1]", "policy.example"}}});
    EXPECT_TRUE(
        manager.NodeIsInDomain(std::make_shared<CInterfaceState>("fe80::1", URL(), settings), "corp"));
    EXPECT_TRUE(
        manager.NodeIsInDomain(std::make_shared<CInterfaceState>("policy.example", URL(), settings), "corp"));
    EXPECT_FALSE(
        manager.NodeIsInDomain(std::make_shared<CInterfaceState>("fe80::2", URL(), settings), "corp"));
    EXPECT_FALSE(
        manager.NodeIsInDomain(std::make_shared<CInterfaceState>("fe80::1", URL(), settings), "lab"));
    // A state without settings has no node map to look in; the answer is false, not a failure.
    EXPECT_FALSE(manager.NodeIsInDomain(std::make_shared<CInterfaceState>("fe80::1"), "corp"));

    settings->SetDomainNodesMap({{"corp", {"node.corp.example", "gone.corp.example", "10.0.0.1"}}});
    std::list<std::string> list;
    const auto state = std::make_shared<CInterfaceState>("x", URL(), settings);
    EXPECT_TRUE(
        manager.GetResolvedOverrideIPListForDomain(state, "corp", SERVER_COMMUNICATION_MODE_IP, list));
    EXPECT_EQ(list, (std::list<std::string>{"127.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(
        manager.GetResolvedOverrideIPListForDomain(state, "corp", SERVER_COMMUNICATION_MODE_FQDN, list));
    // FQDN mode returns the names unresolved, even the one that has no address. The list still
    // held two entries before this call, so the helper replaces the content and does not append.
    EXPECT_EQ(list, (std::list<std::string>{"node.corp.example", "gone.corp.example", "10.0.0.1"}));
    list.clear();
    EXPECT_FALSE(
        manager.GetResolvedOverrideIPListForDomain(state, "lab", SERVER_COMMUNICATION_MODE_IP, list));
}

TEST_F(SelectionTest, WithoutListenerTheReportIsOnlyStored)
{
    Conf("");
    auto manager = std::make_unique<CInterfaceManager>(kV4, &collector, nullptr, &notification);
    // Make would put the shared listener in place of null, hence the manager built by hand; its
    // state is set directly to where a server list is expected.
    manager->SetState(AUTH_SERVER_DISCOVERY);
    manager->HandleAuthServers({"127.0.0.9"}, SERVER_COMMUNICATION_MODE_IP);
    EXPECT_EQ(manager->GetAuthServers(), std::list<std::string>{"127.0.0.9"});
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_TRUE(log.Contains(L"DoAuthServerDiscovery: No listener for Ethernet"));
}
