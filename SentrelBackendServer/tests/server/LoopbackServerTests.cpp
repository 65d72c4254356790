// The loopback server end to end over real TCP on 127.0.0.1: greeting,
// request validation, peer checks, pings, hostile input, agent scripts off
// the event worker and stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "SentrelBackendServer/src/connection/MacAgentConnectionReader.h"
#include "SentrelBackendServer/tests/server/PostureTestSupport.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

using namespace qs_posture_test;

namespace {

template <typename Pred> bool WaitFor(Pred pred, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int FailingRandom(unsigned char*, int)
{
    return 0;
}

// The data cipher fails while this lives (no random bytes for its vector).
class CipherFailure {
public:
    CipherFailure() : m_previous(VELMAR_COMMON::Crypto::SetRandomSource(&FailingRandom)) {}
    ~CipherFailure() { VELMAR_COMMON::Crypto::SetRandomSource(m_previous); }
    CipherFailure(const CipherFailure&) = delete;
    CipherFailure& operator=(const CipherFailure&) = delete;

private:
    VELMAR_COMMON::Crypto::RandomSource m_previous;
};

long NowSeconds()
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(VELMAR_COMMON::GetClock().Now().time_since_epoch())
            .count());
}

} // namespace

TEST_F(PostureServerTest, GreetsEachAgentWithABannerAndItsOwnClientId)
{
    RawClient first;
    RawClient second;
    ASSERT_TRUE(first.Connect(m_port));
    JSON_WRAPPER::Message banner;
    ASSERT_TRUE(first.ReadMessage(&banner));
    EXPECT_EQ("Banner", banner.m_name);
    JSON_WRAPPER::CBannerMessage body;
    ASSERT_TRUE(DecodeBody(banner, &body));
    EXPECT_EQ("macOS", body.GetOS());
    EXPECT_EQ("Quillgate Agent", body.GetServer());
    EXPECT_EQ("0.0.0.0", body.GetVersion());
    // "<ms since 1970, hex>-<connection id, hex>-<48 hex digits>"
    EXPECT_TRUE(std::regex_match(body.GetClientId(), std::regex("[0-9a-f]{2,}-[0-9a-f]+-[0-9a-f]{48}")))
        << body.GetClientId();

    ASSERT_TRUE(second.Connect(m_port));
    JSON_WRAPPER::Message secondBanner;
    ASSERT_TRUE(second.ReadMessage(&secondBanner));
    JSON_WRAPPER::CBannerMessage secondBody;
    ASSERT_TRUE(DecodeBody(secondBanner, &secondBody));
    EXPECT_NE(body.GetClientId(), secondBody.GetClientId());
    // The service numbers its own messages 3, 5, 7, ...
    EXPECT_EQ(1, banner.m_id % 2);
    EXPECT_GE(banner.m_id, 3);
    EXPECT_EQ(banner.m_id + 2, secondBanner.m_id);
    EXPECT_EQ(2, CBackendServerCore::GetInstance()->GetNumberOfConnectedClients());
}

TEST_F(PostureServerTest, AnswersValidRequestsAndRefusesForeignIdsAndStaleStamps)
{
    m_log.Clear();
    RawClient agent;
    const std::string clientId = ConnectAndGreet(agent);
    ASSERT_FALSE(clientId.empty());
    const long now = NowSeconds();
    struct Case {
        const char* what;
        std::string clientId;
        long stamp;
        const char* hostId;
    } cases[] = {
        {"valid", clientId, now, "validated"},
        {"exactly 240 s old", clientId, now - 240, "validated"},
        {"241 s old", clientId, now - 241, ""},
        {"one second ahead", clientId, now + 1, ""},
        {"another client id", clientId + "0", now, ""},
    };
    int id = 0;
    for (const Case& c : cases) {
        std::string hostId = "unset";
        ASSERT_TRUE(AskHostInfo(agent, c.clientId, id, &hostId, c.stamp)) << c.what;
        EXPECT_EQ(c.hostId, hostId) << c.what;
        id += 2;
    }
    EXPECT_EQ(1u, m_log.Count(L"ValidateMessageRequest: Invalid clientId in message request for 8"));
    EXPECT_EQ(2u, m_log.Count(L"ValidateMessageRequest: Invalid timestamp in message request for 8"));
}

TEST(BackendServerCoreValidation, RefusesMissingIdsAndZeroStamps)
{
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    CBackendServerCore* core = CBackendServerCore::CreateInstance();
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_HOST_INFO_REQUEST);
    request.SetClientId("abc");
    request.SetMessageTimeStamp(NowSeconds());
    // No id registered for the connection: both the lookup and the check log.
    EXPECT_FALSE(core->ValidateMessageRequest(7, &request, true, 240));
    EXPECT_TRUE(log.Contains(L"GetClientId: ClientId for connection id 7 not found in map."));
    core->AddClientId(7, "old");
    core->AddClientId(7, "abc");
    EXPECT_TRUE(core->ValidateMessageRequest(7, &request, true, 240));
    request.SetMessageTimeStamp(0);
    EXPECT_FALSE(core->ValidateMessageRequest(7, &request, true, 240));
    EXPECT_TRUE(core->ValidateMessageRequest(7, &request, false, 240));
    core->AddClientId(8, "");
    request.SetClientId("");
    EXPECT_FALSE(core->ValidateMessageRequest(8, &request, false, 240));
    EXPECT_FALSE(core->ValidateMessageRequest(8, nullptr, false, 240));
    CBackendServerCore::FreeInstance();
}

