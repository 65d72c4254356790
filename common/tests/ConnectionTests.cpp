// Connection over a real loopback socket pair: draining reads, sends that
// complete or shut the connection, closes racing reads and sends, ids and
// ping readiness.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Connection/Connection.h"
#include "testsupport/ManualClock.h"

namespace {

// A connected pair on 127.0.0.1: the Connection's end and a raw peer end.
class LoopbackPair {
public:
    LoopbackPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        const int accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream(accepted));
        connection.reset(new Connection(stream));
        connection->SetNonBlocking(true);
    }
    ~LoopbackPair()
    {
        if (peer >= 0)
            ::close(peer);
    }

    void PeerSend(const std::string& bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(peer, bytes.data(), bytes.size(), 0));
    }
    // Waits until the Connection's socket has something to read.
    bool Readable(int timeoutMs = 5000)
    {
        pollfd pfd{connection->GetHandle(), POLLIN, 0};
        return ::poll(&pfd, 1, timeoutMs) == 1;
    }
    std::string PeerReadAll()
    {
        std::string all;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(peer, buffer, sizeof(buffer), 0)) > 0)
            all.append(buffer, static_cast<size_t>(n));
        return all;
    }

    int peer = -1;
    std::unique_ptr<Connection> connection;
};

} // namespace

