// The pool on which the posture server answers requests that may run long.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/backend/CustomScriptDetails.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentRequestPool.h"
#include "SentrelBackendServer/server/AgentScriptRunner.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ScratchDir.h"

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

// Holds one thread in a signal handler until released: a thread that was
// notified but is held cannot wake, as when the poster outpaces it.
class HeldThread {
public:
    explicit HeldThread(pthread_t thread)
    {
        ::sem_init(&s_entered, 0, 0);
        ::sem_init(&s_release, 0, 0);
        struct sigaction action {};
        action.sa_handler = &Hold;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR2, &action, &m_previous);
        m_held = ::pthread_kill(thread, SIGUSR2) == 0;
        while (m_held && ::sem_wait(&s_entered) != 0) {
        }
    }
    ~HeldThread()
    {
        Release();
        ::sigaction(SIGUSR2, &m_previous, nullptr);
        ::sem_destroy(&s_entered);
        ::sem_destroy(&s_release);
    }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_held)
            ::sem_post(&s_release);
        m_held = false;
    }

private:
    static void Hold(int)
    {
        ::sem_post(&s_entered);
        while (::sem_wait(&s_release) != 0) {
        }
    }

    static sem_t s_entered;
    static sem_t s_release;
    struct sigaction m_previous {};
    bool m_held = false;
};

sem_t HeldThread::s_entered;
sem_t HeldThread::s_release;

// Two jobs posted back to back while one thread is idle: the idle thread
// takes one, and the other gets a thread of its own at once rather than
// waiting for the first job's end.
TEST(MacAgentRequestPool, JobsPostedWhileAThreadIsIdleButNotYetAwakeGetThreadsOfTheirOwn)
{
    Jobs jobs;
    MAC_AGENT::CMacAgentRequestPool pool(3);
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    pthread_t first{};
    ASSERT_TRUE(pool.Post([&](const VELMAR_COMMON::CommandStop&) {
        std::lock_guard<std::mutex> lock(mutex);
        first = ::pthread_self();
        ran = true;
        done.notify_all();
    }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.IdleThreads() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(1u, pool.IdleThreads());

    HeldThread held(first);
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(pool.Post(jobs.Make(1)));
    ASSERT_TRUE(pool.Post(jobs.Make(2)));
    EXPECT_TRUE(jobs.WaitStarted(1)) << "a job waits for a thread that cannot wake";
    held.Release();
    EXPECT_TRUE(jobs.WaitStarted(2));
    {
        std::lock_guard<std::mutex> lock(jobs.mutex);
        EXPECT_EQ(2, jobs.inside) << "both run at once";
    }
    jobs.Release(true);
    ASSERT_TRUE(jobs.WaitIdle());
    // Then a third waits for no one either: both threads are idle again.
    jobs.Release(false);
    ASSERT_TRUE(pool.Post(jobs.Make(3)));
    ASSERT_TRUE(pool.Post(jobs.Make(4)));
    ASSERT_TRUE(pool.Post(jobs.Make(5)));
    EXPECT_TRUE(jobs.WaitStarted(5));
    jobs.Release(true);
    ASSERT_TRUE(jobs.WaitIdle());
}

// The root folder of one test, put back after it.
class RootFolder {
public:
    explicit RootFolder(const std::string& path) { VELMAR_COMMON::SystemUtils::SetRootFolder(path); }
    ~RootFolder() { VELMAR_COMMON::SystemUtils::SetRootFolder(""); }
    RootFolder(const RootFolder&) = delete;
    RootFolder& operator=(const RootFolder&) = delete;
};

// A real script run from its checked copy by many requests on four pool
// threads at once: each copy is exec'd while other threads write theirs and
// spawn their commands, and none meets "Text file busy".
TEST(ScriptCopyStress, FourPoolThreadsRunRealScriptsFromTheirCopies)
{
    qs_test::ScratchDir root;
    RootFolder rooted(root.Path());
    const std::string script =
        root.Write("Library/Application Support/QuillgateSentrel/scripts/check.sh", "#!/bin/sh\necho ran\n");
    ASSERT_EQ(0, ::chmod(script.c_str(), 0755));
    CCustomScriptDetails details;
    details.m_path = script;
    details.m_command = ExecuteCommandHelper::QuoteShellWord(script);
    ASSERT_TRUE(VELMAR_COMMON::SystemUtils::GetSHA256Sum(script, details.m_sha256));
    details.m_executionLevel = "System";

    constexpr int kRuns = 160;
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    std::vector<std::string> failures;
    MAC_AGENT::CMacAgentRequestPool pool(4);
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_TRUE(pool.Post([&](const VELMAR_COMMON::CommandStop& stop) {
            const MAC_AGENT::AgentScriptOutcome outcome =
                MAC_AGENT::AgentScriptRunner().Run(details, "", &stop);
            std::lock_guard<std::mutex> lock(mutex);
            if (!outcome.success || outcome.output != "ran\n")
                failures.push_back("exit " + std::to_string(outcome.exitCode) + ": " + outcome.message);
            ++finished;
            changed.notify_all();
        }));
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return finished == kRuns; }));
    }
    pool.Stop();
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRuns
                                  << " runs failed; the first: " << failures.front();
}

} // namespace