TEST_F(PostureServerTest, ClosesRefusedPeersAndSecondConnectionsOfOneProcess)
{
    m_log.Clear();
    RawClient good;
    const std::string goodId = ConnectAndGreet(good);
    ASSERT_FALSE(goodId.empty());

    RawClient unsigned_;
    m_validator.Refuse(unsigned_.Bind());
    ASSERT_TRUE(unsigned_.Connect(m_port));
    EXPECT_TRUE(unsigned_.WaitClosed());

    RawClient sameProcess;
    m_validator.AssignProcess(sameProcess.Bind(), 100000 + good.Port());
    ASSERT_TRUE(sameProcess.Connect(m_port));
    EXPECT_TRUE(sameProcess.WaitClosed());
    EXPECT_TRUE(m_log.Contains(L" - Failed"));

    // The good agent is served all along.
    std::string hostId;
    ASSERT_TRUE(AskHostInfo(good, goodId, 2, &hostId));
    EXPECT_EQ("validated", hostId);
    EXPECT_EQ(1, CBackendServerCore::GetInstance()->GetNumberOfConnectedClients());

    // Once its connection has ended, the same process may connect again.
    good.Close();
    ASSERT_TRUE(WaitFor([&] { return m_validator.OpenConnections() == 0; }));
    RawClient again;
    m_validator.AssignProcess(again.Bind(), 100000 + good.Port());
    EXPECT_FALSE(ConnectAndGreet(again).empty());
}

// Releases held peer checks however the test ends.
struct ReleaseChecks {
    FakePeerValidator& validator;
    std::vector<unsigned int> ports;
    ~ReleaseChecks()
    {
        for (unsigned int port : ports)
            validator.Release(port);
    }
};

TEST_F(PostureServerTest, AnAgentIsGreetedWhileAnotherClientsCheckIsStillRunning)
{
    RawClient slow;
    const unsigned int slowPort = slow.Bind();
    m_validator.Hold(slowPort);
    ReleaseChecks release{m_validator, {slowPort}};
    ASSERT_TRUE(slow.Connect(m_port));
    ASSERT_TRUE(m_validator.WaitChecking(slowPort));

    RawClient good;
    EXPECT_FALSE(ConnectAndGreet(good).empty());

    m_validator.Release(slowPort);
    JSON_WRAPPER::Message banner;
    ASSERT_TRUE(slow.ReadMessage(&banner));
    EXPECT_EQ("Banner", banner.m_name);
    EXPECT_EQ(2u, m_validator.OpenConnections());
}

TEST_F(PostureServerTest, TwoConnectionsOfOneProcessCheckedAtOnceAdmitOnlyOne)
{
    RawClient first, second;
    const unsigned int a = first.Bind(), b = second.Bind();
    m_validator.AssignProcess(a, 4242);
    m_validator.AssignProcess(b, 4242);
    m_validator.Hold(a);
    m_validator.Hold(b);
    ReleaseChecks release{m_validator, {a, b}};
    ASSERT_TRUE(first.Connect(m_port));
    ASSERT_TRUE(second.Connect(m_port));
    // Both checks are under way before either ends.
    ASSERT_TRUE(m_validator.WaitChecking(a));
    ASSERT_TRUE(m_validator.WaitChecking(b));
    m_validator.Release(a);
    m_validator.Release(b);

    JSON_WRAPPER::Message m1, m2;
    const bool firstGreeted = first.ReadMessage(&m1);
    const bool secondGreeted = second.ReadMessage(&m2);
    EXPECT_NE(firstGreeted, secondGreeted);
    EXPECT_TRUE(firstGreeted ? second.WaitClosed() : first.WaitClosed());
    EXPECT_EQ(1u, m_validator.OpenConnections());
}

TEST_F(PostureServerTest, PingsAgentsRegisteredForMoreThanAMinuteAndNeverAnswersTheirPings)
{
    m_log.Clear();
    RawClient agent;
    const std::string clientId = ConnectAndGreet(agent);
    ASSERT_FALSE(clientId.empty());
    JSON_WRAPPER::Message ping;
    // Registered for 60 s: not yet.
    m_clock.Advance(std::chrono::seconds(60));
    EXPECT_FALSE(agent.ReadMessage(&ping, 300));
    m_clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(agent.ReadMessage(&ping));
    EXPECT_EQ("PingRequest", ping.m_name);
    EXPECT_EQ(1, ping.m_id % 2);

    // A ping from the agent gets no reply; the connection stays in service.
    ASSERT_TRUE(agent.Send(RequestFrame(JSON_WRAPPER::MT_PING_REQUEST, clientId, 40)));
    ASSERT_TRUE(WaitFor([&] { return m_log.Contains(L"Failed to process the message=PingRequest"); }));
    std::string hostId;
    m_clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(agent.Send(RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, clientId, 42)));
    JSON_WRAPPER::Message reply;
    // Pings may come in between; the reply to 42 is what matters.
    while (agent.ReadMessage(&reply) && reply.m_name == "PingRequest") {
    }
    EXPECT_EQ("HostInfoResponse", reply.m_name);
    EXPECT_EQ(42, reply.m_id);
}

