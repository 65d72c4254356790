// The agent service's local server in this process, on a free loopback port:
// greeting, peer admission, framing, requests, pushes, the connection check
// and the processor thread. Peers are raw clients under a peer policy the
// test controls; the service core is the real one with its status and
// reconnect answers scripted.
#include <gtest/gtest.h>

#include <ace/Reactor.h>
#include <ace/Time_Value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "SentrelAgentService/SentrelAgentServiceCore.h"
#include "SentrelAgentService/server/AgentBackendEventHandlers.h"
#include "SentrelAgentService/server/AgentBackendEventRegistry.h"
#include "SentrelAgentService/server/AgentBackendMessageHandler.h"
#include "SentrelAgentService/server/AgentBackendMessageProcessor.h"
#include "testsupport/LogCapture.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/LoopbackServerPeers.h"
#include "testsupport/ManualClock.h"

namespace {

using AGENT_SERVICE::CAgentBackendEventRegistry;
using AGENT_SERVICE::CAgentBackendMessageHandler;
using AGENT_SERVICE::CAgentBackendMessageProcessor;
using JSON_WRAPPER::Message;
using namespace std::chrono_literals;

// Polls a condition until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The real core, with its answers about the plug-in's status scripted.
class TestCore : public CSentrelAgentServiceCore {
public:
    TestCore() : CSentrelAgentServiceCore(Dependencies()) {}
    bool GetAgentServiceStatusMsg(MessageSPtr) override { return statusAnswer.load(); }
    bool GetAgentHealthStatusMsg(MessageSPtr message) override
    {
        auto* health = dynamic_cast<JSON_WRAPPER::CAgentHealthStatus*>(message.get());
        if (!serviceMode.load() || !health)
            return false;
        health->m_sIfName = L"en0";
        return true;
    }
    bool StartReconnect(const std::wstring& ifName) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reconnects.push_back(ifName);
        return true;
    }
    std::vector<std::wstring> Reconnects()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reconnects;
    }

    std::atomic<bool> statusAnswer{true};
    std::atomic<bool> serviceMode{true};
    std::mutex mutex;
    std::vector<std::wstring> reconnects;
};

// A registrar that holds a connection's registration until released, then
// passes it on (with its socket closed when told to refuse it).
class HeldRegistrar : public IConnectionRegistrar {
public:
    explicit HeldRegistrar(std::shared_ptr<IConnectionRegistrar> real) : m_real(std::move(real)) {}
    int RegisterHandler(ACE_Event_Handler* h, unsigned long m) override
    {
        return m_real->RegisterHandler(h, m);
    }
    int UnregisterHandler(ACE_Event_Handler* h, unsigned long m) override
    {
        return m_real->UnregisterHandler(h, m);
    }
    int RegisterConnection(const ConnectionSPtr& connection) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_released; });
        // A socket already closed cannot join the reactor: the server's own
        // refusal follows.
        if (m_refuse)
            connection->Close();
        return m_real->RegisterConnection(connection);
    }
    int UnregisterConnection(const ConnectionSPtr& c) override { return m_real->UnregisterConnection(c); }

    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, 10s, [this] { return m_entered; });
    }
    void Release(bool refuse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_refuse = refuse;
        m_cond.notify_all();
    }

private:
    std::shared_ptr<IConnectionRegistrar> m_real;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_entered = false;
    bool m_released = false;
    bool m_refuse = false;
};

std::string Frame(const Message& message)
{
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(message.m_envelope, &frame, true);
    return frame;
}

