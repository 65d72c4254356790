// CAgentThread's start, restart and stop, and CThreadGroup's keyed removal.
#include <atomic>
#include <chrono>
#include <memory>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "common/SystemUtils/WaitEvent.h"
#include "common/Threads/AgentThread.h"
#include "common/Threads/ThreadGroup.h"
#include "testsupport/LogCapture.h"

namespace {

// Polls the run flag; with sleeper set it sleeps (an interruption point) instead.
class CountingThread : public CAgentThread {
public:
    explicit CountingThread(bool sleeper = false) : CAgentThread("Counting"), m_sleeper(sleeper) {}
    ~CountingThread() override { Stop(false); }
    void Run() override
    {
        ++runs;
        if (m_sleeper) {
            boost::this_thread::sleep_for(boost::chrono::hours(1));
            return;
        }
        while (IsRunning())
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    std::atomic<int> runs{0};

private:
    bool m_sleeper;
};

} // namespace

TEST(AgentThread, StartTwiceRestartsWithOneThread)
{
    qs_test::LogCapture log;
    CountingThread thread;
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(log.Contains(L"Start: Counting Thread already running. Stopping it and restarting"));
    EXPECT_TRUE(thread.HasThread());
    EXPECT_TRUE(thread.Stop(false));
    EXPECT_FALSE(thread.HasThread());
    EXPECT_EQ(2, thread.runs.load());
}

TEST(AgentThread, StopOfAnIdleThreadOnlySignals)
{
    qs_test::LogCapture log;
    CountingThread thread;
    EXPECT_TRUE(thread.Stop(false));
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Contains(L"Stop: Signalling stop Counting thread."));
}

TEST(AgentThread, StopWithInterruptEndsASleep)
{
    CountingThread thread(true);
    thread.Start();
    EXPECT_TRUE(thread.Stop(true)); // would wait an hour without the interruption
    EXPECT_FALSE(thread.HasThread());
}

// A thread that ends at once clears its own run flag: its start still
// succeeded. The log line of the start waits here until the thread has ended.
TEST(AgentThread, AThreadThatEndsAtOnceWasStillStarted)
{
    class Brief : public CAgentThread {
    public:
        Brief() : CAgentThread("Brief") {}
        ~Brief() override { Stop(false); }
        void Run() override
        {
            SetRunFlag(false);
            done.store(true);
            ended.NotifyAll();
        }
        std::atomic<bool> done{false};
        CWaitEvent ended;
    };
    Brief thread;
    VELMAR_COMMON::Logging::SetCaptureSink(
        [&thread](VELMAR_COMMON::LogLevel, const std::string&, const std::wstring& message) {
            if (message.find(L"Thread created successfully.") != std::wstring::npos)
                thread.ended.Wait([&thread] { return thread.done.load(); });
        });
    const bool started = thread.Start();
    VELMAR_COMMON::Logging::SetCaptureSink(nullptr);
    EXPECT_TRUE(started);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadGroup, KeysThreadsAndRemovesTheFirstOfAKey)
{
    qs_test::LogCapture log;
    // Shared with the threads: a detached one may outlive this test body.
    struct Gate {
        CWaitEvent event;
        std::atomic<bool> open{false};
    };
    auto gate = std::make_shared<Gate>();
    auto body = [gate] { gate->event.Wait([&] { return gate->open.load(); }); };
    CThreadGroup group;
    boost::thread* first = new boost::thread(body);
    boost::thread* second = new boost::thread(body);
    group.AddThread(first, L"en0");
    group.AddThread(second, L"en0");
    group.AddThread(nullptr, L"en1");
    EXPECT_EQ(2, group.MapSize());
    EXPECT_EQ(2, group.Size());
    group.RemoveThread(L"en0", false); // detached, runs on
    EXPECT_EQ(0, group.MapSize());
    EXPECT_EQ(1, group.Size());
    group.RemoveThread(L"nope", false);
    EXPECT_TRUE(log.Contains(L"RemoveThread: Thread not found in Map. Key - nope"));

    boost::thread* third = new boost::thread(body);
    const std::wstring key = CThreadGroup::ThreadIdKey(*third);
    group.AddThread(third, L"");
    EXPECT_TRUE(log.Contains(L"AddThread: Thread Key is empty. Using Thread Id as key - " + key));
    gate->open = true;
    gate->event.NotifyAll();
    group.RemoveThread(key, true);
    EXPECT_EQ(0, group.MapSize());
    // The group's destructor joins the remaining member.
}

TEST(ThreadGroup, DestructionInterruptsAndJoinsRunningThreads)
{
    std::atomic<int> ended{0};
    {
        CThreadGroup group;
        for (int i = 0; i < 3; ++i)
            group.AddThread(new boost::thread([&] {
                try {
                    boost::this_thread::sleep_for(boost::chrono::hours(1));
                } catch (const boost::thread_interrupted&) {
                }
                ++ended;
            }));
    }
    EXPECT_EQ(3, ended.load());
}