// The fake policy, with the user of each client port as the test sets it.
class UsersByPort : public FakePeerValidator {
public:
    std::vector<long> ClientUids(const std::vector<ClientEnd>& clients, unsigned int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<long> uids;
        for (const ClientEnd& end : clients)
            uids.push_back(m_uids.count(end.second) ? m_uids[end.second] : -1);
        return uids;
    }
    void SetUser(unsigned int port, long uid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uids[port] = uid;
    }

private:
    std::mutex m_mutex;
    std::map<unsigned int, long> m_uids;
};

// One user fills every checker and every waiting place; another user's
// client still takes a place (one of the first user's) and is checked in
// its turn, and the first user cannot take it back.
TEST_F(PostureServerTest, AUserWhoFillsTheWaitingChecksCannotKeepAnotherUsersClientOut)
{
    UsersByPort users;
    MAC_AGENT::SetPeerValidator(&users);
    // The service stops before this policy goes: its checkers still use it.
    struct StopFirst {
        FakePeerValidator& validator;
        ~StopFirst()
        {
            CBackendServerCore::FreeInstance();
            MAC_AGENT::SetPeerValidator(&validator);
        }
    } stopFirst{m_validator};
    const size_t checkers = MAC_AGENT::CMacAgentConnectionAcceptor::kCheckerThreads;
    const size_t places = MAC_AGENT::CMacAgentConnectionAcceptor::kMaxPendingChecks;

    std::vector<std::unique_ptr<RawClient>> busy;
    ReleaseChecks release{users, {}};
    for (size_t i = 0; i < checkers; ++i) {
        busy.push_back(std::make_unique<RawClient>());
        const unsigned int port = busy.back()->Bind();
        users.SetUser(port, 1000);
        users.Hold(port);
        release.ports.push_back(port);
        ASSERT_TRUE(busy.back()->Connect(m_port));
        ASSERT_TRUE(users.WaitChecking(port));
    }
    // Every waiting place and then some, all refused once checked.
    std::vector<std::unique_ptr<RawClient>> flood;
    for (size_t i = 0; i < places + 8; ++i) {
        flood.push_back(std::make_unique<RawClient>());
        const unsigned int port = flood.back()->Bind();
        users.SetUser(port, 1000);
        users.Refuse(port);
        ASSERT_TRUE(flood.back()->Connect(m_port));
    }
    // Past the places: closed at once.
    EXPECT_TRUE(flood.back()->WaitClosed());

    RawClient agent;
    users.SetUser(agent.Bind(), 2000);
    ASSERT_TRUE(agent.Connect(m_port));
    // The flood's next client finds the agent's place taken for good.
    RawClient more;
    users.SetUser(more.Bind(), 1000);
    users.Refuse(more.Port());
    ASSERT_TRUE(more.Connect(m_port));
    EXPECT_TRUE(more.WaitClosed());
    // The first user's oldest waiting client gave up its place.
    EXPECT_TRUE(flood.front()->WaitClosed());

    for (unsigned int port : release.ports)
        users.Release(port);
    JSON_WRAPPER::Message banner;
    ASSERT_TRUE(agent.ReadMessage(&banner, 10000));
    EXPECT_EQ("Banner", banner.m_name);
}

// Counts the requests of its type that pass the request validation and those
// that do not; replies nothing.
struct CountingRequests : MAC_AGENT::MessageHandlerAdapter {
    explicit CountingRequests(JSON_WRAPPER::MessageType handled) : type(handled) {}
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& message, const CBackendServerOpsIf* operations,
                               int connectionId) override
    {
        JSON_WRAPPER::CEncryptedMessage request(type);
        JSON_WRAPPER::MessageObj content = message.m_content;
        auto* ops = const_cast<CBackendServerOpsIf*>(operations);
        const bool valid = request.Deserialize(content) == 0 && ops &&
                           ops->ValidateMessageRequest(connectionId, &request, true, 240);
        ++(valid ? validated : refused);
        return MessageSPtr();
    }
    const JSON_WRAPPER::MessageType type;
    std::atomic<int> validated{0};
    std::atomic<int> refused{0};
};

// Forwards to the server; its first registration returns only once the
// connection's close has run, so the peer's leaving overtakes every later
// step of that registration.
class CloseOvertakesRegistration : public IConnectionRegistrar {
public:
    explicit CloseOvertakesRegistration(const MAC_AGENT::IConnectionRegistrarSPtr& server) : m_server(server)
    {
    }
    int RegisterHandler(ACE_Event_Handler* handler, unsigned long mask) override
    {
        return m_server->RegisterHandler(handler, mask);
    }
    int UnregisterHandler(ACE_Event_Handler* handler, unsigned long mask) override
    {
        return m_server->UnregisterHandler(handler, mask);
    }
    int RegisterConnection(const ConnectionSPtr& connection) override
    {
        return m_server->RegisterConnection(connection);
    }
    int RegisterGreetedConnection(const ConnectionSPtr& connection,
                                  const std::function<void()>& greet) override
    {
        const int result = m_server->RegisterGreetedConnection(connection, greet);
        if (m_first.exchange(false)) {
            m_connId = connection->GetConnId();
            m_closedFirst = WaitFor([&] { return !connection->IsConnected(); });
            m_done = true;
        }
        return result;
    }
    int UnregisterConnection(const ConnectionSPtr& connection) override
    {
        return m_server->UnregisterConnection(connection);
    }