std::string ReconnectFrame(const std::string& clientId, const std::wstring& ifName, long stamp, int id = 41)
{
    JSON_WRAPPER::CSentrelStartReconnect request(ifName);
    request.SetClientId(clientId);
    request.SetMessageTimeStamp(stamp);
    request.Serialize(id);
    return Frame(request);
}

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message ids are one process-wide sequence: each test starts it anew.
        AGENT_SERVICE::CAgentBackendEventHandler::ResetIdsForTests();
        MAC_AGENT::SetPeerValidator(&peers);
        server = std::make_shared<CAgentBackendMessageHandler>("", 0);
        server->SetClientOps(&core);
        server->SetTimeoutMs(20);
    }
    void TearDown() override
    {
        StopLoop();
        // A test may have put a registrar of its own into the process-wide
        // registry; it holds the server.
        CAgentBackendEventRegistry::GetInstance()->SetConnectionRegistrar(nullptr);
        server.reset();
        MAC_AGENT::SetPeerValidator(nullptr);
    }
    void StartLoop()
    {
        ASSERT_TRUE(server->Start());
        port = server->GetLocalPort();
        loop = std::thread([this] { server->Run(); });
    }
    void StopLoop()
    {
        if (server)
            server->Stop();
        if (loop.joinable())
            loop.join();
    }
    long Now() const
    {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count());
    }
    // Connects a client and reads its greeting: the banner, and the status
    // message when one is expected. The client id of the banner.
    std::string Greeted(qs_test::RawClient& client, int bannerId, bool status = true)
    {
        EXPECT_TRUE(client.Connect(port));
        Message banner;
        EXPECT_TRUE(client.ReadMessage(&banner));
        EXPECT_EQ(banner.m_name, "Banner");
        EXPECT_EQ(banner.m_id, bannerId);
        JSON_WRAPPER::CBannerMessage decoded;
        EXPECT_TRUE(qs_test::DecodeBody(banner, &decoded));
        if (status) {
            Message statusMessage;
            EXPECT_TRUE(client.ReadMessage(&statusMessage));
            EXPECT_EQ(statusMessage.m_name, "AgentServiceStatusMessage");
            EXPECT_EQ(statusMessage.m_id, bannerId + 2);
        }
        // The banner follows the registration.
        ++greeted;
        return decoded.GetClientId();
    }
    size_t Registered()
    {
        size_t n = 0;
        for (const ConnectionSPtr& c : server->GetAcceptor().GetConnectionList())
            n += c->IsRegistered() ? 1 : 0;
        return n;
    }
    // The next message of the client is of this name (nothing came before it).
    void ExpectNext(qs_test::RawClient& client, const std::string& name)
    {
        Message next;
        ASSERT_TRUE(client.ReadMessage(&next));
        EXPECT_EQ(next.m_name, name);
    }
    // Something every live plug-in sees next, to show that nothing came
    // before it.
    void Mark(std::initializer_list<qs_test::RawClient*> clients)
    {
        ASSERT_TRUE(server->SendAgentNotifyNotification(L"en0", L"mark", L""));
        for (qs_test::RawClient* client : clients)
            ExpectNext(*client, "AgentNotifyMessage");
    }
    size_t Reads() { return log.Count(L"ProcessEvent: Read Data = "); }

    qs_test::LogCapture log;
    qs_test::ManualClock clock;
    qs_test::FakePeerValidator peers;
    TestCore core;
    std::shared_ptr<CAgentBackendMessageHandler> server;
    std::thread loop;
    unsigned short port = 0;
    int greeted = 0;
};

TEST_F(LocalServer, GreetingNumbersTheServiceMessagesAcrossClients)
{
    StartLoop();
    qs_test::RawClient first;
    const std::string firstId = Greeted(first, 3);
    EXPECT_FALSE(firstId.empty());
    qs_test::RawClient second;
    const std::string secondId = Greeted(second, 7);
    EXPECT_NE(firstId, secondId);
    core.statusAnswer = false;
    qs_test::RawClient third;
    Greeted(third, 11, false);
    Mark({&first, &second, &third});

    // The banner's fixed texts, and the client id the core now checks.
    MessageSPtr banner =
        CAgentBackendEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(JSON_WRAPPER::MT_BANNER);
    auto* fields = dynamic_cast<JSON_WRAPPER::CBannerMessage*>(banner.get());
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->GetOS(), "macOS");
    EXPECT_EQ(fields->GetVersion(), "6.10.1.181134");
    EXPECT_EQ(fields->GetServer(), "Quillgate Sentrel Service");
    EXPECT_EQ(fields->GetClientId(), "");
    const std::list<ConnectionSPtr> listed = server->GetAcceptor().GetConnectionList();
    EXPECT_EQ(core.GetClientId(listed.front()->GetConnId()), firstId);
}

