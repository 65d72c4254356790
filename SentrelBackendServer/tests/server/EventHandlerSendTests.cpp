// What the event handlers write to the agents: a peer that stops reading
// holds up its own connection only.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventHandlers.h"
#include "common/Connection/Connection.h"

namespace {

// A Connection on one end of a local stream pair with small buffers, the
// raw peer on the other.
struct StreamPair {
    StreamPair()
    {
        int ends[2];
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
        const int small = 16 * 1024;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        peer = ends[1];
        ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream(ends[0]));
        connection = ConnectionSPtr(new Connection(stream));
        connection->SetNonBlocking(true);
    }
    ~StreamPair() { ::close(peer); }

    // Reads until one whole frame is in; its payload, empty when none came.
    std::string ReadFrame()
    {
        JSON_WRAPPER::NetstringDecoder decoder(64 * 1024 * 1024);
        std::string payload;
        char buffer[65536];
        while (decoder.Next(&payload) != JSON_WRAPPER::NetstringDecoder::Status::Frame) {
            const ssize_t n = ::recv(peer, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return std::string();
            decoder.Feed(buffer, static_cast<size_t>(n));
        }
        return payload;
    }

    int peer = -1;
    ConnectionSPtr connection;
};

struct Sender : MAC_AGENT::CMacAgentEventHandler {
    int ProcessEvent(VELMAR_COMMON::Event* event) override
    {
        delete event;
        return 0;
    }
};

MessageSPtr Envelope(int id, const std::string& filler)
{
    MessageSPtr message(new JSON_WRAPPER::Message());
    message->m_envelope["id"] = id;
    message->m_envelope["name"] = "PingRequest";
    message->m_envelope["content"] = filler;
    return message;
}

} // namespace

TEST(MacAgentEventHandler, APeerThatStopsReadingHoldsUpOnlyItsOwnConnection)
{
    // Long enough that a send held up behind the stuck one could not finish
    // within the wait below.
    Connection::SetSendTimeoutMs(10 * 60 * 1000);
    StreamPair stuck;
    StreamPair other;
    Sender sender;
    auto blocked = std::async(std::launch::async, [&] {
        sender.SendMessage(stuck.connection, Envelope(3, std::string(8 * 1024 * 1024, 'x')));
    });
    std::future<void> prompt;
    // However the test ends, the stuck send ends with its connection first.
    struct Release {
        StreamPair& pair;
        ~Release()
        {
            pair.connection->Shutdown();
            Connection::SetSendTimeoutMs(10000);
        }
    } release{stuck};
    // Once the stuck peer sees bytes its frame is being sent; it cannot fit
    // in the buffers, so the sender now waits for room.
    pollfd pfd{stuck.peer, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&pfd, 1, 30000));

    prompt = std::async(std::launch::async, [&] { sender.SendMessage(other.connection, Envelope(5, "hi")); });
    ASSERT_EQ(std::future_status::ready, prompt.wait_for(std::chrono::seconds(60)));
    JSON_WRAPPER::Message received;
    ASSERT_EQ(0, JSON_WRAPPER::CAgentJSONTransformer().ParseJSON(other.ReadFrame(), &received, true));
    EXPECT_EQ(5, received.m_id);
    EXPECT_EQ(std::future_status::timeout, blocked.wait_for(std::chrono::seconds(0)));
}
