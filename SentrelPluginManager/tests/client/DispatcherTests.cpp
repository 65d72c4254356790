// The framed message handler and the request dispatcher over a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>
#include <boost/thread/thread_only.hpp>
#include <gtest/gtest.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "SentrelPluginManager/messaging/ClientException.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"
#include "SentrelPluginManager/messaging/MessageRequestDispatcher.h"
#include "common/Connection/Connection.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

namespace {

// The name goes in unescaped. FrameOf("Banner", 1) has a 37-byte payload, so it reads
// 37:{"id":1,"name":"Banner","content":""}, with the closing comma included.
std::string FrameOf(const std::string& name, int id)
{
    std::string json = "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"content\":\"\"}";
    return std::to_string(json.size()) + ":" + json + ",";
}

// Notes each delivery as R for a response or N for a notification, followed by id and name, for
// example R4SoHResponse. One list for both kinds also keeps their order.
struct Recorder : CMessageHandler {
    explicit Recorder(std::uint64_t cap = 1 << 20) : CMessageHandler(cap) {}
    void ProcessResponse(const MessageSPtr& m) override
    {
        seen.push_back("R" + std::to_string(m->m_id) + m->m_name);
        // Thrown after the entry is made, so a test can see that the message was delivered and
        // that the frames after it still were.
        if (m->m_name == "SoHResponse")
            throw std::runtime_error("handler failure");
    }
    void ProcessNotificationMessage(const MessageSPtr& m) override
    {
        seen.push_back("N" + std::to_string(m->m_id) + m->m_name);
    }
    std::vector<std::string> seen;
};

TEST(MessageHandler, EvenIdsAreResponses)
{
    // The row with -1 matters because -1 % 2 is -1 in C++, not 1. A test for a remainder of 1
    // would take it for a response.
    const std::pair<int, bool> cases[] = {{0, true}, {1, false}, {2, true}, {7, false}, {-1, false}};
    for (const auto& c : cases) {
        MessageSPtr message(new Message(MT_NO_TYPE));
        message->m_id = c.first;
        EXPECT_EQ(CMessageHandler::IsResponseMessage(message), c.second) << c.first;
    }
    EXPECT_FALSE(CMessageHandler::IsResponseMessage(MessageSPtr()));
}

TEST(MessageHandler, ReassemblesSplitFramesAndKeepsOrder)
{
    const std::string text = FrameOf("Banner", 1) + FrameOf("HostInfoResponse", 2);
    // Split at every byte: the same two deliveries, notification first.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Recorder handler;
        handler.ProcessMessage(text.substr(0, cut));
        handler.ProcessMessage(text.substr(cut));
        EXPECT_EQ(handler.seen, (std::vector<std::string>{"N1Banner", "R2HostInfoResponse"}))
            << "cut " << cut;
        EXPECT_EQ(handler.Buffered(), 0u);
    }
}

TEST(MessageHandler, SkipsBadItemsAndClosesOnBrokenFraming)
{
    qs_test::LogCapture log;
    Recorder handler;
    // Not JSON, an unknown name, a throwing handler: each skipped, the rest delivered.
    handler.ProcessMessage("5:{oops," + FrameOf("NoSuchMessage", 3) + FrameOf("SoHResponse", 4) +
                           FrameOf("HostInfoResponse", 6));
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"R4SoHResponse", "R6HostInfoResponse"}));
    EXPECT_TRUE(log.Contains(L"Unknown message type for message name = NoSuchMessage"));

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage", "hello"},
        {"huge length", "104857600:"},
        {"missing comma", "2:{}x"},
    };
    for (const Case& c : cases) {
        Recorder h(1 << 20);
        // The three payload bytes are complete but the comma is still due, so nothing is delivered
        // yet. The first byte of the next call is read where the comma belongs.
        h.ProcessMessage("3:{}}"); // a partial frame buffered first
        EXPECT_THROW(h.ProcessMessage(c.bytes), MessageFramingException) << c.name;
        // The exception must also empty the buffer. Leftover bytes would be joined to the Banner
        // frame below and break it too.
        EXPECT_EQ(h.Buffered(), 0u) << c.name;
        h.ProcessMessage(FrameOf("Banner", 1));
        EXPECT_EQ(h.seen, (std::vector<std::string>{"N1Banner"})) << c.name;
    }
}

