// The control channel against a small netstring peer on 127.0.0.1 (the
// client binds 127.0.0.2): what goes out, what the peer's frames do, how the
// channel closes and the info URLs that are handed on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/utils/JSONUtils.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "SentrelPluginManager/client/agentcontrol/AuthAgentControllerClient.h"
#include "SentrelPluginManager/client/agentcontrol/ControlChannelMessageHandler.h"
#include "SentrelPluginManager/client/agentcontrol/InfoUrlCheck.h"
#include "SentrelPluginManager/messaging/MessageRequestDispatcher.h"
#include "platform/Settings/Settings.h"
#include "testsupport/LogCapture.h"
#include "testsupport/LoopbackPeerProcess.h"
#include "testsupport/agentfakes/FakeAgentCore.h"

namespace {

// Differs from the server's address so that the address seen by the peer proves that the client
// bound its socket.
const std::string kClientAddress = "127.0.0.2";
const std::string kServer = "127.0.0.1";

// The length counts the payload's bytes without the comma, so {} becomes 2:{}, on the wire.
std::string Netstring(const std::string& payload)
{
    return std::to_string(payload.size()) + ":" + payload + ",";
}

// Name and content are pasted in unescaped, so content must itself be valid JSON.
// Frame("RegisterAck", 5) gives a 42-byte payload and thus the text
// 42:{"id":5,"name":"RegisterAck","content":{}}, with its closing comma.
std::string Frame(const std::string& name, int id, const std::string& content = "{}")
{
    return Netstring(R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","content":)" + content +
                     "}");
}

// Accepts one connection at a time on 127.0.0.1, records every frame it
// reads and sends what the test scripts.
class ControlPeer {
public:
    ControlPeer() : m_thread([this] { Loop(); }) {}
    // The loop looks at m_stop between waits of at most 50 ms, so the join is short. The loop
    // closes a connection that is still open on its way out.
    ~ControlPeer()
    {
        m_stop = true;
        m_thread.join();
    }

    unsigned short Port() const { return m_listener.Port(); }

    // Returns false when no client is connected or the kernel took just a part, so call it after
    // WaitForConnections(). MSG_NOSIGNAL turns a write to a closed connection into an error
    // instead of a signal that would kill the test program.
    bool Send(const std::string& bytes)
    {
        const int fd = m_fd.load();
        return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    void CloseConnection()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Both this method and the loop swap -1 into m_fd, and whoever gets the descriptor back
        // closes it. This keeps one descriptor from being closed twice.
        const int fd = m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    // The frames read so far, parsed.
    std::vector<Json::Value> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // Counts frames over all connections, as the list is not cleared between them. After four
    // frames from one client, the first from the next is number 5.
    bool WaitFor(std::size_t frames)
    {
        return Wait([&] { return m_frames.size() >= frames; });
    }
    // The count covers the peer's whole life, so a second connection is awaited with 2, not 1.
    bool WaitForConnections(int count)
    {
        return Wait([&] { return m_connections >= count; });
    }
    // True once the client closed the current connection.
    bool WaitForClientClose()
    {
        // The flag is cleared when a connection is accepted, so wait for the new connection first.
        // Otherwise the close of the previous one would satisfy this at once.
        return Wait([&] { return m_clientClosed; });
    }
    std::string PeerAddress()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peerAddress;
    }

private:
    // The condition is evaluated under m_mutex, which is why the callers read the members without
    // locking. The result is false when 10 s pass without it.
    template <typename P> bool Wait(P done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(10), done);
    }