    std::atomic<bool> m_first{true};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_closedFirst{false};
    std::atomic<int> m_connId{0};

private:
    MAC_AGENT::IConnectionRegistrarSPtr m_server;
};

// The registry's registrar is the server's again however the test ends.
struct RestoreRegistrar {
    MAC_AGENT::CMacAgentEventRegistry* registry;
    MAC_AGENT::IConnectionRegistrarSPtr server;
    ~RestoreRegistrar() { registry->SetConnectionRegistrar(server); }
};

// The factory's handler of a type while this lives; the one it replaced
// after (the factory outlives the test).
class HandlerInPlace {
public:
    HandlerInPlace(JSON_WRAPPER::MessageType type,
                   const std::shared_ptr<MAC_AGENT::AgentMessageHandler>& handler)
        : m_factory(MAC_AGENT::CMacAgentEventRegistry::GetInstance()->GetMessageFactory()), m_type(type),
          m_previous(m_factory.GetMessageHandler(type))
    {
        m_factory.SetMessageHandler(type, handler);
    }
    ~HandlerInPlace() { m_factory.SetMessageHandler(m_type, m_previous); }
    HandlerInPlace(const HandlerInPlace&) = delete;
    HandlerInPlace& operator=(const HandlerInPlace&) = delete;

private:
    MAC_AGENT::CMacAgentMessageFactory& m_factory;
    JSON_WRAPPER::MessageType m_type;
    std::shared_ptr<MAC_AGENT::AgentMessageHandler> m_previous;
};

TEST_F(PostureServerTest, APeerThatLeavesRightAfterItsBannerLeavesNoConnectionBehind)
{
    MAC_AGENT::CMacAgentEventRegistry* registry = MAC_AGENT::CMacAgentEventRegistry::GetInstance();
    const MAC_AGENT::IConnectionRegistrarSPtr server = registry->GetConnectionRegistrar();
    ASSERT_FALSE(server.null());
    auto* overtaking = new CloseOvertakesRegistration(server);
    registry->SetConnectionRegistrar(MAC_AGENT::IConnectionRegistrarSPtr(overtaking));
    RestoreRegistrar restore{registry, server};
    m_log.Clear();
    {
        RawClient leaving;
        ASSERT_FALSE(ConnectAndGreet(leaving).empty());
    }
    ASSERT_TRUE(WaitFor([&] { return overtaking->m_done.load(); }));
    ASSERT_TRUE(overtaking->m_closedFirst.load());
    const int leftId = overtaking->m_connId.load();

    // The next check forgets it: no connection, no process entry, no client id
    // (the id goes with its close event, on the event thread).
    EXPECT_TRUE(
        WaitFor([] { return CBackendServerCore::GetInstance()->GetNumberOfConnectedClients() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return m_validator.OpenConnections() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return CBackendServerCore::GetInstance()->GetClientId(leftId).empty(); }));

    // A minute on, the agent that stayed is pinged and the one that left is not.
    RawClient staying;
    ASSERT_FALSE(ConnectAndGreet(staying).empty());
    m_clock.Advance(std::chrono::seconds(61));
    JSON_WRAPPER::Message ping;
    ASSERT_TRUE(staying.ReadMessage(&ping));
    EXPECT_EQ("PingRequest", ping.m_name);
    EXPECT_FALSE(m_log.Contains(L"(Ping) with Id=103|to the Connection=" + std::to_wstring(leftId)));
    EXPECT_FALSE(m_log.Contains(L"SendData: Sent "));
    EXPECT_EQ(1, CBackendServerCore::GetInstance()->GetNumberOfConnectedClients());
}