TEST(MessageHandler, RandomBytesInRandomReadsNeverCrash)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string valid = FrameOf("Banner", 1);
    for (int round = 0; round < 200; ++round) {
        Recorder handler(4096);
        std::string bytes;
        // Each piece is either the start of a valid frame, cut before its comma, or a single
        // random byte. This gets the decoder into the middle of frames far more often than noise
        // alone.
        for (int i = 0; i < 64; ++i)
            bytes += (random() % 3 == 0) ? valid.substr(0, random() % valid.size())
                                         : std::string(1, char(random()));
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = 1 + random() % 32;
            try {
                handler.ProcessMessage(bytes.substr(at, n));
            } catch (const MessageFramingException&) {
            }
            // Outside the try block, so the loop moves on after an exception as well. It may step
            // past the end, where substr() has already shortened the last piece.
            at += n;
        }
        // Whatever came before, a reset stream takes a whole frame.
        handler.ResetStream();
        // Drops whatever the random part may have delivered, leaving just the frame sent next to
        // compare.
        handler.seen.clear();
        handler.ProcessMessage(valid);
        EXPECT_EQ(handler.seen, (std::vector<std::string>{"N1Banner"}));
    }
}

// A dispatcher on one end of a socket pair.
struct PairDispatcher : CMessageRequestDispatcher {
    PairDispatcher()
    {
        int fds[2];
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        ACE_SOCK_Stream_SPtr stream(new ACE_SOCK_Stream());
        stream->set_handle(fds[0]);
        connection = ConnectionSPtr(new Connection(stream));
        // Nothing here goes through a real connect, so the mark is set by hand. Without it the
        // connection would not count as usable for sending.
        connection->SetIsConnected(true);
        peer = fds[1];
    }
    ~PairDispatcher() override { ::close(peer); }
    // A null connection is how the dispatcher learns that it is not connected, so clearing the
    // flag makes the next send throw.
    ConnectionSPtr GetConnection() override { return connected ? connection : ConnectionSPtr(); }
    MessageSPtr Answer(const std::string& name, int id, MessageType type)
    {
        MessageSPtr m(new Message(type));
        m->m_name = name;
        m->m_id = id;
        return m;
    }
    ConnectionSPtr connection;
    int peer = -1;
    bool connected = true;
};

TEST(MessageRequestDispatcher, NumbersEvenAndUsesNoIdWhenNotConnected)
{
    PairDispatcher d;
    // The counter is static and earlier tests have moved it, so the checks are relative to this
    // value. If it is 100, the two messages get 100 and 102, and 104 comes next.
    const int first = CMessageRequestDispatcher::PeekNextId();
    EXPECT_EQ(first % 2, 0);
    MessageSPtr a(new CEncryptedMessage(MT_BOUNCE_MANAGED));
    MessageSPtr b(new CEncryptedMessage(MT_AUTH_STATUS_UPDATE));
    d.SendNotification(a);
    // No answer is expected with these arguments, so the call returns an empty pointer and leaves
    // no pending slot behind.
    EXPECT_TRUE(d.SendRequest(b, -1, 0).null());
    EXPECT_EQ(a->m_id, first);
    EXPECT_EQ(b->m_id, first + 2);
    EXPECT_EQ(d.PendingCount(), 0u);

    d.connected = false;
    EXPECT_THROW(d.SendNotification(a), ClientException);
    EXPECT_THROW(d.SendRequest(b, MT_HOST_INFO_RESPONSE, 10), ClientException);
    // Still the value from after the two sends that worked, so the connection is checked before an
    // id is taken.
    EXPECT_EQ(CMessageRequestDispatcher::PeekNextId(), first + 4);
}