    void Loop()
    {
        // Belongs to the loop's thread alone, so feeding it needs no lock. A frame may hold up to
        // 1 MiB.
        JSON_WRAPPER::NetstringDecoder decoder(1 << 20);
        while (!m_stop) {
            const int fd = m_fd.load();
            if (fd < 0) {
                // The wait is kept short because a stop request is noticed between two calls.
                const int accepted = m_listener.Accept(50);
                if (accepted < 0)
                    continue;
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &len);
                char text[INET_ADDRSTRLEN] = {0};
                ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
                // Half a frame left over from the last connection would otherwise be joined to the
                // first bytes of this one.
                decoder.Reset();
                // Descriptor, address, flag and count change together under the lock, so a test
                // woken by the new count also finds the right address and can send at once.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_fd = accepted;
                m_peerAddress = text;
                m_clientClosed = false;
                ++m_connections;
                m_cond.notify_all();
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Taken after recv(), so tests can read the recorded frames while the loop waits for
            // data.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Zero is an orderly close by the client and a negative value an error. Both end the
            // connection and count as closed by the client.
            if (n <= 0) {
                // When CloseConnection() has already taken the descriptor, the swap returns -1 and
                // the loop leaves closing alone.
                if (m_fd.exchange(-1) == fd)
                    ::close(fd);
                m_clientClosed = true;
                m_cond.notify_all();
                continue;
            }
            decoder.Feed(buf, static_cast<std::size_t>(n));
            std::string payload;
            // One read may hold several frames or a part of one. Complete ones are taken out here,
            // and a part stays in the decoder until the next read.
            while (decoder.Next(&payload) == JSON_WRAPPER::NetstringDecoder::Status::Frame) {
                Json::Value value;
                // The result is not looked at, so a frame adds an entry even when its payload does
                // not parse, and WaitFor() still counts it.
                JSON_WRAPPER::JSONUtils::DecodeFromJSON(payload, value, false);
                m_frames.push_back(value);
            }
            m_cond.notify_all();
        }
        const int fd = m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    qs_test::LoopbackListener m_listener;
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Json::Value> m_frames;
    std::string m_peerAddress;
    int m_connections = 0;
    bool m_clientClosed = false;
    // Declared last because the thread starts in the constructor and uses all the members above,
    // which must exist by then.
    std::thread m_thread;
};

// Fixed values, so the Register test can compare the fields it finds on the wire, such as Darwin
// for os and host-42 for host_id.
CHostInfo Host()
{
    return CHostInfo("Darwin", "x86_64", "mac-1", "host-42", "macOS", "macOS 14.1");
}

class ControlChannel : public ::testing::Test {
protected:
    // The peer is a fixture member and already listens when this runs, so its port is known before
    // a test makes a client.
    void SetUp() override { qs_settings::Set("ControlChannelPort", std::to_string(peer.Port())); }
    void TearDown() override { qs_settings::Set("ControlChannelPort", ""); }

    // Creates the client without connecting it. The state may be null, which most tests use
    // because they do not look at the opaque state.
    std::unique_ptr<CAuthAgentControllerClient> MakeClient(const CInterfaceStateSPtr& state)
    {
        return std::make_unique<CAuthAgentControllerClient>(
            Host(), kServer, VELMAR_COMMON::IpAddress(kClientAddress), L"en5", &handler, state, &listener);
    }