// The agent's frames and its close are read while its registration is still
// under way (the Banner is out, the reader watched, the registration not yet
// returned): the frames are still validated as its own, and its client id is
// forgotten once, after them.
TEST_F(PostureServerTest, TheFramesOfAnAgentWhoseCloseOvertakesItsRegistrationAreItsOwn)
{
    MAC_AGENT::CMacAgentEventRegistry* registry = MAC_AGENT::CMacAgentEventRegistry::GetInstance();
    const MAC_AGENT::IConnectionRegistrarSPtr server = registry->GetConnectionRegistrar();
    ASSERT_FALSE(server.null());
    RestoreRegistrar restore{registry, server};
    for (const int frames : {1, 10}) {
        // The plug-in's last requests at a quit, which get no reply.
        auto counting = std::make_shared<CountingRequests>(JSON_WRAPPER::MT_BOUNCE_MANAGED);
        const HandlerInPlace counted(JSON_WRAPPER::MT_BOUNCE_MANAGED, counting);
        auto* overtaking = new CloseOvertakesRegistration(server);
        registry->SetConnectionRegistrar(MAC_AGENT::IConnectionRegistrarSPtr(overtaking));
        m_log.Clear();
        {
            RawClient leaving;
            const std::string clientId = ConnectAndGreet(leaving);
            ASSERT_FALSE(clientId.empty()) << frames;
            std::string bytes;
            for (int i = 0; i < frames; ++i)
                bytes += RequestFrame(JSON_WRAPPER::MT_BOUNCE_MANAGED, clientId, 2 * i, NowSeconds());
            ASSERT_TRUE(leaving.Send(bytes)) << frames;
        }
        ASSERT_TRUE(WaitFor([&] { return overtaking->m_done.load(); })) << frames;
        ASSERT_TRUE(overtaking->m_closedFirst.load()) << frames;
        const int leftId = overtaking->m_connId.load();
        registry->SetConnectionRegistrar(server);
        // The next agent's greeting runs on the same worker, behind the close.
        RawClient next;
        ASSERT_FALSE(ConnectAndGreet(next).empty()) << frames;
        EXPECT_TRUE(
            m_log.Contains(L"Bouncing the managed network interfaces for ConnId=" + std::to_wstring(leftId)))
            << frames;
        EXPECT_EQ(frames, counting->validated.load());
        EXPECT_EQ(0, counting->refused.load());
        // Forgotten once: a second removal would say it found nothing. The
        // only error lines are the reader's of the peer's close.
        for (const qs_test::LogLine& line : m_log.Lines())
            EXPECT_TRUE(line.level < VELMAR_COMMON::LogLevel::Error ||
                        line.logger == "SentrelBackendServer.MacAgentConnectionReader")
                << frames << ": " << line.message;
        EXPECT_TRUE(CBackendServerCore::GetInstance()->GetClientId(leftId).empty());
    }
}

// A close that no read saw (the reactor's, on urgent data) takes the road of
// a peer's close: after the frames before it, the connection is handled as
// lost once and its client id forgotten once.
TEST_F(PostureServerTest, AConnectionClosedOnUrgentDataIsHandledAsLostOnce)
{
    auto counting = std::make_shared<CountingRequests>(JSON_WRAPPER::MT_BOUNCE_MANAGED);
    const HandlerInPlace counted(JSON_WRAPPER::MT_BOUNCE_MANAGED, counting);
    m_log.Clear();
    RawClient agent;
    const std::string clientId = ConnectAndGreet(agent);
    ASSERT_FALSE(clientId.empty());
    ASSERT_TRUE(agent.Send(RequestFrame(JSON_WRAPPER::MT_BOUNCE_MANAGED, clientId, 0, NowSeconds())));
    ASSERT_TRUE(WaitFor([&] { return counting->validated.load() == 1; }));
    ASSERT_TRUE(agent.SendUrgent('!'));
    ASSERT_TRUE(
        WaitFor([&] { return m_log.Contains(L"Bouncing the managed network interfaces for ConnId="); }));
    // The next agent's greeting runs on the same worker, behind the close.
    RawClient next;
    ASSERT_FALSE(ConnectAndGreet(next).empty());
    EXPECT_EQ(1u, m_log.Count(L"Bouncing the managed network interfaces for ConnId="));
    EXPECT_EQ(0, counting->refused.load());
    for (const qs_test::LogLine& line : m_log.Lines())
        EXPECT_LT(line.level, VELMAR_COMMON::LogLevel::Error) << line.message;
}

// A message whose content cannot be enciphered is never sent: without a
// Banner the connection is closed; a reply or a notification is dropped with
// a log line, and the next frame the agent reads is the next good one.
TEST_F(PostureServerTest, AMessageThatCannotBeEncipheredIsNeverSent)
{
    m_log.Clear();
    {
        CipherFailure failure;
        RawClient greeted;
        ASSERT_TRUE(greeted.Connect(m_port));
        EXPECT_TRUE(greeted.WaitClosed());
    }
    EXPECT_TRUE(m_log.Contains(L"No Banner for ConnId="));

    RawClient agent;
    const std::string clientId = ConnectAndGreet(agent);
    ASSERT_FALSE(clientId.empty());
    const std::string dropped = RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, clientId, 2);
    const std::string answered = RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, clientId, 4);
    {
        CipherFailure failure;
        ASSERT_TRUE(agent.Send(dropped));
        ASSERT_TRUE(WaitFor([&] { return m_log.Contains(L"Failed to serialize the reply to messageId=2"); }));
        CBackendServerCore::SendReloadSentrelPluginMsg();
        EXPECT_TRUE(m_log.Contains(L"Failed to serialize the message ReloadSentrelPlugin"));
    }
    ASSERT_TRUE(agent.Send(answered));
    JSON_WRAPPER::Message reply;
    ASSERT_TRUE(agent.ReadMessage(&reply));
    EXPECT_EQ("HostInfoResponse", reply.m_name);
    EXPECT_EQ(4, reply.m_id);
}