TEST_F(LocalServer, RefusedPeersGetNothingAndOneProcessHoldsOneConnection)
{
    StartLoop();
    qs_test::RawClient good;
    Greeted(good, 3);

    qs_test::RawClient unsigned_;
    peers.Refuse(unsigned_.Bind());
    ASSERT_TRUE(unsigned_.Connect(port));
    Message none;
    EXPECT_FALSE(unsigned_.ReadMessage(&none));
    EXPECT_TRUE(unsigned_.WaitClosed());

    // Two connections of one process: the second is closed with nothing sent.
    qs_test::RawClient mine;
    peers.AssignProcess(mine.Bind(), 4242);
    Greeted(mine, 7);
    qs_test::RawClient again;
    peers.AssignProcess(again.Bind(), 4242);
    ASSERT_TRUE(again.Connect(port));
    EXPECT_FALSE(again.ReadMessage(&none));
    EXPECT_TRUE(again.WaitClosed());
    EXPECT_TRUE(log.Contains(L"ProcessId = 4242 - Failed"));

    // Once the first closes, the process may connect again.
    mine.Close();
    ASSERT_TRUE(WaitFor([&] { return peers.OpenConnections() == 1; }));
    qs_test::RawClient later;
    peers.AssignProcess(later.Bind(), 4242);
    Greeted(later, 11);
    Mark({&good, &later});
}

TEST_F(LocalServer, RefusedRegistrationFreesTheProcessEntry)
{
    StartLoop();
    auto held =
        std::make_shared<HeldRegistrar>(CAgentBackendEventRegistry::GetInstance()->GetConnectionRegistrar());
    CAgentBackendEventRegistry::GetInstance()->SetConnectionRegistrar(held);
    qs_test::RawClient client;
    peers.AssignProcess(client.Bind(), 777);
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(held->WaitEntered());
    // Accepted, not registered: counted, but a push reaches nobody.
    EXPECT_EQ(server->GetNumberOfConnectedClients(), 1);
    EXPECT_FALSE(server->SendAgentNotifyNotification(L"en0", L"text", L""));
    held->Release(true);
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return peers.OpenConnections() == 0; }));
    EXPECT_EQ(server->GetNumberOfConnectedClients(), 0);
}

TEST_F(LocalServer, FramesSplitAnywhereAreCompletedPerConnection)
{
    StartLoop();
    qs_test::RawClient a;
    const std::string idA = Greeted(a, 3);
    qs_test::RawClient b;
    const std::string idB = Greeted(b, 7);

    // Two frames in one read, in order.
    ASSERT_TRUE(a.Send(ReconnectFrame(idA, L"en1", Now()) + ReconnectFrame(idA, L"en2", Now())));
    ASSERT_TRUE(WaitFor([&] { return core.Reconnects().size() == 2; }));
    EXPECT_EQ(core.Reconnects(), (std::vector<std::wstring>{L"en1", L"en2"}));

    // Split in the length digits, at the colon, in the payload and before the
    // comma, with the halves of two connections interleaved.
    const std::string frameA = ReconnectFrame(idA, L"enA", Now());
    const std::string frameB = ReconnectFrame(idB, L"enB", Now());
    const size_t colon = frameA.find(':');
    const std::vector<size_t> cuts = {1, colon, colon + 1, frameA.size() / 2, frameA.size() - 1};
    std::vector<std::wstring> expected = core.Reconnects();
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const size_t cutB = std::min(cut, frameB.size() - 1);
        size_t reads = Reads();
        ASSERT_TRUE(a.Send(frameA.substr(0, cut)));
        ASSERT_TRUE(WaitFor([&] { return Reads() > reads; }));
        reads = Reads();
        ASSERT_TRUE(b.Send(frameB.substr(0, cutB)));
        ASSERT_TRUE(WaitFor([&] { return Reads() > reads; }));
        ASSERT_TRUE(a.Send(frameA.substr(cut)));
        ASSERT_TRUE(b.Send(frameB.substr(cutB)));
        expected.push_back(L"enA");
        expected.push_back(L"enB");
        ASSERT_TRUE(WaitFor([&] { return core.Reconnects().size() == expected.size(); }));
    }
    std::vector<std::wstring> got = core.Reconnects();
    std::sort(got.begin() + 2, got.end());
    std::sort(expected.begin() + 2, expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(log.Contains(L"Start reconnect request is invalid."));
}

