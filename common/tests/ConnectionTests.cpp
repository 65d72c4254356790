// Connection over a real loopback socket pair: draining reads, sends that
// complete or shut the connection, ids and ping readiness.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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