// Hostile input: each case is rejected with a log line; the connection is
// closed where the input can never become a frame; the other agent is served
// throughout.
TEST_F(PostureServerTest, RejectsBadInputAndKeepsServingOthers)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool closes;
        const wchar_t* logged;
    } cases[] = {
        {"garbage", "hello world\n", true, L"Failed to decode the network message"},
        {"100 MiB length", "104857600:{\"name\":", true, L"Frame length over the limit"},
        {"frame without terminator", "5:abcdeX", true, L"Missing frame terminator"},
        {"invalid JSON", "7:{abc:1},", false, L"Failed to parse the netowrk message"},
        {"unknown type", "28:{\"id\":2,\"name\":\"NoSuchType\"},", false,
         L"UnknownMessage message type for message name = NoSuchType"},
    };
    RawClient good;
    const std::string goodId = ConnectAndGreet(good);
    ASSERT_FALSE(goodId.empty());
    int id = 0;
    for (const Case& c : cases) {
        m_log.Clear();
        RawClient bad;
        const std::string badId = ConnectAndGreet(bad);
        ASSERT_FALSE(badId.empty()) << c.what;
        ASSERT_TRUE(bad.Send(c.bytes)) << c.what;
        ASSERT_TRUE(WaitFor([&] { return m_log.Contains(c.logged); })) << c.what;
        if (c.closes) {
            EXPECT_TRUE(bad.WaitClosed()) << c.what;
        } else {
            std::string hostId;
            EXPECT_TRUE(AskHostInfo(bad, badId, 100, &hostId)) << c.what;
            EXPECT_EQ("validated", hostId) << c.what;
        }
        std::string hostId;
        ASSERT_TRUE(AskHostInfo(good, goodId, id += 2, &hostId)) << c.what;
        EXPECT_EQ("validated", hostId) << c.what;
    }
}

TEST_F(PostureServerTest, KeepsPartialFramesPerConnection)
{
    m_log.Clear();
    RawClient a;
    RawClient b;
    const std::string idA = ConnectAndGreet(a);
    const std::string idB = ConnectAndGreet(b);
    ASSERT_FALSE(idA.empty());
    ASSERT_FALSE(idB.empty());
    const std::string frameA = RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, idA, 10);
    // Cut inside the length digits, then inside the payload.
    ASSERT_TRUE(a.Send(frameA.substr(0, 1)));
    ASSERT_TRUE(WaitFor([&] { return m_log.Contains(L"Buffering the network message string"); }));
    std::string hostId;
    ASSERT_TRUE(AskHostInfo(b, idB, 20, &hostId));
    EXPECT_EQ("validated", hostId);
    ASSERT_TRUE(a.Send(frameA.substr(1, 20)));
    ASSERT_TRUE(AskHostInfo(b, idB, 22, &hostId));
    ASSERT_TRUE(a.Send(frameA.substr(21)));
    JSON_WRAPPER::Message reply;
    ASSERT_TRUE(a.ReadMessage(&reply));
    EXPECT_EQ(10, reply.m_id);
    EXPECT_FALSE(a.ReadMessage(&reply, 200)) << "answered once";

    // Two requests in one write: both answered, in order.
    ASSERT_TRUE(a.Send(RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, idA, 12) +
                       RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, idA, 14)));
    ASSERT_TRUE(a.ReadMessage(&reply));
    EXPECT_EQ(12, reply.m_id);
    ASSERT_TRUE(a.ReadMessage(&reply));
    EXPECT_EQ(14, reply.m_id);
}

TEST_F(PostureServerTest, DropsAnIncompleteFrameWhenItsAgentLeaves)
{
    m_log.Clear();
    RawClient agent;
    ASSERT_FALSE(ConnectAndGreet(agent).empty());
    ASSERT_TRUE(agent.Send("40:{\"id\":0,"));
    ASSERT_TRUE(WaitFor([&] { return m_log.Contains(L"Buffering the network message string"); }));
    agent.Close();
    EXPECT_TRUE(WaitFor([&] { return m_log.Contains(L"bytes of an incomplete message for ConnId="); }));
    EXPECT_TRUE(
        WaitFor([&] { return CBackendServerCore::GetInstance()->GetNumberOfConnectedClients() == 0; }));
}

// The requests an agent sends just before it leaves (the plug-in's last
// BounceManaged at a quit) are still validated as its own: the close is seen
// after them, in their order, and only then is the client id forgotten.
TEST_F(PostureServerTest, TheLastRequestsOfALeavingAgentAreStillItsOwn)
{
    auto counting = std::make_shared<CountingRequests>(JSON_WRAPPER::MT_HOST_INFO_REQUEST);
    MAC_AGENT::CMacAgentEventRegistry::GetInstance()->GetMessageFactory().SetMessageHandler(
        JSON_WRAPPER::MT_HOST_INFO_REQUEST, counting);
    RawClient agent;
    const std::string clientId = ConnectAndGreet(agent);
    ASSERT_FALSE(clientId.empty());
    const int kFrames = 40;
    std::string frames;
    for (int i = 0; i < kFrames; ++i)
        frames += RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, clientId, 2 * i, NowSeconds());
    ASSERT_TRUE(agent.Send(frames));
    agent.Close();
    ASSERT_TRUE(WaitFor([&] { return counting->validated + counting->refused == kFrames; }, 20000));
    EXPECT_EQ(kFrames, counting->validated.load());
    EXPECT_TRUE(
        WaitFor([&] { return CBackendServerCore::GetInstance()->GetNumberOfConnectedClients() == 0; }));
    EXPECT_EQ(0u, m_log.Count(L"RemoveClientId: ClientId for connection id"));
}