    ControlPeer peer;
    qs_test::FakeAuthSessionControl session;
    qs_test::FakeControlChannelCloseListener listener;
    // Declared after session, whose address it takes, and so destroyed before it.
    CControlChannelMessageHandler handler{&session};
};

TEST_F(ControlChannel, RegistersAndKeepsAliveFromTheBoundAddress)
{
    qs_test::LogCapture log;
    auto state = std::make_shared<CInterfaceState>(kServer);
    state->SetOpaqueAuthState("T1BBUVVFLVNUQVRF");
    auto client = MakeClient(state);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(peer.WaitForConnections(1));
    EXPECT_EQ(peer.PeerAddress(), kClientAddress);

    client->Register(false);
    client->Register(true);
    client->KeepAlive(false);
    client->KeepAlive(true);
    ASSERT_TRUE(peer.WaitFor(4));
    const std::vector<Json::Value> frames = peer.Frames();
    const Json::Value& reg = frames[0]["content"];
    EXPECT_EQ(frames[0]["name"].asString(), "Register");
    EXPECT_EQ(reg["ip"].asString(), kClientAddress);
    EXPECT_EQ(reg["os"].asString(), "Darwin");
    EXPECT_EQ(reg["type"].asString(), "Sentrel");
    EXPECT_EQ(reg["host_id"].asString(), "host-42");
    EXPECT_EQ(reg["opaqueAuthState"].asString(), "T1BBUVVFLVNUQVRF");
    // Without a request for an acknowledgement the field is left out altogether, not sent as
    // false.
    EXPECT_FALSE(reg.isMember("requestAck"));
    EXPECT_TRUE(frames[1]["content"]["requestAck"].asBool());
    EXPECT_EQ(frames[2]["name"].asString(), "KeepAlive");
    EXPECT_EQ(frames[2]["content"], Json::Value(""));
    EXPECT_TRUE(frames[3]["content"]["requestAck"].asBool());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Even ids mark what this side starts. The peer uses odd ids for its own requests, as the
        // next test shows.
        EXPECT_EQ(frames[i]["id"].asInt() % 2, 0);
        if (i > 0) {
            EXPECT_GT(frames[i]["id"].asInt(), frames[i - 1]["id"].asInt());
        }
    }
    // Ids go up in steps of 2 and PeekNextId() gives the first unused one. If it returns 10, the
    // last id sent is at most 8.
    EXPECT_LE(frames[3]["id"].asInt(), CMessageRequestDispatcher::PeekNextId() - 2);
    // The opaque state goes out on the wire but must not appear in the log, although the message's
    // type and id do.
    EXPECT_EQ(log.Count(L"T1BBUVVFLVNUQVRF"), 0u);
    EXPECT_TRUE(log.Contains(L"[type 36, id " + std::to_wstring(frames[0]["id"].asInt())));

    // Without an interface state the opaque state is still written, empty.
    client.reset();
    auto stateless = MakeClient(nullptr);
    ASSERT_TRUE(stateless->Connect());
    stateless->Register(false);
    ASSERT_TRUE(peer.WaitFor(5));
    EXPECT_EQ(peer.Frames()[4]["content"]["opaqueAuthState"], Json::Value(""));
}

TEST_F(ControlChannel, PeerFramesReachTheSessionOnlyWithOddIds)
{
    qs_test::LogCapture log;
    auto client = MakeClient(nullptr);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(peer.WaitForConnections(1));
    const std::string texts = R"({"message":"m","infoUrl":"https://127.0.0.1:8443/portal"})";
    std::string bytes;
    // The same five frames go out once with id 3 and once with id 4. The even id makes them
    // responses to requests nobody sent, so just the first set may reach the session.
    for (int id : {3, 4}) {
        bytes += Frame("Bounce", id, texts) +
                 Frame("Notification", id, R"({"message":"n","infoUrl":"http://127.0.0.1/"})") +
                 Frame("RestartSession", id, "{}") + Frame("RegisterAck", id) +
                 Frame("KeepAliveAck", id, "\"\"");
    }
    bytes += Frame("Banner", 9, R"({"serverName":"x"})"); // not a request of this channel
    // The name and the id are fine, but message is a number where text is expected, so the request
    // fails to parse and is not passed on.
    bytes += Frame("Bounce", 11, R"({"message":5,"infoUrl":"https://127.0.0.1/"})");
    // An unknown name, a payload that is not JSON and JSON that is not an object. The framing of
    // all three is correct, so each is skipped and the channel stays open.
    bytes += Frame("Whatever", 13) + Netstring("not json") + Netstring("[1,2]");
    ASSERT_TRUE(peer.Send(bytes));
    // A frame completed only by the next read.
    const std::string last = Frame("Notification", 15, R"({"message":"last"})");
    // Cuts the frame after 60:{"id": so the reader has the length but not the whole payload. The
    // frame must be kept until the second part comes.
    ASSERT_TRUE(peer.Send(last.substr(0, 9)));
    ASSERT_TRUE(peer.Send(last.substr(9)));
    // Frames are handled in order and the second Notify comes from the very last one, so
    // everything sent before it has been dealt with and the call count below is final.
    ASSERT_TRUE(session.calls.WaitForCall("Notify", 2));

    const std::vector<qs_test::RecordedCall> calls = session.calls.Calls();
    // Five calls from the set with id 3 and one from the split frame. The set with id 4 and the
    // four bad frames add none.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].name, "Bounce");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"m", "https://127.0.0.1:8443/portal"}));
    EXPECT_EQ(calls[1].name, "Notify");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"n", ""})); // http: dropped
    EXPECT_EQ(calls[2].name, "RestartSession");
    EXPECT_EQ(calls[3].name, "UpdateRegisterAckQueue");
    EXPECT_EQ(calls[4].name, "UpdateKeepAliveAckQueue");
    EXPECT_EQ(calls[5].args, (std::vector<std::string>{"last", ""}));
    EXPECT_TRUE(log.Contains(L"Unexpected message name=0"));
    EXPECT_TRUE(log.Contains(L"ProcessNotificationMessage: Failed to parse Bounce message"));
    EXPECT_TRUE(log.Contains(L"Info URL is not https on the channel's server"));
    EXPECT_TRUE(log.Contains(L"Unknown message type for message name = Whatever"));
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(listener.calls.Count("ControlChannelClosed"), 0u);
}

