// The controller's action queue with short real waits and wide bounds, and
// the action record.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "SentrelPluginManager/agent/ActionQueue.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

CActionSPtr NewAction(tagActionType type = IF_UP)
{
    return std::make_shared<CAction>(type, L"en0");
}

// Waits (bounded) until the log holds the text.
bool WaitForLog(const qs_test::LogCapture& log, const std::wstring& text)
{
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!log.Contains(text)) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

enum class Before { Nothing, OneQueued, BurstDrained, FiveCleanedUp };
enum class During { Nothing, Enqueue, Cleanup, Interrupt };

struct QueueCase {
    const char* label;
    Before before;
    int timeoutMs; // -1: Dequeue() without a wait
    During during; // done by another thread once the consumer waits
    bool expectAction;
    bool expectInterrupted;
    long long minMs; // elapsed from the call, or from the other thread's step
    long long maxMs;
};

} // namespace

TEST(ActionQueueTest, DequeueWaitsAsTheTableSays)
{
    const QueueCase cases[] = {
        {"empty Dequeue() never blocks", Before::Nothing, -1, During::Nothing, false, false, 0, 500},
        {"Dequeue(5000) with an action queued", Before::OneQueued, 5000, During::Nothing, true, false, 0,
         500},
        {"Dequeue(0)", Before::Nothing, 0, During::Nothing, false, false, 0, 500},
        {"Dequeue(500) waits once", Before::Nothing, 500, During::Nothing, false, false, 400, 2500},
        {"Dequeue(5000) right after a burst", Before::BurstDrained, 5000, During::Nothing, false, false, 800,
         3500},
        {"Cleanup of five actions", Before::FiveCleanedUp, -1, During::Nothing, false, false, 0, 500},
        {"cross-thread Enqueue", Before::Nothing, 5000, During::Enqueue, true, false, 0, 1500},
        {"Cleanup during a wait", Before::Nothing, 5000, During::Cleanup, false, false, 0, 1800},
        {"interruption during a wait", Before::Nothing, 5000, During::Interrupt, false, true, 0, 1800},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.label);
        qs_test::LogCapture log;
        CActionQueue queue("AgentController");
        std::weak_ptr<CAction> cleaned;
        switch (c.before) {
        case Before::Nothing:
            break;
        case Before::OneQueued:
            queue.Enqueue(NewAction());
            break;
        case Before::BurstDrained:
            for (int i = 0; i < 4; ++i)
                queue.Enqueue(NewAction());
            while (queue.Dequeue())
                ;
            break;
        case Before::FiveCleanedUp: {
            CActionSPtr first = NewAction();
            cleaned = first;
            queue.Enqueue(first);
            first.reset();
            for (int i = 0; i < 4; ++i)
                queue.Enqueue(NewAction());
            queue.Cleanup();
            EXPECT_EQ(queue.GetQueueLength(), 0u);
            EXPECT_TRUE(cleaned.expired());
            EXPECT_FALSE(queue.IsEmpty()); // Cleanup leaves the flag alone
            break;
        }
        }

        CActionSPtr result;
        std::atomic<bool> interrupted{false};
        Clock::time_point start = Clock::now();
        long long elapsed = 0;
        if (c.during == During::Nothing) {
            result = c.timeoutMs < 0 ? queue.Dequeue() : queue.Dequeue(c.timeoutMs);
            elapsed = MsSince(start);
        } else {
            boost::thread consumer([&] {
                try {
                    result = queue.Dequeue(c.timeoutMs);
                } catch (const boost::thread_interrupted&) {
                    interrupted = true;
                }
            });
            ASSERT_TRUE(WaitForLog(log, L"Waiting for 5000 ms."));
            start = Clock::now();
            if (c.during == During::Enqueue)
                queue.Enqueue(NewAction(BOUNCE));
            else if (c.during == During::Cleanup)
                queue.Cleanup();
            else
                consumer.interrupt();
            consumer.join();
            elapsed = MsSince(start);
        }
        EXPECT_EQ(static_cast<bool>(result), c.expectAction);
        EXPECT_EQ(interrupted.load(), c.expectInterrupted);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        if (!c.expectAction && !c.expectInterrupted) {
            EXPECT_TRUE(queue.IsEmpty());
            EXPECT_TRUE(log.Contains(L"No pending events in the queue"));
        }
    }
}

TEST(ActionQueueTest, FifoOrderLogLinesAndRefusedEmptyAction)
{
    qs_test::LogCapture log;
    CActionQueue queue("RegisterAckMsgQueue-en0");
    EXPECT_EQ(queue.GetName(), "RegisterAckMsgQueue-en0");
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Enqueue(NewAction(LOGOUT)), 0);
    EXPECT_EQ(queue.Enqueue(NewAction(RECONNECT)), 0);
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.GetQueueLength(), 2u);
    EXPECT_TRUE(log.Contains(L"Enqueue: RegisterAckMsgQueue-en0 -  Inserted event "));
    EXPECT_TRUE(log.Contains(L" type RECONNECT (9) into Queue "));
    EXPECT_TRUE(log.Contains(L", QueueSize=2"));

    EXPECT_EQ(queue.Dequeue()->GetActionType(), LOGOUT);
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_TRUE(log.Contains(L" type LOGOUT (8) from Queue "));
    EXPECT_EQ(queue.Dequeue(5000)->GetActionType(), RECONNECT);
    EXPECT_TRUE(queue.IsEmpty());

    EXPECT_EQ(queue.Enqueue(CActionSPtr()), static_cast<int32_t>(0x80000003));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetQueueLength(), 0u);
}

