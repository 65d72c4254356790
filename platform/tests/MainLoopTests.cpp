/*
 * Checks the order, timing and threading of work posted to the main loop and the global queues.
 * Timed tests put a hand-moved clock in place of the real one and drain the queues themselves, so
 * every delay is exact and nothing sleeps. Other tests run the real loop or a real worker thread
 * and synchronise with it. Loop and queue state is shared by the whole process, so tests reset
 * what they touch. Process-wide objects, run-once blocks and the recursive lock are covered too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/GlobalQueues.h"
#include "platform/ProcessWide/ProcessWide.h"

namespace {

// A clock that moves only when told to.
class StepClock {
public:
    // The installed function captures this, so the clock must stay in place until the destructor
    // has removed it.
    StepClock()
    {
        QSMainLoopSetClock([this] { return std::chrono::steady_clock::time_point(m_now.load()); });
    }
    // The clock is removed before the object it reads dies; the reset then keeps loop state from
    // reaching the next test.
    ~StepClock()
    {
        QSMainLoopSetClock(nullptr);
        QSMainLoopReset();
    }
    void Advance(std::chrono::milliseconds d) { m_now = m_now.load() + d; }

private:
    // Atomic, so the time can be read from a thread other than the one that advances it.
    std::atomic<std::chrono::steady_clock::duration> m_now{std::chrono::hours(1)};
};

} // namespace

// The 50 ms task is posted before the 10 ms one, to show that due time decides and not posting
// order.
TEST(MainLoop, TasksRunInOrderAndDelayedOnesWhenDue)
{
    StepClock clock;
    std::vector<int> ran;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC), dispatch_get_main_queue(),
                   [&] { ran.push_back(50); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_MSEC), dispatch_get_main_queue(),
                   [&] { ran.push_back(10); });
    for (int i = 1; i <= 3; ++i) {
        dispatch_async(dispatch_get_main_queue(), [&, i] {
            ran.push_back(i);
            // Posted while running: waits for the next pass.
            dispatch_async(dispatch_get_main_queue(), [&, i] { ran.push_back(100 + i); });
        });
    }
    EXPECT_EQ(QSMainLoopRunDue(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // At 9 ms only the three tasks posted during the first pass run. One more millisecond reaches
    // 10 exactly, which counts as due; 49 ms runs nothing, and 50 ms runs the last task.
    clock.Advance(std::chrono::milliseconds(9));
    EXPECT_EQ(QSMainLoopRunDue(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 101, 102, 103})) << "nothing delayed is due yet";
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(QSMainLoopRunDue(), 1u);
    EXPECT_EQ(ran.back(), 10);
    clock.Advance(std::chrono::milliseconds(39));
    EXPECT_EQ(QSMainLoopRunDue(), 0u);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(QSMainLoopRunDue(), 1u);
    EXPECT_EQ(ran.back(), 50);
    EXPECT_EQ(QSMainLoopPending(), 0u);
}

TEST(MainLoop, ThrowingTaskDoesNotEndTheLoop)
{
    StepClock clock;
    int after = 0;
    dispatch_async(dispatch_get_main_queue(), [] { throw std::runtime_error("bad task"); });
    dispatch_async(dispatch_get_main_queue(), [&] { ++after; });
    // The throwing task is counted as run, and the exception does not come out of the pass.
    EXPECT_EQ(QSMainLoopRunDue(), 2u);
    EXPECT_EQ(after, 1);
}

TEST(MainLoop, PostFromAnotherThreadWakesTheRunningLoop)
{
    QSMainLoopReset();
    std::thread::id ranOn;
    std::atomic<bool> running{false};
    // The loop is parked with nothing to do when the worker posts.
    dispatch_async(dispatch_get_main_queue(), [&] { running = true; });
    // The worker waits for a flag set by a task on the loop, so its post cannot arrive before the
    // loop has started. If the post did not wake the loop, CFRunLoopRun would never return.
    std::thread worker([&] {
        while (!running) {
            std::this_thread::yield();
        }
        dispatch_async(dispatch_get_main_queue(), [&] {
            ranOn = std::this_thread::get_id();
            CFRunLoopStop(CFRunLoopGetMain());
        });
    });
    CFRunLoopRun();
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    QSMainLoopReset();
}

TEST(MainLoop, StopBeforeRunEndsTheNextRun)
{
    QSMainLoopReset();
    // The stop request has to be remembered although no loop is running; were it lost, the next
    // call would block for good.
    CFRunLoopStop(CFRunLoopGetMain());
    CFRunLoopRun(); // returns at once
    SUCCEED();
}

// A loaded bundle has handles of its own for the main queue and loop; they
// stand for the process's one.
TEST(MainLoop, AnotherModulesHandlesReachTheOneLoop)
{
    // Both handles are objects of this test, at addresses other than those the getters return, so
    // the library has to recognise them by something other than pointer equality.
    struct BundleLoop : QSCFRunLoop {};
    static BundleLoop loop;
    QSDispatchQueue bundleMain{-1};
    QSMainLoopReset();
    int ran = 0;
    dispatch_async(&bundleMain, [&] { ++ran; });
    EXPECT_EQ(QSMainLoopRunDue(), 1u);
    EXPECT_EQ(ran, 1);
    CFRunLoopStop(&loop);
    CFRunLoopRun(); // returns at once
    QSMainLoopReset();
}

// Without a maker the lookup gives null. A maker that returns null leaves the name free, so the
// next one can still fill it; after that, later makers for the name are ignored. Another name has
// its own slot. The objects are static because the registry keeps their addresses beyond this
// test.
TEST(ProcessWide, TheFirstObjectMadeIsKept)
{
    static int first = 1;
    static int second = 2;
    EXPECT_EQ(QSProcessWideObject("test.object", nullptr), nullptr);
    EXPECT_EQ(QSProcessWideObject("test.object", []() -> void* { return nullptr; }), nullptr);
    EXPECT_EQ(QSProcessWideObject("test.object", []() -> void* { return &first; }), &first);
    EXPECT_EQ(QSProcessWideObject("test.object", []() -> void* { return &second; }), &first);
    EXPECT_EQ(QSProcessWideObject("test.other", []() -> void* { return &second; }), &second);
}

TEST(GlobalQueues, HeldTasksRunWhenDueHighQueueFirstAndAThrowDoesNotStopThem)
{
    StepClock clock;
    // While held, tasks stay queued until QSGlobalQueuesRunDue runs them on this thread, so their
    // order can be checked.
    QSGlobalQueuesHold(true);
    std::vector<std::string> ran;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0),
                   [&] { ran.push_back("bg"); });
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [] { throw std::runtime_error("x"); });
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&] { ran.push_back("default"); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                   [&] { ran.push_back("later"); });
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&] {
        ran.push_back("high");
        // Posted while draining: waits for the next drain.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                       [&] { ran.push_back("next"); });
    });
    // Four tasks run but only three leave a name, as the throwing one counts too. The delayed task
    // and the one posted during the drain remain.
    EXPECT_EQ(4u, QSGlobalQueuesRunDue());
    EXPECT_EQ((std::vector<std::string>{"high", "default", "bg"}), ran);
    clock.Advance(std::chrono::milliseconds(20));
    // "next" was ready as soon as it was posted, so it goes ahead of "later", which falls due at
    // 20 ms in the same queue.
    EXPECT_EQ(2u, QSGlobalQueuesRunDue());
    EXPECT_EQ((std::vector<std::string>{"high", "default", "bg", "next", "later"}), ran);
    // Reset comes while the queues are still held, before they are handed back to normal running.
    QSGlobalQueuesReset();
    QSGlobalQueuesHold(false);
}

TEST(GlobalQueues, WorkerRunsTasksOffTheCallingThread)
{
    std::mutex m;
    std::condition_variable cv;
    std::thread::id ranOn;
    bool done = false;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        std::lock_guard<std::mutex> lock(m);
        ranOn = std::this_thread::get_id();
        done = true;
        // Notifying under the lock keeps the test from waking and destroying cv before this call
        // is done.
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers a task that finishes before the wait begins; the time limit turns a
    // lost task into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    EXPECT_NE(std::this_thread::get_id(), ranOn);
}

TEST(GlobalQueues, OnceAndRecursiveLock)
{
    // Static, so the token starts at zero and lives as long as the process, as dispatch_once
    // requires.
    static dispatch_once_t once = 0;
    int runs = 0;
    for (int i = 0; i < 3; ++i)
        dispatch_once(&once, [&] { ++runs; });
    EXPECT_EQ(1, runs);

    QSRecursiveLock lock;
    lock.lock();
    EXPECT_TRUE(lock.tryLock()); // its holder takes it again
    // Starts true, so the false expected below can only come from tryLock.
    bool otherGot = true;
    std::thread([&] { otherGot = lock.tryLock(); }).join();
    EXPECT_FALSE(otherGot); // a second request is dropped, not queued
    // One unlock for each successful take; after only one, the other thread would still be
    // refused.
    lock.unlock();
    lock.unlock();
    std::thread([&] {
        // The thread that takes the lock must also release it, so the unlock happens inside the
        // thread.
        otherGot = lock.tryLock();
        if (otherGot)
            lock.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}
