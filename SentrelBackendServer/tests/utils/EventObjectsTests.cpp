// Event objects: single and multiple waits, auto and manual reset, the fate
// of registrations of ended waits, and a many-thread token ring.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelBackendServer/src/utils/EventObjects.h"

using namespace MAC_AGENT;

namespace {

template <typename Pred> bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Owns a few events for one case.
struct Events {
    explicit Events(int n, bool manual = false)
    {
        for (int i = 0; i < n; ++i)
            list.push_back(CreateEvent(manual, false));
    }
    ~Events()
    {
        for (event_t_* e : list)
            DestroyEvent(e);
    }
    event_t_* operator[](int i) { return list[static_cast<size_t>(i)]; }
    std::vector<event_t_*> list;
};

bool IsSet(event_t_* e)
{
    return WaitForEvent(e, 0) == 0;
}

struct Case {
    const char* name;
    std::function<void()> run;
};

} // namespace

TEST(EventObjects, BehavesAsSpecifiedForEachCase)
{
    const Case cases[] = {
        {"time-out 0: clear gives ETIMEDOUT, set auto-reset gives 0 then clears",
         [] {
             Events e(1);
             EXPECT_EQ(ETIMEDOUT, WaitForEvent(e[0], 0));
             SetEvent(e[0]);
             EXPECT_EQ(0, WaitForEvent(e[0], 0));
             EXPECT_EQ(ETIMEDOUT, WaitForEvent(e[0], 0));
         }},
        {"a timed wait on a clear event times out",
         [] {
             Events e(1);
             EXPECT_EQ(ETIMEDOUT, WaitForEvent(e[0], 20));
         }},
        {"initial state set",
         [] {
             event_t_* e = CreateEvent(false, true);
             EXPECT_EQ(0, WaitForEvent(e, 0));
             EXPECT_EQ(ETIMEDOUT, WaitForEvent(e, 0));
             DestroyEvent(e);
         }},
        {"two SetEvent calls before any wait release one wait",
         [] {
             Events e(1);
             SetEvent(e[0]);
             SetEvent(e[0]);
             EXPECT_EQ(0, WaitForEvent(e[0], 0));
             EXPECT_EQ(ETIMEDOUT, WaitForEvent(e[0], 0));
         }},
        {"manual reset stays set until ResetEvent",
         [] {
             Events e(1, true);
             SetEvent(e[0]);
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(0, WaitForEvent(e[0], 0));
             int index = -2;
             EXPECT_EQ(0, WaitForMultipleEvents(&e.list[0], 1, false, 0, index));
             EXPECT_EQ(0, index);
             ResetEvent(e[0]);
             EXPECT_EQ(ETIMEDOUT, WaitForEvent(e[0], 0));
         }},
        {"a registered multiple wait takes the signal from a single-event waiter",
         [] {
             Events e(2);
             int index = -2;
             int multi = -1;
             std::thread waiter(
                 [&] { multi = WaitForMultipleEvents(e.list.data(), 2, false, WAIT_INFINITE, index); });
             ASSERT_TRUE(WaitFor([&] { return QueuedWaits(e[0]) == 1; }));
             int single = -1;
             std::thread other([&] { single = WaitForEvent(e[0], 100); });
             SetEvent(e[0]);
             waiter.join();
             other.join();
             EXPECT_EQ(0, multi);
             EXPECT_EQ(0, index);
             EXPECT_EQ(ETIMEDOUT, single);
             EXPECT_FALSE(IsSet(e[0]));
         }},
        {"wait any with all set gives index 0 and consumes only the first",
         [] {
             Events e(3);
             for (event_t_* x : e.list)
                 SetEvent(x);
             int index = -2;
             EXPECT_EQ(0, WaitForMultipleEvents(e.list.data(), 3, false, 0, index));
             EXPECT_EQ(0, index);
             EXPECT_FALSE(IsSet(e[0]));
             EXPECT_TRUE(IsSet(e[1]));
             EXPECT_TRUE(IsSet(e[2]));
         }},
        {"wait all with t=0 and all set gives 0 and index 0",
         [] {
             Events e(3);
             for (event_t_* x : e.list)
                 SetEvent(x);
             int index = -2;
             EXPECT_EQ(0, WaitForMultipleEvents(e.list.data(), 3, true, 0, index));
             EXPECT_EQ(0, index);
             for (event_t_* x : e.list)
                 EXPECT_FALSE(IsSet(x));
         }},
        {"wait all with t=0 and some set times out and consumes those",
         [] {
             Events e(3);
             SetEvent(e[0]);
             SetEvent(e[2]);
             int index = -2;
             EXPECT_EQ(ETIMEDOUT, WaitForMultipleEvents(e.list.data(), 3, true, 0, index));
             EXPECT_EQ(1, index); // one still missing
             EXPECT_FALSE(IsSet(e[0]));
             EXPECT_FALSE(IsSet(e[2]));
         }},
        {"a timed-out wait's registrations are skipped by a later SetEvent, which keeps its signal",
         [] {
             Events e(2);
             int index = -2;
             EXPECT_EQ(ETIMEDOUT, WaitForMultipleEvents(e.list.data(), 2, false, 20, index));
             EXPECT_EQ(-1, index);
             EXPECT_EQ(1, QueuedWaits(e[0]));
             SetEvent(e[0]);
             EXPECT_EQ(0, QueuedWaits(e[0]));
             EXPECT_TRUE(IsSet(e[0]));
             // The other registration goes with the next multiple wait on it.
             EXPECT_EQ(1, QueuedWaits(e[1]));
             EXPECT_EQ(ETIMEDOUT, WaitForMultipleEvents(&e.list[1], 1, false, 0, index));
             EXPECT_EQ(1, QueuedWaits(e[1])); // the new one
         }},
        {"wait all across threads ends when the last event is set",
         [] {
             Events e(2);
             int index = -2;
             int result = -1;
             std::thread waiter(
                 [&] { result = WaitForMultipleEvents(e.list.data(), 2, true, WAIT_INFINITE, index); });
             ASSERT_TRUE(WaitFor([&] { return QueuedWaits(e[0]) == 1 && QueuedWaits(e[1]) == 1; }));
             SetEvent(e[1]);
             EXPECT_EQ(0, QueuedWaits(e[1]));
             SetEvent(e[0]);
             waiter.join();
             EXPECT_EQ(0, result);
             EXPECT_EQ(0, index);
             EXPECT_FALSE(IsSet(e[0]));
             EXPECT_FALSE(IsSet(e[1]));
         }},
        {"a manual-reset SetEvent releases every registered wait and stays set",
         [] {
             Events e(1, true);
             int results[2] = {-1, -1};
             std::thread a(
                 [&] { results[0] = WaitForMultipleEvents(e.list.data(), 1, false, WAIT_INFINITE); });
             std::thread b(
                 [&] { results[1] = WaitForMultipleEvents(e.list.data(), 1, true, WAIT_INFINITE); });
             ASSERT_TRUE(WaitFor([&] { return QueuedWaits(e[0]) == 2; }));
             SetEvent(e[0]);
             a.join();
             b.join();
             EXPECT_EQ(0, results[0]);
             EXPECT_EQ(0, results[1]);
             EXPECT_TRUE(IsSet(e[0]));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// One token travels around a ring of events. Each thread waits for any of two
// neighbouring events (in alternating array order, with short time-outs so
// that ended registrations pile up and are cleaned), and whoever takes event j
// passes the token on to event j + 1. A lost signal stalls the ring; a
// deadlock hangs it. Single-event waiters and a manual-reset noise event join
// in on the side.
TEST(EventObjectsStress, TokenRingNeverLosesASignal)
{
    constexpr int kEvents = 8;
    constexpr int kPasses = 4000;
    Events ring(kEvents);
    Events noise(1, true);
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};

    auto pass = [&](int taken) {
        passes.fetch_add(1);
        SetEvent(ring[(taken + 1) % kEvents]);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kEvents; ++t) {
        threads.emplace_back([&, t] {
            const int first = t;
            const int second = (t + 1) % kEvents;
            event_t_* pair[3] = {ring[t % 2 ? second : first], ring[t % 2 ? first : second], noise[0]};
            const int ids[2] = {t % 2 ? second : first, t % 2 ? first : second};
            while (!stop.load()) {
                int index = -1;
                const int rc = WaitForMultipleEvents(pair, t % 3 == 0 ? 3 : 2, false, 1 + t % 4, index);
                if (rc == 0 && index < 2)
                    pass(ids[index]);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load())
                if (WaitForEvent(ring[3 + t], 2) == 0)
                    pass(3 + t);
        });
    }
    threads.emplace_back([&] {
        while (!stop.load()) {
            SetEvent(noise[0]);
            ResetEvent(noise[0]);
            std::this_thread::yield();
        }
    });

    SetEvent(ring[0]);
    const bool finished = WaitFor([&] { return passes.load() >= kPasses; }, 120000);
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(finished) << "the token stopped after " << passes.load() << " passes";
}
