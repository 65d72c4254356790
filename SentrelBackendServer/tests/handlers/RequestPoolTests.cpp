// The pool on which the posture server answers requests that may run long.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelBackendServer/messaging/handlers/MacAgentRequestPool.h"

namespace {

// Jobs that record their order and hold until released or stopped.
struct Jobs {
    MAC_AGENT::CMacAgentRequestPool::Job Make(int n)
    {
        return [this, n](const VELMAR_COMMON::CommandStop& stop) {
            std::unique_lock<std::mutex> lock(mutex);
            order.push_back(n);
            ++inside;
            maxInside = std::max(maxInside, inside);
            changed.notify_all();
            // A stop request does not notify: it is looked at every few ms.
            while (!released && !stop.Requested())
                changed.wait_for(lock, std::chrono::milliseconds(5));
            stopped += stop.Requested() ? 1 : 0;
            --inside;
            changed.notify_all();
        };
    }
    bool WaitStarted(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() >= count; });
    }
    bool WaitIdle()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 0; });
    }
    void Release(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = value;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    int inside = 0;
    int maxInside = 0;
    int stopped = 0;
    bool released = false;
};

TEST(MacAgentRequestPool, JobsBeyondItsThreadsWaitAndStopEndsTheRunningAndDropsTheWaiting)
{
    Jobs jobs;
    MAC_AGENT::CMacAgentRequestPool pool(1);
    ASSERT_TRUE(pool.Post(jobs.Make(1)));
    ASSERT_TRUE(pool.Post(jobs.Make(2)));
    ASSERT_TRUE(jobs.WaitStarted(1));
    jobs.Release(true);
    ASSERT_TRUE(jobs.WaitStarted(2));
    ASSERT_TRUE(jobs.WaitIdle());
    EXPECT_EQ(1, jobs.maxInside) << "one thread runs one job at a time";

    jobs.Release(false);
    ASSERT_TRUE(pool.Post(jobs.Make(3)));
    ASSERT_TRUE(pool.Post(jobs.Make(4)));
    ASSERT_TRUE(jobs.WaitStarted(3));
    pool.Stop();
    EXPECT_EQ(1, jobs.stopped) << "the running job saw its stop";
    EXPECT_EQ((std::vector<int>{1, 2, 3}), jobs.order) << "the waiting job was dropped";
    EXPECT_FALSE(pool.Post(jobs.Make(5)));

    pool.Start();
    jobs.Release(true);
    ASSERT_TRUE(pool.Post(jobs.Make(6)));
    ASSERT_TRUE(jobs.WaitStarted(4));
    ASSERT_TRUE(jobs.WaitIdle());
    EXPECT_EQ(6, jobs.order.back());
    EXPECT_EQ(1, jobs.stopped) << "a fresh stop after Start";
}

} // namespace