TEST_F(LocalServer, RequestsAreCheckedAndNeverAnswered)
{
    StartLoop();
    qs_test::RawClient client;
    const std::string id = Greeted(client, 3);
    qs_test::RawClient other;
    const std::string otherId = Greeted(other, 7);

    ASSERT_TRUE(client.Send(ReconnectFrame(id, L"en0", Now() - 240)));
    ASSERT_TRUE(WaitFor([&] { return core.Reconnects().size() == 1; }));
    EXPECT_EQ(core.Reconnects().front(), L"en0");

    // Refused: too old, another connection's id, a body that does not
    // decipher.
    Message unreadable(JSON_WRAPPER::MT_SENTREL_START_RECONNECT);
    unreadable.Serialize(45);
    unreadable.m_envelope["content"] = "bm90IGEgYm9keQ==";
    for (const std::string& frame : {ReconnectFrame(id, L"old", Now() - 241),
                                     ReconnectFrame(otherId, L"theirs", Now()), Frame(unreadable)}) {
        const size_t refused = log.Count(L"Start reconnect request is invalid.");
        ASSERT_TRUE(client.Send(frame));
        ASSERT_TRUE(WaitFor([&] { return log.Count(L"Start reconnect request is invalid.") > refused; }));
    }
    EXPECT_EQ(core.Reconnects().size(), 1u);

    // A name outside the catalogue: logged, no reply, nothing cached.
    Message unknown;
    unknown.m_name = "NoSuchMessage";
    unknown.Serialize(47);
    ASSERT_TRUE(client.Send(Frame(unknown)));
    ASSERT_TRUE(
        WaitFor([&] { return log.Contains(L"ProcessEvent: Failed to process the message=NoSuchMessage"); }));
    Mark({&client, &other});
    EXPECT_EQ(CAgentBackendEventRegistry::GetInstance()->GetMessageFactory().CacheSize(), 0u);
}

TEST_F(LocalServer, BadInputClosesOrDropsOnlyWhatItMust)
{
    StartLoop();
    qs_test::RawClient bystander;
    Greeted(bystander, 3);

    // A frame of bad JSON and envelopes without a name or an id are dropped;
    // the connection goes on.
    qs_test::RawClient client;
    const std::string id = Greeted(client, 7);
    auto net = [](const std::string& payload) {
        return std::to_string(payload.size()) + ":" + payload + ",";
    };
    ASSERT_TRUE(
        client.Send(net("{bad") + net("{\"content\":\"x\",\"id\":3}") + net("{\"name\":\"Banner\"}")));
    ASSERT_TRUE(client.Send(ReconnectFrame(id, L"en9", Now())));
    ASSERT_TRUE(WaitFor([&] { return core.Reconnects().size() == 1; }));

    // Garbage and a length past the cap end that connection only.
    for (const std::string& bytes : {std::string("garbage that is no frame"), std::string("104857600:")}) {
        SCOPED_TRACE(bytes);
        qs_test::RawClient bad;
        Greeted(bad, 3 + 4 * greeted);
        ASSERT_TRUE(bad.Send(bytes));
        EXPECT_TRUE(bad.WaitClosed());
    }
    EXPECT_TRUE(log.Contains(L"Malformed input on ConnId="));
    Mark({&bystander, &client});
}