TEST(MessageRequestDispatcher, EmptyForTimeoutsWrongTypeAndLateAnswers)
{
    qs_test::LogCapture log;
    PairDispatcher d;
    struct Case {
        const char* name;
        int timeoutMs;
        bool answerFirst;
        MessageType answerType;
        bool expectAnswer;
    };
    // A negative time-out acts like 0 and does not wait forever. An answer already stored is
    // returned in both cases, unless its type is not the expected one.
    const Case cases[] = {
        {"time-out 0, nothing", 0, false, MT_HOST_INFO_RESPONSE, false},
        {"negative, nothing", -1, false, MT_HOST_INFO_RESPONSE, false},
        {"negative, stored", -1, true, MT_HOST_INFO_RESPONSE, true},
        {"time-out 0, stored", 0, true, MT_HOST_INFO_RESPONSE, true},
        {"wrong type", 0, true, MT_SOH_RESPONSE, false},
    };
    for (const Case& c : cases) {
        MessageSPtr request(new CEncryptedMessage(MT_HOST_INFO_REQUEST));
        request->m_id = CMessageRequestDispatcher::GetNextId();
        // The slot is added by hand instead of through SendRequest(), so an answer can be stored
        // before the wait begins.
        d.AddPendingResponse(request->m_id, MT_HOST_INFO_RESPONSE);
        if (c.answerFirst)
            d.ProcessResponse(d.Answer("X", request->m_id, c.answerType));
        EXPECT_EQ(!d.WaitForResponse(request, c.timeoutMs).null(), c.expectAnswer) << c.name;
        // The wait removes its slot whether or not it got an answer. Otherwise every time-out
        // would leave one behind.
        EXPECT_EQ(d.PendingCount(), 0u) << c.name;
        // A late answer finds no slot and is dropped.
        d.ProcessResponse(d.Answer("HostInfoResponse", request->m_id, MT_HOST_INFO_RESPONSE));
        EXPECT_EQ(d.PendingCount(), 0u);
    }
    EXPECT_TRUE(log.Contains(L"ProcessResponse: No pending request for id="));
}

TEST(MessageRequestDispatcher, AnswerFromAnotherThreadWakesTheWaiter)
{
    PairDispatcher d;
    MessageSPtr request(new CEncryptedMessage(MT_HOST_INFO_REQUEST));
    std::thread answerer([&] {
        // Answer once the request is on the wire.
        char buffer[4096];
        // Blocks until the request arrives, and by then its id is set. The test also depends on
        // SendRequest() adding its slot before writing, since an answer without a slot is dropped.
        ASSERT_GT(::read(d.peer, buffer, sizeof(buffer)), 0);
        d.ProcessResponse(d.Answer("HostInfoResponse", request->m_id, MT_HOST_INFO_RESPONSE));
    });
    MessageSPtr answer = d.SendRequest(request, MT_HOST_INFO_RESPONSE, 10000);
    // Joined before the assertion, because ASSERT returns from the test on failure and destroying
    // a joinable std::thread ends the program.
    answerer.join();
    ASSERT_FALSE(answer.null());
    EXPECT_EQ(answer->m_id, request->m_id);
}

TEST(MessageRequestDispatcher, InterruptedWaitRethrowsAndRemovesItsSlot)
{
    PairDispatcher d;
    std::atomic<bool> interrupted{false};
    // A boost::thread, because interrupt() has no counterpart in std::thread.
    boost::thread waiter([&] {
        MessageSPtr request(new CEncryptedMessage(MT_HOST_INFO_REQUEST));
        request->m_id = CMessageRequestDispatcher::GetNextId();
        d.AddPendingResponse(request->m_id, MT_HOST_INFO_RESPONSE);
        try {
            // The time-out is far longer than the test should take, so a quick end can be put down
            // to the interruption.
            d.WaitForResponse(request, 60000);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // The slot shows that the waiter is at or just before its wait. An interruption that comes
    // slightly early stays pending until the next interruption point, so it is not lost.
    while (d.PendingCount() == 0)
        boost::this_thread::yield();
    waiter.interrupt();
    waiter.join();
    EXPECT_TRUE(interrupted);
    // The slot must also go when the wait ends by an exception and not by a normal return.
    EXPECT_EQ(d.PendingCount(), 0u);
}

} // namespace