TEST_F(ControlChannel, PeerCloseIsReportedOnceAndTheReactorIsReopened)
{
    auto client = MakeClient(nullptr);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.CloseConnection();
    ASSERT_TRUE(listener.calls.WaitForCall("ControlChannelClosed"));
    // The listener is told the interface name given to the constructor, which tells it which
    // channel has closed.
    EXPECT_EQ(listener.calls.LastArgs("ControlChannelClosed"), (std::vector<std::string>{"en5"}));
    // Checked right after the listener's call, so the client must already count as disconnected
    // when it reports the close.
    EXPECT_FALSE(client->IsConnected());

    // The same client connects again on its reopened reactor and reads.
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(peer.WaitForConnections(2));
    ASSERT_TRUE(peer.Send(Frame("RegisterAck", 5)));
    // Connect() alone would not prove that the reactor runs again. A frame that reaches the
    // session does.
    ASSERT_TRUE(session.calls.WaitForCall("UpdateRegisterAckQueue"));
    // Destroyed before the count is read, so a second report made during destruction would show up
    // there.
    client.reset();
    EXPECT_EQ(listener.calls.Count("ControlChannelClosed"), 1u);
}

TEST_F(ControlChannel, CloseThenReleaseIsReportedOnceDestructionAloneNever)
{
    auto client = MakeClient(nullptr);
    ASSERT_TRUE(client->Connect());
    // A close from this side is reported to the listener just as one from the peer is.
    client->Close();
    ASSERT_TRUE(listener.calls.WaitForCall("ControlChannelClosed"));
    EXPECT_TRUE(peer.WaitForClientClose());
    // Close deactivated the reactor; a new Connect reads again.
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(peer.WaitForConnections(2));
    ASSERT_TRUE(peer.Send(Frame("KeepAliveAck", 7)));
    ASSERT_TRUE(session.calls.WaitForCall("UpdateKeepAliveAckQueue"));
    client.reset();
    EXPECT_EQ(listener.calls.Count("ControlChannelClosed"), 1u);

    qs_test::LogCapture log;
    auto other = MakeClient(nullptr);
    ASSERT_TRUE(other->Connect());
    // Resets the peer's closed flag, which is still set from the client before. Without this wait
    // the WaitForClientClose() below could pass without any close.
    ASSERT_TRUE(peer.WaitForConnections(3));
    other.reset();
    EXPECT_TRUE(log.Contains(L"~CBaseClient: Stopping thread."));
    EXPECT_TRUE(peer.WaitForClientClose());
    EXPECT_EQ(listener.calls.Count("ControlChannelClosed"), 1u);
}