TEST(Connection, DrainsWhatIsQueuedInOneCall)
{
    for (size_t size : {size_t(1024), size_t(3000)}) {
        LoopbackPair pair;
        std::string bytes(size, 'x');
        bytes[10] = '\0'; // any byte value travels
        pair.PeerSend(bytes);
        ASSERT_TRUE(pair.Readable());
        // Give the loopback a moment to queue everything: wait until the
        // whole text is readable.
        for (int i = 0; i < 100; ++i) {
            int queued = 0;
            ::ioctl(pair.connection->GetHandle(), FIONREAD, &queued);
            if (static_cast<size_t>(queued) >= size)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(bytes, pair.connection->ReceiveData()) << size;
    }
}

TEST(Connection, AReadThatWouldBlockIsNotAClose)
{
    LoopbackPair pair;
    EXPECT_EQ("", pair.connection->ReceiveData());
    pair.PeerSend("ok");
    ASSERT_TRUE(pair.Readable());
    EXPECT_EQ("ok", pair.connection->ReceiveData());
}

TEST(Connection, APeerThatClosesEndsTheConnection)
{
    LoopbackPair pair;
    ::close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(pair.Readable());
    try {
        pair.connection->ReceiveData();
        FAIL() << "no exception";
    } catch (const ConnectionException& e) {
        EXPECT_STREQ("Remote server shutdown, cause=0", e.what());
    }
}

TEST(Connection, CapsOneReadAndLeavesTheRestForTheNext)
{
    Connection::SetMaxReceiveChunk(4096);
    LoopbackPair pair;
    pair.PeerSend(std::string(10000, 'a'));
    ASSERT_TRUE(pair.Readable());
    std::string all = pair.connection->ReceiveData();
    EXPECT_LE(all.size(), 4096u);
    while (all.size() < 10000 && pair.Readable())
        all += pair.connection->ReceiveData();
    EXPECT_EQ(std::string(10000, 'a'), all);
    Connection::SetMaxReceiveChunk(64 * 1024);
}

TEST(Connection, ALargeSendArrivesWhole)
{
    LoopbackPair pair;
    std::string text(8 * 1024 * 1024, 'z');
    for (size_t i = 0; i < text.size(); i += 4096)
        text[i] = static_cast<char>('a' + (i / 4096) % 26);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < text.size()) {
            const ssize_t n = ::recv(pair.peer, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    pair.connection->SendData(text);
    reader.join();
    EXPECT_TRUE(received == text);
    EXPECT_EQ(static_cast<int>(3), pair.connection->SendData("abc", 1));
}

TEST(Connection, ASendThatCannotCompleteShutsTheConnection)
{
    Connection::SetSendTimeoutMs(200);
    LoopbackPair pair;
    // The peer never reads: the send buffers fill and the send times out.
    pair.connection->SendData(std::string(64 * 1024 * 1024, 'q'));
    // The peer sees the stream end instead of a silently cut frame.
    ::shutdown(pair.peer, SHUT_WR);
    const std::string got = pair.PeerReadAll();
    EXPECT_LT(got.size(), 64u * 1024 * 1024);
    EXPECT_EQ(-1, pair.connection->SendData("more", 1));
    Connection::SetSendTimeoutMs(10000);
}

TEST(Connection, IdsRiseAndPingWaitsMoreThanAMinuteAfterRegistration)
{
    qs_test::ManualClock clock;
    LoopbackPair first;
    LoopbackPair second;
    EXPECT_EQ(first.connection->GetConnId() + 1, second.connection->GetConnId());
    EXPECT_FALSE(first.connection->IsReadyForPing());
    first.connection->SetIsRegistered(true);
    EXPECT_TRUE(first.connection->IsRegistered());
    clock.Advance(std::chrono::seconds(60));
    EXPECT_FALSE(first.connection->IsReadyForPing());
    clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(first.connection->IsReadyForPing());
    // Registering again, registered or not, restarts the minute.
    first.connection->SetIsRegistered(false);
    EXPECT_FALSE(first.connection->IsReadyForPing());
}

TEST(Connection, PingReadinessIgnoresWallClockChanges)
{
    qs_test::ManualClock clock;
    LoopbackPair pair;
    const auto wall = clock.Now();
    pair.connection->SetIsRegistered(true);
    // The wall clock jumps two hours ahead: still less than a minute passed.
    clock.SetWall(wall + std::chrono::hours(2));
    EXPECT_FALSE(pair.connection->IsReadyForPing());
    // It jumps back an hour: the minute still ends when it should.
    clock.SetWall(wall - std::chrono::hours(1));
    clock.Advance(std::chrono::seconds(61));
    EXPECT_TRUE(pair.connection->IsReadyForPing());
}

// A close on another thread while a reader drains: the reader either reads
// from the connection's own socket or sees it closed; it never reads from a
// socket that took over the descriptor number.
TEST(Connection, ACloseRacingAReceiveNeverReadsAReusedDescriptor)
{
    for (int round = 0; round < 300; ++round) {
        LoopbackPair pair;
        pair.PeerSend("own bytes");
        std::atomic<bool> started{false};
        std::thread reader([&] {
            try {
                for (;;) {
                    pair.connection->ReceiveData();
                    started = true;
                }
            } catch (const ConnectionException&) {
            }
        });
        while (!started.load())
            std::this_thread::yield();
        pair.connection->Close();
        // The lowest free descriptor is the one just closed.
        int fresh[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fresh));
        const std::string canary = "canary " + std::to_string(round);
        ASSERT_EQ(static_cast<ssize_t>(canary.size()), ::send(fresh[1], canary.data(), canary.size(), 0));
        reader.join();
        char got[64] = {0};
        const ssize_t n = ::recv(fresh[0], got, sizeof(got), MSG_DONTWAIT);
        EXPECT_EQ(canary, std::string(got, n > 0 ? static_cast<size_t>(n) : 0)) << round;
        ::close(fresh[0]);
        ::close(fresh[1]);
        if (::testing::Test::HasFailure())
            break;
    }
}

// Concurrent senders on one connection, each send cut into many partial
// writes by a small buffer: every frame arrives whole, and each sender's
// frames in the order it sent them.
TEST(Connection, ConcurrentSendersKeepFramesWholeAndInOrder)
{
    // A local stream whose small send buffer bounds what is in flight, so
    // each send is cut into many partial writes.
    int ends[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    const int small = 4096;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    Connection connection(ACE_SOCK_Stream_SPtr(new ACE_SOCK_Stream(ends[0])));
    connection.SetNonBlocking(true);
    const int peer = ends[1];
    constexpr int kSenders = 4;
    constexpr int kFrames = 40;
    constexpr size_t kBody = 20000;
    // "<sender> <sequence> " then kBody bytes of the sender's letter, then '.'.
    auto frame = [&](int sender, int sequence) {
        return std::to_string(sender) + " " + std::to_string(sequence) + " " +
               std::string(kBody, static_cast<char>('a' + sender)) + ".";
    };
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(peer, buffer, sizeof(buffer), 0)) > 0)
            received.append(buffer, static_cast<size_t>(n));
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kFrames; ++i)
                connection.SendData(frame(s, i));
        });
    for (std::thread& t : senders)
        t.join();
    // The peer reads to the end of the stream.
    connection.Shutdown();
    reader.join();
    ::close(peer);

    std::map<int, int> next;
    size_t at = 0;
    int frames = 0;
    while (at < received.size()) {
        int sender = -1;
        int sequence = -1;
        int used = 0;
        ASSERT_EQ(2, std::sscanf(received.c_str() + at, "%d %d %n", &sender, &sequence, &used)) << at;
        ASSERT_TRUE(sender >= 0 && sender < kSenders) << at;
        at += static_cast<size_t>(used);
        ASSERT_LE(at + kBody + 1, received.size());
        EXPECT_EQ(std::string(kBody, static_cast<char>('a' + sender)) + ".", received.substr(at, kBody + 1))
            << "frame of sender " << sender << " cut at " << at;
        at += kBody + 1;
        EXPECT_EQ(next[sender]++, sequence) << "sender " << sender;
        ++frames;
    }
    EXPECT_EQ(kSenders * kFrames, frames);
}

// A sender waits for its turn on a connection no longer than its own
// time-out, however long the sender before it may wait.
TEST(Connection, AWaitForTheTurnEndsAtTheSendersTimeOut)
{
    LoopbackPair pair;
    std::thread stuck([&] { pair.connection->SendData(std::string(64 * 1024 * 1024, 'q'), 600); });
    // Once the peer sees bytes, the first sender holds the turn.
    pollfd pfd{pair.peer, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&pfd, 1, 30000));
    auto late = std::async(std::launch::async, [&] { return pair.connection->SendData("late", 1); });
    ASSERT_EQ(std::future_status::ready, late.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(-1, late.get());
    pair.connection->Shutdown();
    stuck.join();
}