// A peer that sends faster than the service decodes is cut off once its
// undecoded input passes the cap.
TEST_F(PostureServerTest, CutsOffAPeerWhoseUndecodedInputPassesTheCap)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    struct BlockingHandler : MAC_AGENT::MessageHandlerAdapter {
        std::shared_future<void> released;
        std::promise<void>* entered;
        MessageSPtr ProcessMessage(const JSON_WRAPPER::Message&, const CBackendServerOpsIf*, int) override
        {
            entered->set_value();
            released.wait();
            return MessageSPtr();
        }
    };
    auto handler = std::make_shared<BlockingHandler>();
    handler->released = released;
    handler->entered = &entered;
    // The handler points at this test's stack: the one it replaced comes
    // back however the test ends.
    const HandlerInPlace blocking(JSON_WRAPPER::MT_SOH_REQUEST, handler);
    MAC_AGENT::CMacAgentConnectionReader::SetMaxPendingBytes(16 * 1024);

    RawClient flooder;
    const std::string id = ConnectAndGreet(flooder);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(flooder.Send(RequestFrame(JSON_WRAPPER::MT_SOH_REQUEST, id, 0)));
    entered.get_future().wait(); // the event worker is now held up
    const std::string chunk(4096, ' ');
    for (int i = 0; i < 8; ++i)
        flooder.Send(chunk);
    EXPECT_TRUE(flooder.WaitClosed());
    release.set_value();
    MAC_AGENT::CMacAgentConnectionReader::SetMaxPendingBytes(0);
}

TEST_F(PostureServerTest, StopClosesEveryConnectionAndJoinsTheWorkers)
{
    RawClient agent;
    ASSERT_FALSE(ConnectAndGreet(agent).empty());
    CBackendServerCore::FreeInstance();
    EXPECT_TRUE(agent.WaitClosed());
    EXPECT_EQ(0u, m_validator.OpenConnections());
    RawClient late;
    EXPECT_FALSE(late.Connect(m_port));

    // The service starts again in the same process.
    StartService();
    ASSERT_NE(0, m_port);
    RawClient next;
    EXPECT_FALSE(ConnectAndGreet(next).empty());
}

namespace {

// Holds each agent script run (a command on its checked copy) until
// Release, or, when run stoppably, until its stop; every other command goes
// to the runner it replaced. A hold ends by itself after ten seconds, so a
// server that never lets go fails a test rather than hanging it.
class HeldScriptRunner : public VELMAR_COMMON::ICommandRunner {
public:
    HeldScriptRunner() : m_previous(VELMAR_COMMON::GetCommandRunner())
    {
        VELMAR_COMMON::SetCommandRunner(this);
    }
    ~HeldScriptRunner() override
    {
        Release();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_inside == 0; });
        VELMAR_COMMON::SetCommandRunner(&m_previous);
    }
    HeldScriptRunner(const HeldScriptRunner&) = delete;
    HeldScriptRunner& operator=(const HeldScriptRunner&) = delete;

    VELMAR_COMMON::CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                                     bool capture) override
    {
        if (!IsScript(command))
            return m_previous.Run(command, timeout, capture);
        return Hold(nullptr);
    }
    VELMAR_COMMON::CommandResult RunStoppable(const std::string& command, std::chrono::milliseconds timeout,
                                              bool capture, const VELMAR_COMMON::CommandStop& stop) override
    {
        if (!IsScript(command))
            return m_previous.RunStoppable(command, timeout, capture, stop);
        return Hold(&stop);
    }

    // True once count scripts have started.
    bool WaitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_entered >= count; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int Stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

private:
    static bool IsScript(const std::string& command)
    {
        return command.find("/.scripts/copy.") != std::string::npos;
    }

    VELMAR_COMMON::CommandResult Hold(const VELMAR_COMMON::CommandStop* stop)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        ++m_inside;
        m_changed.notify_all();
        auto done = [&] { return m_released || (stop != nullptr && stop->Requested()); };
        // A stop request does not notify: it is looked at every few ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            m_changed.wait_for(lock, std::chrono::milliseconds(5), done);
        VELMAR_COMMON::CommandResult result;
        result.started = true;
        result.exitStatus = 0;
        result.output = "held\n";
        if (!m_released && stop != nullptr && stop->Requested()) {
            result.stopped = result.timedOut = true;
            ++m_stopped;
        }
        --m_inside;
        m_changed.notify_all();
        return result;
    }

    VELMAR_COMMON::ICommandRunner& m_previous;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    int m_inside = 0;
    int m_stopped = 0;
    bool m_released = false;
};

// The service with an agent script in a scratch root folder.
class AgentScriptServerTest : public PostureServerTest {
protected:
    void SetUp() override
    {
        VELMAR_COMMON::SystemUtils::SetRootFolder(m_root.Path());
        m_script = m_root.Write("Library/Application Support/QuillgateSentrel/scripts/check.sh",
                                "#!/bin/sh\necho ran\n");
        ASSERT_TRUE(VELMAR_COMMON::SystemUtils::GetSHA256Sum(m_script, m_digest));
        PostureServerTest::SetUp();
    }
    void TearDown() override
    {
        PostureServerTest::TearDown();
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
    }