TEST_F(ControlChannel, AFrameOverTheCapClosesTheChannelOnce)
{
    // The cap is read when the handler is constructed, so it is set just for that line and the
    // fixture's handler keeps its own.
    qs_settings::Set("ControlChannelFrameCap", "1024");
    CControlChannelMessageHandler capped(&session);
    qs_settings::Set("ControlChannelFrameCap", "");
    CAuthAgentControllerClient client(Host(), kServer, VELMAR_COMMON::IpAddress(kClientAddress), L"en5",
                                      &capped, nullptr, &listener);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(peer.WaitForConnections(1));
    // The whole payload comes to 955 bytes, just under the cap of 1024, so this frame must still
    // be delivered.
    const std::string big(900, 'x');
    ASSERT_TRUE(peer.Send(Frame("Notification", 3, R"({"message":")" + big + R"("})")));
    ASSERT_TRUE(session.calls.WaitForCall("Notify"));
    // One byte over the cap, and just the length is sent. The channel has to close on the
    // announced size without waiting for a payload.
    ASSERT_TRUE(peer.Send("1025:"));
    ASSERT_TRUE(listener.calls.WaitForCall("ControlChannelClosed"));
    EXPECT_TRUE(peer.WaitForClientClose());
    EXPECT_TRUE(session.calls.LastArgs("Notify")[0] == big);
    EXPECT_EQ(listener.calls.Count("ControlChannelClosed"), 1u);
}

// A client whose reactor thread cannot start.
class NoThreadClient : public CAuthAgentControllerClient {
public:
    using CAuthAgentControllerClient::CAuthAgentControllerClient;
    // Connect() calls this virtual after opening the socket, so the failure comes at a point where
    // there is a connection to undo.
    bool Start() override { return false; }
};

TEST_F(ControlChannel, ConnectFailsWhenRefusedOrWhenNothingWouldRead)
{
    qs_test::LogCapture log;
    NoThreadClient client(Host(), kServer, VELMAR_COMMON::IpAddress(kClientAddress), L"en5", &handler,
                          nullptr, &listener);
    EXPECT_FALSE(client.Connect());
    EXPECT_TRUE(log.Contains(L"Connect: Failed to start Thread to handle reactor events"));
    EXPECT_FALSE(client.IsConnected());
    // The flag needs an accepted connection first, so this shows that the socket was opened and
    // then closed again, not left open with nobody reading it.
    EXPECT_TRUE(peer.WaitForClientClose());

    // Sending on the closed channel is logged, not raised.
    client.Register(false);
    client.KeepAlive(false);
    EXPECT_TRUE(log.Contains(L"Register: Could not send Register message - Client channel not connected"));
    EXPECT_TRUE(log.Contains(L"KeepAlive: Could not send Keep alive message - Client channel not connected"));

    qs_settings::Set("ControlChannelPort", "1");
    auto refused = MakeClient(nullptr);
    EXPECT_FALSE(refused->Connect());
    // Neither failed attempt ever became an open channel, so the listener must not hear of a
    // close.
    EXPECT_EQ(listener.calls.Count("ControlChannelClosed"), 0u);
}

TEST(InfoUrlCheckTest, OnlyHttpsOnTheChannelsServer)
{
    const struct {
        const char* url;
        const char* server;
        bool kept;
    } cases[] = {
        {"https://ps.example.com/x", "ps.example.com", true},
        {"HTTPS://PS.Example.COM:8443/x?y#z", "ps.example.com", true},
        {"https://ps.example.com", "ps.example.com", true},
        {"https://[2001:db8::1]:443/portal", "2001:db8::1", true},
        {"https://[2001:DB8::1]/", "[2001:db8::1]", true},
        {"http://ps.example.com/x", "ps.example.com", false},
        {"https://other.example.com/x", "ps.example.com", false},
        {"https://ps.example.com.evil.example/", "ps.example.com", false},
        {"https://ps.example.com@evil.example/", "ps.example.com", false},
        {"https://user@ps.example.com/", "ps.example.com", false},
        {"https://ps.example.com:x/", "ps.example.com", false},
        {"https://ps.example.com /", "ps.example.com", false},
        {"https:///x", "ps.example.com", false},
        {"javascript:alert(1)", "ps.example.com", false},
        {"https://ps.example.com/x", "", false},
        {"", "ps.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InfoUrlCheck::IsOnServer(c.url, c.server), c.kept) << c.url << " on " << c.server;
}

} // namespace