TEST_F(LocalServer, PushesReachRegisteredPluginsAsTheyShould)
{
    // Nobody connected: nothing is even built.
    EXPECT_FALSE(server->SendAgentNotifyNotification(L"en0", L"hello", L""));
    EXPECT_TRUE(
        log.Contains(L"SendAgentNotifyNotification: No client connected. Not sending notification message"));
    server->SendHealthCheckResultNotification();
    EXPECT_TRUE(log.Contains(L"SendHealthCheckResultNotification: No client connected."));

    StartLoop();
    qs_test::RawClient first;
    Greeted(first, 3);
    qs_test::RawClient second;
    Greeted(second, 7);

    // The body is made once for the push; each copy has its own id, next in
    // the sequence after the greetings.
    EXPECT_TRUE(server->SendAgentNotifyNotification(L"en0", L"notice", L"https://example.test/info"));
    std::vector<int> ids;
    for (qs_test::RawClient* client : {&first, &second}) {
        Message notice;
        ASSERT_TRUE(client->ReadMessage(&notice));
        ids.push_back(notice.m_id);
        JSON_WRAPPER::CAgentNotifyMessage decoded;
        ASSERT_TRUE(qs_test::DecodeBody(notice, &decoded));
        EXPECT_EQ(decoded.m_sMessage, L"notice");
        EXPECT_EQ(decoded.m_sInfoURL, "https://example.test/info");
    }
    EXPECT_EQ(ids, (std::vector<int>{11, 13}));
    EXPECT_TRUE(server->SendAgentUpgradeInfoNotification(L"en0", "7.0", "NotifyOnly", "https://x.test/p"));
    ExpectNext(first, "AgentUpgradeInfo");
    Mark({&first, &second}); // the offer went to the first only

    EXPECT_TRUE(server->SendInterfaceDownNotification(L"en5"));
    Message down;
    ASSERT_TRUE(first.ReadMessage(&down));
    JSON_WRAPPER::CAgentServiceMessage downBody;
    ASSERT_TRUE(qs_test::DecodeBody(down, &downBody));
    EXPECT_EQ(down.m_name, "AgentServiceMessage");
    EXPECT_EQ(downBody.m_sIfName, L"en5");
    EXPECT_EQ(downBody.m_iServiceMessageType, 4);
    ExpectNext(second, "AgentServiceMessage");

    EXPECT_TRUE(server->SendUpdateStatusNotification(L"INFO", L"Connecting"));
    Message status;
    ASSERT_TRUE(first.ReadMessage(&status));
    JSON_WRAPPER::CAgentUpdateStatusMessage statusBody;
    ASSERT_TRUE(qs_test::DecodeBody(status, &statusBody));
    EXPECT_EQ(statusBody.m_sLevel, L"INFO");
    EXPECT_EQ(statusBody.m_sMessage, L"Connecting");
    EXPECT_EQ(statusBody.m_sIfName, L"");
    ExpectNext(second, "AgentUpdateStatusMessage");

    core.serviceMode = false;
    server->SendHealthCheckResultNotification();
    Mark({&first, &second});
    core.serviceMode = true;
    server->SendHealthCheckResultNotification();
    ExpectNext(first, "AgentHealthStatus");
    ExpectNext(second, "AgentHealthStatus");

    // The first plug-in goes away: the offer goes to the live one; with none
    // live it is not delivered and the listener keeps it.
    first.Close();
    // The running loop may check at any pass, so the count of a closed peer
    // is tested on the driven loop below.
    ASSERT_TRUE(WaitFor([&] { return peers.OpenConnections() == 1; }));
    EXPECT_TRUE(server->SendAgentUpgradeInfoNotification(L"en0", "7.0", "NotifyOnly", "https://x.test/p"));
    ExpectNext(second, "AgentUpgradeInfo");
    second.Close();
    ASSERT_TRUE(WaitFor([&] { return peers.OpenConnections() == 0; }));
    EXPECT_FALSE(server->SendAgentUpgradeInfoNotification(L"en0", "7.0", "NotifyOnly", "https://x.test/p"));
}

