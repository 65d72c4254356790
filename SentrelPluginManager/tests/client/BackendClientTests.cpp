// The socket and backend clients: connecting, the server check, losing the
// link and the listener's view of reconnection attempts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ace/Time_Value.h>
#include <gtest/gtest.h>

#include "SentrelPluginManager/client/backend/BackendClient.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"
#include "common/Connection/Connection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakePostureService.h"

namespace {

// Approves any peer whatever the four arguments are, so the fake service in the test process gets
// past the check that CBackendClient makes when it connects.
ServerPeerCheck AcceptAll()
{
    return [](const std::string&, unsigned int, const std::string&, unsigned int) { return true; };
}

// A port nothing listens on.
unsigned short ClosedPort()
{
    // The port is read while the fake still holds it, and the fake is destroyed on return. Nothing
    // reserves the number afterwards, so call this right before the port is used.
    qs_test::FakePostureService gone;
    const unsigned short port = gone.Port();
    return port;
}

// Records the listener's calls before every attempt and stops after a number.
class CountingClient : public CBackendClient {
public:
    // The listener is set in the constructor, before a test can call Start(), so the thread's
    // first attempt already reports to it.
    CountingClient(int port, CMessageHandler* handler, qs_test::FakeConnectionListener* listener, int stopAt)
        : CBackendClient(port, handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE),
          m_listener(listener), m_stopAt(stopAt)
    {
        SetConnectionListener(listener);
    }
    // Stops the thread here and not just in a base destructor, because BeforeConnectAttempt runs
    // on that thread and writes members that are gone once this destructor has finished.
    ~CountingClient() override { Stop(); }
    // Filled by the client's thread without a lock, so a test reads it after Finish() has joined
    // that thread.
    std::vector<std::size_t> closedBefore; // ConnectionClosed count before attempt i
    std::vector<std::size_t> establishedBefore;

protected:
    // Attempts are numbered from 0. With stopAt 8 the calls 0 to 8 each add an entry, nine in all,
    // and call 8 clears the run flag.
    void BeforeConnectAttempt(int attempt) override
    {
        closedBefore.push_back(m_listener->calls.Count("ConnectionClosed"));
        establishedBefore.push_back(m_listener->calls.Count("ConnectionEstablished"));
        if (attempt >= m_stopAt)
            SetRunFlag(false);
        // Stored last, so when Finish() sees the count pass m_stopAt, the entries are in place and
        // the run flag is already cleared.
        m_attempts.store(attempt + 1);
    }

public:
    // Waits until the thread made its last attempt, then joins it.
    void Finish()
    {
        // The limit is on the real clock, so a client that stops making attempts ends the wait
        // after 10 s even while a test holds a ManualClock. With stopAt 8 the loop ends once
        // m_attempts is 9.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_attempts.load() <= m_stopAt && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CAgentThread::Stop(false);
    }

private:
    // Not owned. The fixture's listener outlives the client, which is a local of the test body.
    qs_test::FakeConnectionListener* m_listener;
    int m_stopAt;
    std::atomic<int> m_attempts{0};
};

// The peer check is static and so shared by the whole process. Each test installs the accepting
// one and puts the default back, or later tests in the same binary would run with the check
// disabled.
class BackendClients : public ::testing::Test {
protected:
    void SetUp() override { CBackendClient::SetServerPeerCheck(AcceptAll()); }
    void TearDown() override { CBackendClient::SetServerPeerCheck(nullptr); }
    // Clients hold pointers to the handler and the listener. As fixture members both are destroyed
    // after the test body's clients.
    CBackendClientMessageHandler handler;
    qs_test::FakeConnectionListener listener;
};

TEST_F(BackendClients, ServiceDownFromTheStartIsNeverReportedClosed)
{
    // With the 5 s retry pause on the real clock, nine attempts would need about 40 s, well past
    // the 10 s limit in Finish(). The clock is declared before the client so that it outlives the
    // client's thread.
    qs_test::ManualClock clock;
    CountingClient client(ClosedPort(), &handler, &listener, 8);
    ASSERT_TRUE(client.Start());
    client.Finish();
    // Proves that the retries really took place, attempts 0 to 8. Without it the zero counts below
    // would also hold for a thread that never ran.
    EXPECT_EQ(client.closedBefore.size(), 9u);
    EXPECT_EQ(listener.calls.Count("ConnectionClosed"), 0u);
    EXPECT_EQ(listener.calls.Count("ConnectionEstablished"), 0u);
}

TEST_F(BackendClients, AfterADropClosedComesEveryThirdFailure)
{
    qs_test::ManualClock clock;
    auto service = std::make_unique<qs_test::FakePostureService>();
    CountingClient client(service->Port(), &handler, &listener, 8);
    ASSERT_TRUE(client.Start());
    // The link must be up before the service goes away. Otherwise this would be the case of a
    // service that was down from the start, which reports no close at all.
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionEstablished"));
    service.reset(); // the link drops and the port stays closed
    client.Finish();
    ASSERT_EQ(client.closedBefore.size(), 9u);
    // Attempt i (i >= 1) follows i - 1 failed reconnections.
    const std::vector<std::size_t> expected{0, 0, 0, 0, 1, 1, 1, 2, 2};
    EXPECT_EQ(client.closedBefore, expected);
    EXPECT_EQ(listener.calls.Count("ConnectionEstablished"), 1u);
}

// There is no ManualClock here, so the thread really sits in its 5 s pause and Stop() has to
// interrupt it there.
TEST_F(BackendClients, StopDuringTheRetrySleepEndsTheThread)
{
    qs_test::LogCapture log;
    CBackendClient client(ClosedPort(), &handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    ASSERT_TRUE(client.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The log line is the sign that the first attempt has failed and the pause is next. Stopping
    // earlier could end the thread on another path, without the messages checked below.
    while (!log.Contains(L"Run: Backend connection failed. Will retry after 5 seconds...") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(client.Stop());
    // The thread must have ended and been let go by the time Stop() returns, not merely have been
    // asked to end.
    EXPECT_FALSE(client.HasThread());
    EXPECT_TRUE(log.Contains(L"Run: Thread interrupted"));
    EXPECT_TRUE(log.Contains(L"Run: Backend client exiting"));
}

TEST_F(BackendClients, ConnectsBoundOrUnboundAndFailsWhenRefused)
{
    qs_test::FakePostureService service;
    CBackendClient unbound(service.Port(), &handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    ASSERT_TRUE(unbound.Connect());
    // The kernel can complete a connection before the service accepts it, so Connect() may return
    // first. The wait makes sure that LastPeerAddress() belongs to this connection.
    ASSERT_TRUE(service.WaitForConnections(1));
    EXPECT_EQ(service.LastPeerAddress(), "127.0.0.1");
    unbound.CloseConnection();
    EXPECT_FALSE(unbound.IsConnected());

    CBackendClient bound(service.Port(), &handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    bound.SetLocalAddress(VELMAR_COMMON::IpAddress("127.0.0.2"));
    ASSERT_TRUE(bound.Connect());
    ASSERT_TRUE(service.WaitForConnections(2));
    EXPECT_EQ(service.LastPeerAddress(), "127.0.0.2");

    CBackendClient refused(ClosedPort(), &handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    EXPECT_FALSE(refused.Connect());
    EXPECT_FALSE(refused.IsConnected());
}

TEST_F(BackendClients, AnUnsignedListenerGetsNothing)
{
    // Undoes what SetUp() installed. The listener below is a separate python3 process, so the
    // check has another program to examine than the test binary itself.
    CBackendClient::SetServerPeerCheck(nullptr); // the real signature check
    qs_test::LogCapture log;
    // python3 listens, accepts once and reports how many bytes arrived.
    FILE* py = ::popen("python3 -c \"import socket,sys\n"
                       "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
                       "print(s.getsockname()[1], flush=True)\n"
                       "c,_=s.accept(); c.settimeout(3)\n"
                       "n=0\n"
                       "try:\n"
                       "  while True:\n"
                       "    d=c.recv(4096)\n"
                       "    if not d: break\n"
                       "    n+=len(d)\n"
                       "except Exception: pass\n"
                       "print(n, flush=True)\"",
                       "r");
    ASSERT_NE(py, nullptr);
    int port = 0;
    // Blocks until the script prints its port, which it does after listen(), so the connection
    // attempt cannot come too early.
    ASSERT_EQ(1, std::fscanf(py, "%d", &port));
    CBackendClient client(port, &handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.IsConnected());
    int received = -1;
    // The script prints its second number once the client closes the connection or 3 s pass
    // without data, so this read waits for the end of the exchange.
    ASSERT_EQ(1, std::fscanf(py, "%d", &received));
    ::pclose(py);
    // Failing Connect() is not enough. Zero bytes shows that the check runs before anything is
    // written to the peer.
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(log.Contains(L"failed the signature check"));
}

} // namespace

namespace {

// A socket client without a thread body, for connecting by hand.
class PlainClient : public CSocketClient {
public:
    PlainClient(const std::string& server, int port, CMessageHandler* handler)
        : CSocketClient(server, port, "PlainClient", handler)
    {
    }
    // Tests call Connect() and CloseConnection() from their own thread and do not start this one,
    // so there is nothing to run.
    void Run() override {}
};

// A reader that never notices its connection close, so an unregister waits
// out its whole budget.
class StubbornReader : public CAgentConnectionReader {
public:
    explicit StubbornReader(CMessageHandler* handler) : CAgentConnectionReader(handler) {}
    // Returns without calling the base version, so what the base does when a connection closes is
    // left out and the waiting side gets no sign of it.
    int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override { return 0; }
};

TEST_F(BackendClients, ConnectsBoundToTheIPv6Loopback)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The zeroed port asks the kernel for a free one, which getsockname() below writes back into
    // this same structure.
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof(addr);
    // A host without ::1 cannot run this case, so it is skipped there instead of failing.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ASSERT_EQ(0, ::listen(fd, 1));
    ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length));
    PlainClient client("::1", ntohs(addr.sin6_port), &handler);
    client.SetLocalAddress(VELMAR_COMMON::IpAddress("::1"));
    // The kernel completes the handshake into the listen queue, so Connect() can return before
    // accept() is called further down on this same thread.
    ASSERT_TRUE(client.Connect());
    sockaddr_in6 peer{};
    socklen_t peerLength = sizeof(peer);
    const int accepted = ::accept(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(peer.sin6_family, AF_INET6);
    // Compares the address alone, since the client's port is chosen by the kernel and differs from
    // run to run.
    EXPECT_EQ(0, std::memcmp(&peer.sin6_addr, &in6addr_loopback, sizeof(in6_addr)));
    client.CloseConnection();
    EXPECT_FALSE(client.IsConnected());
    ::close(accepted);
    ::close(fd);
}

// A socket client whose thread runs the reader's loop, recording the wait
// each pass was given.
class PacedClient : public CSocketClient {
public:
    PacedClient(const std::string& server, int port, CMessageHandler* handler)
        : CSocketClient(server, port, "PacedClient", handler)
    {
    }
    using CSocketClient::SetWaitSlice;
    // Puts the reader's loop on the client's own thread, from where each pass goes through the
    // HandleEventsFor override below.
    void Run() override { WaitUntilConnectionIsActive(); }
    // Passes made before the call count too, because the condition is tested under the lock before
    // any sleep. Returns false after 20 s without n passes.
    bool WaitForPasses(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_slices.size() >= n; });
    }
    // Returns a copy made under the lock, because the loop may still be adding entries.
    std::vector<long> Slices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slices;
    }

protected:
    // The slice is recorded before the base call because it is passed by reference and an ACE
    // reactor takes the time it spent off such a value. Read afterwards, a full 20 ms slice could
    // show as 0.
    int HandleEventsFor(ACE_Time_Value& slice) override
    {
        {
            // The inner block releases the lock before the base call, which can wait for a whole
            // slice and would hold up WaitForPasses() and Slices() meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slices.push_back(static_cast<long>(slice.msec()));
        }
        m_changed.notify_all();
        return CSocketClient::HandleEventsFor(slice);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<long> m_slices;
};

// Every pass of the reader's loop waits a whole slice, however long the
// connection has lived: with one budget for all passes, the later ones only
// polled, and the loop paused 300 ms between them, so each message read
// after the first slice waited up to that long.
TEST_F(BackendClients, EveryReaderPassWaitsAWholeSlice)
{
    qs_test::FakePostureService service;
    PacedClient client("127.0.0.1", service.Port(), &handler);
    // Set before Start() so that the first pass already uses it. At 20 ms the six passes take a
    // fraction of a second.
    client.SetWaitSlice(std::chrono::milliseconds(20));
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForPasses(6));
    // The loop keeps making passes until it is stopped, so more than six may be recorded, and the
    // check below covers every one of them.
    client.Stop();
    const std::vector<long> slices = client.Slices();
    for (size_t i = 0; i < slices.size(); ++i)
        EXPECT_EQ(slices[i], 20) << "pass " << i;
}

// The unregister wait ends when its 5 s budget (on the clock seam) is used
// up, closing the connection by force.
TEST_F(BackendClients, UnregisterClosesByForceAfterItsBudget)
{
    qs_test::FakePostureService service;
    PlainClient client("127.0.0.1", service.Port(), &handler);
    auto reader = std::make_shared<StubbornReader>(&handler);
    ASSERT_TRUE(client.Connect(reader));
    // Created after Connect(), so the connection is set up on the real clock and just the close
    // runs on the manual one.
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    // CloseConnection() blocks until the budget is spent, so it needs a thread of its own while
    // this one moves the clock.
    std::thread closer([&] { client.CloseConnection(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the closing thread is inside its loop. Time advanced before the wait began might
    // not count against the budget.
    while (!log.Contains(L"Inside Waiting until connection is closed loop") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(log.Contains(L"Connection still open after the wait"));
    // Leaves 1 ms of the 5000 ms, so the forced close must not have happened yet. The next advance
    // brings the total to exactly 5000 ms.
    clock.Advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(log.Contains(L"Connection still open after the wait"));
    clock.Advance(std::chrono::milliseconds(1));
    closer.join();
    EXPECT_TRUE(log.Contains(L"Connection still open after the wait. Closing it."));
    EXPECT_FALSE(client.IsConnected());
}

// A reconnection that succeeds before the third failure is reported only as
// established.
TEST_F(BackendClients, AnEarlyReconnectIsOnlyEstablished)
{
    qs_test::ManualClock clock;
    qs_test::FakePostureService service;
    CBackendClient client(service.Port(), &handler, "BackendClient", BACKEND_CLIENT_POSTURE_SERVICE);
    client.SetConnectionListener(&listener);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionEstablished"));
    // The client can report the connection before the service has accepted it, and then there
    // would be nothing to drop.
    ASSERT_TRUE(service.WaitForConnections(1));
    // Ends the connection but leaves the port listening, unlike destroying the service, so the
    // next attempt can succeed.
    service.DropConnection();
    ASSERT_TRUE(listener.calls.WaitForCall("ConnectionEstablished", 2));
    ASSERT_TRUE(service.WaitForConnections(2));
    // Stopping first means that the thread cannot add a late ConnectionClosed after the count has
    // been read.
    client.Stop();
    EXPECT_EQ(listener.calls.Count("ConnectionClosed"), 0u);
}

} // namespace