    std::string ScriptFrame(const std::string& clientId, int id) const
    {
        JSON_WRAPPER::CAgentScriptRequest request;
        request.m_path = m_script;
        request.m_command = ExecuteCommandHelper::QuoteShellWord(m_script);
        request.m_sha256 = m_digest;
        request.m_executionLevel = "System";
        request.SetClientId(clientId);
        request.Serialize(id);
        std::string frame;
        JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(request.m_envelope, &frame, true);
        return frame;
    }

    // Greets the agent and sends a script request (id 0) followed, in the
    // same read, by a host-information request (id 2); the agent's client id
    // once the script runs, else empty.
    std::string GreetAndStartScript(RawClient& agent)
    {
        const std::string id = ConnectAndGreet(agent);
        if (id.empty() ||
            !agent.Send(ScriptFrame(id, 0) + RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, id, 2)) ||
            !m_runner.WaitEntered(1))
            return std::string();
        return id;
    }

    // The next message is the reply named name to id.
    static JSON_WRAPPER::Message ExpectReply(RawClient& client, const char* name, int id)
    {
        JSON_WRAPPER::Message reply;
        EXPECT_TRUE(client.ReadMessage(&reply)) << name << " " << id;
        EXPECT_EQ(name, reply.m_name);
        EXPECT_EQ(id, reply.m_id);
        return reply;
    }
    // ... and it is the script's successful reply.
    static void ExpectScriptReply(RawClient& client, int id)
    {
        JSON_WRAPPER::Message reply = ExpectReply(client, "AgentScriptResponse", id);
        JSON_WRAPPER::CAgentScriptResponse body;
        ASSERT_TRUE(DecodeBody(reply, &body));
        EXPECT_TRUE(body.GetSuccess()) << body.GetMessage();
        EXPECT_EQ("held\n", body.GetCommandOutput());
    }

    qs_test::ScratchDir m_root;
    std::string m_script;
    std::string m_digest;
    // Outlives the service, whose other threads run their commands through it.
    HeldScriptRunner m_runner;
};

} // namespace

TEST_F(AgentScriptServerTest, OtherAgentsAreServedWhileAScriptRunsAndItsConnectionKeepsItsOrder)
{
    RawClient a;
    const std::string idA = GreetAndStartScript(a);
    ASSERT_FALSE(idA.empty());
    // A request in a later read than the script's.
    ASSERT_TRUE(a.Send(RequestFrame(JSON_WRAPPER::MT_HOST_INFO_REQUEST, idA, 4)));

    RawClient b;
    const std::string idB = ConnectAndGreet(b);
    ASSERT_FALSE(idB.empty()) << "a new agent is greeted while the script runs";
    std::string hostId;
    EXPECT_TRUE(AskHostInfo(b, idB, 0, &hostId));
    EXPECT_EQ("validated", hostId);
    // B's script runs beside A's.
    ASSERT_TRUE(b.Send(ScriptFrame(idB, 2)));
    EXPECT_TRUE(m_runner.WaitEntered(2));

    m_runner.Release();
    ExpectScriptReply(a, 0);
    ExpectReply(a, "HostInfoResponse", 2);
    ExpectReply(a, "HostInfoResponse", 4);
    ExpectScriptReply(b, 2);
    // B's request 0 was answered while A's request 0 ran: each reply found
    // its own request's entry (A's is dropped before its later requests are
    // answered).
    EXPECT_EQ(0u, m_log.Count(L"Missing message cache entry"));
}

TEST_F(AgentScriptServerTest, AnAgentThatLeavesWhileItsScriptRunsGetsNothingWritten)
{
    RawClient a;
    ASSERT_FALSE(GreetAndStartScript(a).empty());
    a.Close();
    ASSERT_TRUE(WaitFor([&] {
        return m_log.Contains(L"Bouncing the managed network interfaces for ConnId=");
    })) << "the agent's end is handled while its script runs";
    m_runner.Release();
    EXPECT_TRUE(WaitFor([&] { return m_log.Contains(L"Its reply is dropped."); }));
    EXPECT_EQ(0u, m_log.Count(L"Successfully processed the message=HostInfoRequest"));

    RawClient b;
    const std::string idB = ConnectAndGreet(b);
    ASSERT_FALSE(idB.empty());
    std::string hostId;
    EXPECT_TRUE(AskHostInfo(b, idB, 0, &hostId));
}

TEST_F(AgentScriptServerTest, StopEndsARunningScriptAndTheNextStartRunsScriptsAgain)
{
    {
        RawClient a;
        ASSERT_FALSE(GreetAndStartScript(a).empty());
        CBackendServerCore::FreeInstance();
        EXPECT_EQ(1, m_runner.Stopped()) << "the stop ends the script's command";
        EXPECT_TRUE(a.WaitClosed());
    }

    StartService();
    ASSERT_NE(0, m_port);
    RawClient next;
    const std::string id = ConnectAndGreet(next);
    ASSERT_FALSE(id.empty());
    m_runner.Release();
    ASSERT_TRUE(next.Send(ScriptFrame(id, 0)));
    ExpectScriptReply(next, 0);
}
