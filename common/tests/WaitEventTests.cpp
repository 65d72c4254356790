#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <boost/thread/thread.hpp>

#include "common/SystemUtils/WaitEvent.h"

namespace {

using boost::posix_time::milliseconds;
using boost::posix_time::seconds;
using Steady = std::chrono::steady_clock;

long ElapsedMs(Steady::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count());
}

TEST(WaitEvent, WaitWithPredicateReturnsOnceAnotherThreadMakesItTrue)
{
    CWaitEvent event;
    std::atomic<bool> ready{false};
    boost::thread setter([&] {
        ready = true;
        event.NotifyOne();
    });
    event.Wait([&] { return ready.load(); });
    setter.join();
    EXPECT_TRUE(ready);
}

TEST(WaitEvent, TimedWaitEndsAsSoonAsThePredicateHolds)
{
    CWaitEvent event;
    std::atomic<bool> ready{false};
    auto start = Steady::now();
    boost::thread setter([&] {
        ready = true;
        event.NotifyOne();
    });
    EXPECT_TRUE(event.TimedWait(seconds(60), [&] { return ready.load(); }));
    setter.join();
    EXPECT_LT(ElapsedMs(start), 30000);
}

TEST(WaitEvent, TimedWaitShorterThanASliceRunsOutWithFalse)
{
    CWaitEvent event;
    auto start = Steady::now();
    EXPECT_FALSE(event.TimedWait(milliseconds(200), [] { return false; }));
    EXPECT_GE(ElapsedMs(start), 199);
}

TEST(WaitEvent, RemaindersUnderOneMillisecondAndNegativeSpansReturnAtOnce)
{
    CWaitEvent event;
    event.NotifyOne(); // the flag is only consulted after a whole slice
    EXPECT_FALSE(event.TimedWait(boost::posix_time::microseconds(999), [] { return false; }));
    EXPECT_FALSE(event.TimedWait(milliseconds(0), [] { return false; }));
    EXPECT_FALSE(event.TimedWait(milliseconds(-5000), [] { return false; }));
    EXPECT_FALSE(event.TimedWait(boost::posix_time::neg_infin, [] { return false; }));
    EXPECT_FALSE(event.TimedWait(boost::posix_time::microseconds(999)));
    EXPECT_TRUE(event.IsSignalled());
    // A predicate that already holds wins without waiting.
    EXPECT_TRUE(event.TimedWait(milliseconds(5), [] { return true; }));
}

TEST(WaitEvent, ASignalLeftFromAnEarlierNotifyEndsTheNextWaitAfterOneSliceAndIsConsumed)
{
    CWaitEvent event;
    event.NotifyOne();
    ASSERT_TRUE(event.IsSignalled());
    // Without the flag this wait would run out with false.
    EXPECT_TRUE(event.TimedWait(milliseconds(1500), [] { return false; }));
    EXPECT_FALSE(event.IsSignalled());
}

TEST(WaitEvent, TimedWaitWithoutPredicateSeesAWakeUpOrTheFlag)
{
    CWaitEvent event;
    boost::thread notifier([&] { event.NotifyOne(); });
    // Woken during a slice, or (when the notify came first) the flag after it.
    EXPECT_TRUE(event.TimedWait(seconds(30)));
    notifier.join();
}

TEST(WaitEvent, AnInterruptionEndsLongWaitsWithTheInterruptionException)
{
    CWaitEvent event;
    // A wait without predicate ends at any wake-up of its condition, and an
    // interruption of another waiter of the same event is one: it waits alone.
    CWaitEvent alone;
    std::atomic<int> interrupted{0};
    auto waiter = [&](int kind) {
        try {
            if (kind == 0)
                event.TimedWait(boost::posix_time::pos_infin, [] { return false; });
            else if (kind == 1)
                alone.TimedWait(seconds(3600));
            else
                event.Wait([] { return false; });
        } catch (const boost::thread_interrupted&) {
            ++interrupted;
        }
    };
    boost::thread a(waiter, 0), b(waiter, 1), c(waiter, 2);
    a.interrupt();
    b.interrupt();
    c.interrupt();
    EXPECT_TRUE(a.try_join_for(boost::chrono::seconds(30)));
    EXPECT_TRUE(b.try_join_for(boost::chrono::seconds(30)));
    EXPECT_TRUE(c.try_join_for(boost::chrono::seconds(30)));
    EXPECT_EQ(interrupted, 3);
}

} // namespace