TEST(ActionQueueTest, WaitForDataKeepsTheAction)
{
    CActionQueue queue("q");
    EXPECT_FALSE(queue.WaitForData(0));
    queue.Enqueue(NewAction());
    EXPECT_TRUE(queue.WaitForData(5000));
    EXPECT_EQ(queue.GetQueueLength(), 1u);
}

TEST(ActionTest, TypeNames)
{
    EXPECT_EQ(CAction::GetActionTypeAsString(48), "START_HEALTH_CHECK (48)");
    EXPECT_EQ(CAction::GetActionTypeAsString(20), "Unknown Action Type (20)");
    EXPECT_EQ(CAction(IF_UP, L"en0").GetActionTypeAsString(), "IF_UP (3)");
    EXPECT_EQ(CAction::GetActionTypeAsString(0), "NO_OP (0)");
    EXPECT_EQ(CAction::GetActionTypeAsString(51), "AGENT_SERVICE_DOWN (51)");
    EXPECT_EQ(CAction::GetActionTypeAsString(-1), "Unknown Action Type (-1)");
}

// Each test runs in its own process, so this is the table's first use.
TEST(ActionTest, NameTableIsSafeUnderConcurrentFirstUse)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong, t] {
            const bool viaConstructor = (t % 2) == 0;
            std::string name = viaConstructor ? CAction(START_HEALTH_CHECK, L"").GetActionTypeAsString()
                                              : CAction::GetActionTypeAsString(START_HEALTH_CHECK);
            if (name != "START_HEALTH_CHECK (48)")
                ++wrong;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ActionTest, DefaultsStampAndCopies)
{
    qs_test::ManualClock clock;
    CAction action(IF_UP, L"en0");
    EXPECT_EQ(action.GetActionType(), IF_UP);
    EXPECT_EQ(action.GetIfName(), L"en0");
    EXPECT_EQ(action.GetPowerState(), SYSTEM_POWER_STATE_NONE);
    EXPECT_EQ(action.GetServerCommunicationMode(), VELMAR_COMMON::SERVER_COMMUNICATION_MODE_UNKNOWN);
    EXPECT_FALSE(action.GetForceHealthCheck());
    EXPECT_EQ(action.GetCreateTimeMs(), 0);
    EXPECT_FALSE(action.GetBounceRequest());
    EXPECT_FALSE(action.GetAuthResult());
    EXPECT_FALSE(action.GetAuthInfo().IsSet());
    EXPECT_EQ(CAction().GetActionType(), NO_OP);

    action.SetCreateTimeMs();
    EXPECT_EQ(action.GetCreateTimeMs(), 1700000000000LL);

    action.SetAuthServerList({"10.0.0.1", "10.0.0.2"});
    std::list<std::string> servers = action.GetAuthServerList();
    servers.clear();
    EXPECT_EQ(action.GetAuthServerList().size(), 2u);

    action.SetAuthInfo(CUserAuthInfo("alice", "secret", true, L"/certs/a.p12"));
    CUserAuthInfo info = action.GetAuthInfo();
    info.Clear();
    EXPECT_EQ(action.GetAuthInfo(), CUserAuthInfo("alice", "secret", true, L"/certs/a.p12"));

    CClientNetworkInterface iface(L"en0", INTERFACE_WIRELESS, L"Wi-Fi", "00:1A:2B:3C:4D:5E", "10.0.0.9",
                                  false);
    action.SetClientNetworkInterface(iface);
    CClientNetworkInterface copy = action.GetClientNetworkInterface();
    copy.m_sIpAddress = "changed";
    EXPECT_EQ(action.GetClientNetworkInterface().m_sIpAddress, "10.0.0.9");
    EXPECT_EQ(action.GetClientNetworkInterface().m_sMacAddress, "001a2b3c4d5e");

    auto bounce = std::make_shared<JSON_WRAPPER::CBounceRequest>("bye", "https://server/info");
    action.SetBounceRequest(bounce);
    EXPECT_EQ(action.GetBounceRequest().get(), bounce.get());
    EXPECT_EQ(bounce.use_count(), 2);

    action.SetUpdateStatusInfo(tagStatusUpdateInfo(L"INFO", L"Logged out from network", 388, 372));
    EXPECT_EQ(action.GetUpdateStatusInfo().m_iMessageTextId, 372);
    action.SetPowerState(SYSTEM_DID_WAKE_FROM_HIBERNATE);
    EXPECT_EQ(action.GetPowerState(), SYSTEM_DID_WAKE_FROM_HIBERNATE);
}
