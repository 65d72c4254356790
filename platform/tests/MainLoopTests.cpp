#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

// A clock that moves only when told to.
class StepClock {
public:
    StepClock()
    {
        QSMainLoopSetClock([this] { return std::chrono::steady_clock::time_point(m_now.load()); });
    }
    ~StepClock()
    {
        QSMainLoopSetClock(nullptr);
        QSMainLoopReset();
    }
    void Advance(std::chrono::milliseconds d) { m_now = m_now.load() + d; }

private:
    std::atomic<std::chrono::steady_clock::duration> m_now{std::chrono::hours(1)};
};

} // namespace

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
    CFRunLoopStop(CFRunLoopGetMain());
    CFRunLoopRun(); // returns at once
    SUCCEED();
}