TEST_F(LocalServer, ConnectionChecksAndPingsFollowThePassCount)
{
    // The loop's steps driven here, one pass at a time, on a reactor wait
    // that dispatches what is ready without waiting.
    int passes = 0;
    server->SetReactorWait([&](ACE_Reactor& reactor, ACE_Time_Value&) {
        ++passes;
        ACE_Time_Value none(0, 2000);
        return reactor.handle_events(none);
    });
    ASSERT_TRUE(server->Start());
    port = server->GetLocalPort();
    std::vector<int> checks;
    auto pass = [&] {
        const size_t before = log.Count(L"CheckConnections: Number of Active Connections = ");
        server->WaitAndProcessEvents();
        server->TriggerOnTimeout();
        if (log.Count(L"CheckConnections: Number of Active Connections = ") > before)
            checks.push_back(passes);
    };
    for (int i = 0; i < 10; ++i)
        pass();
    EXPECT_EQ(checks, (std::vector<int>{4, 7, 10}));

    qs_test::RawClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(WaitFor([&] {
        pass();
        return Registered() == 1;
    }));
    Message banner;
    ASSERT_TRUE(client.ReadMessage(&banner));
    Message status;
    ASSERT_TRUE(client.ReadMessage(&status));

    // Pinged only at a check more than 60 s after the registration.
    clock.Advance(60s);
    server->CheckConnections();
    clock.Advance(1s);
    server->CheckConnections();
    ExpectNext(client, "PingRequest");

    // A closed peer is counted until the next check.
    client.Close();
    ASSERT_TRUE(WaitFor([&] {
        server->WaitAndProcessEvents();
        return peers.OpenConnections() == 0;
    }));
    EXPECT_EQ(server->GetNumberOfConnectedClients(), 1);
    server->CheckConnections();
    EXPECT_EQ(server->GetNumberOfConnectedClients(), 0);
}

TEST(LocalServerProcessor, StartsOnceAndEndsAtOnceWithoutItsPort)
{
    qs_test::LogCapture log;
    TestCore core;
    {
        CAgentBackendMessageProcessor processor(&core, "127.0.0.1", 0);
        EXPECT_EQ(processor.GetNumberOfConnectedClients(), 0);
        EXPECT_FALSE(processor.SendAgentNotifyNotification(L"en0", L"x", L""));
        processor.SetServerSetUp([](CAgentBackendMessageHandler& handler) { handler.SetTimeoutMs(20); });
        ASSERT_TRUE(processor.Start());
        const std::shared_ptr<CAgentBackendMessageHandler> handler = processor.GetMessageHandler();
        ASSERT_TRUE(handler);
        const unsigned short listening = handler->GetLocalPort();
        EXPECT_NE(listening, 0);
        ASSERT_TRUE(processor.Start());
        EXPECT_EQ(processor.GetMessageHandler(), handler);
        EXPECT_EQ(handler->GetLocalPort(), listening);
        EXPECT_EQ(log.Count(L"Start: Opening the server connection"), 1u);
        EXPECT_TRUE(log.Contains(L"Thread already running. Stopping it and restarting"));
        EXPECT_TRUE(processor.Stop(true));
    }
    // The port is taken: Start is still true and the thread ends at once.
    qs_test::LoopbackListener taken;
    log.Clear();
    CAgentBackendMessageProcessor processor(&core, "127.0.0.1", taken.Port());
    EXPECT_TRUE(processor.Start());
    EXPECT_TRUE(WaitFor([&] { return log.Contains(L"Run: Exiting the MessageProcessor thread"); }));
    EXPECT_TRUE(log.Contains(L"Start: Failed to Register ACE Handler"));
    EXPECT_EQ(processor.GetNumberOfConnectedClients(), 0);
}

} // namespace
