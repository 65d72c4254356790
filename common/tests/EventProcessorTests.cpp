#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/EventProcessor/EventProcessor.h"
#include "common/EventProcessor/EventQueue.h"
#include "common/Logging/Log.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;

namespace {

std::atomic<int> g_destroyed{0};

class TestEvent : public Event {
public:
    TestEvent(uint16_t id, int tag) : m_id(id), m_tag(tag) {}
    ~TestEvent() override { ++g_destroyed; }
    uint16_t GetEventId() const override { return m_id; }
    int Tag() const { return m_tag; }

private:
    uint16_t m_id;
    int m_tag;
};

// What the callbacks saw, with a wait for a number of calls.
struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> tags;
    std::vector<std::string> contexts;
    std::vector<int> depths;
    std::vector<std::thread::id> threads;
    std::vector<EventProcessor*> processors;
    long workerTid = 0;

    void Add(int tag, EventProcessor* processor)
    {
        std::lock_guard<std::mutex> lock(mutex);
        tags.push_back(tag);
        contexts.push_back(Logging::PeekContext());
        depths.push_back(Logging::ContextDepth());
        threads.push_back(std::this_thread::get_id());
        processors.push_back(processor);
        workerTid = static_cast<long>(syscall(SYS_gettid));
        changed.notify_all();
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return tags.size() >= count; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        tags.clear();
        contexts.clear();
        depths.clear();
        threads.clear();
        processors.clear();
        workerTid = 0;
    }
};
Record g_record;

// The run flag of the event processors is process-wide: each test starts
// with it set and with nothing recorded, and sets it again at its end.
class EventProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventProcessor::ResetRunFlagForTests();
        g_record.Clear();
        g_destroyed = 0;
    }
    void TearDown() override { EventProcessor::ResetRunFlagForTests(); }
};
using EventQueueTest = EventProcessorTest;

void Recording(Event* e)
{
    auto* ev = static_cast<TestEvent*>(e);
    const int tag = ev->Tag();
    EventProcessor* processor = ev->GetProcessor();
    // Destroyed before it is recorded, so a test woken by the record sees it gone.
    delete ev;
    g_record.Add(tag, processor);
}

void Other(Event* e)
{
    delete e;
    std::lock_guard<std::mutex> lock(g_record.mutex);
    g_record.tags.push_back(-1);
    g_record.changed.notify_all();
}

void Throwing(Event* e)
{
    delete e;
    throw std::runtime_error("boom");
}

std::string PointerText(const void* p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

// Waits until the log shows text and the thread then sleeps (its only
// remaining blocking point is the queue's wait).
bool WaitUntilIdle(const qs_test::LogCapture& log, const std::wstring& text, long tid)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (log.Contains(text)) {
            std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
            std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            auto close = all.rfind(')');
            if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S')
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

TEST_F(EventProcessorTest, EventsReachTheirCallbacksInPostingOrderOnTheWorker)
{
    Logging::ConfigureQuiet();
    EventProcessor processor;
    processor.RegisterEventCallback(1, Recording);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(processor.PostEvent(new TestEvent(1, i)), 0);
    ASSERT_TRUE(g_record.WaitFor(3));
    EXPECT_EQ(g_record.tags, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(g_record.threads[0], std::this_thread::get_id());
    EXPECT_EQ(g_record.processors[0], &processor);
    // Nothing can be logged: no event entry, only the worker's own.
    EXPECT_EQ(g_record.depths[0], 1);
    EXPECT_EQ(g_record.contexts[0].rfind("Th ", 0), 0u);
}

TEST_F(EventProcessorTest, AnEventWithoutCallbackIsLoggedAndDestroyedAndTheNextOneRuns)
{
    qs_test::LogCapture log;
    EventProcessor processor;
    processor.RegisterEventCallback(1, Recording);
    processor.PostEvent(new TestEvent(99, 0));
    auto* second = new TestEvent(1, 2);
    processor.PostEvent(second);
    ASSERT_TRUE(g_record.WaitFor(1));
    EXPECT_EQ(g_record.tags, (std::vector<int>{2}));
    EXPECT_TRUE(log.Contains(L"EventThreadHandler: Event callback not found for Event "));
    EXPECT_TRUE(log.Contains(L" (99)"));
    EXPECT_EQ(g_destroyed, 2);
    // Only "Th" and this event's own "Evt" entry: the dropped one's is gone.
    EXPECT_EQ(g_record.contexts[0], "Evt " + PointerText(second));
    EXPECT_EQ(g_record.depths[0], 2);
}

TEST_F(EventProcessorTest, TheFirstRegistrationOfAnIdIsKept)
{
    qs_test::LogCapture log;
    EventProcessor processor;
    processor.RegisterEventCallback(5, Recording);
    processor.RegisterEventCallback(5, Other);
    EXPECT_TRUE(log.Contains(L"RegisterEventCallback: Callback is already registered for eventId 5"));
    processor.PostEvent(new TestEvent(5, 7));
    ASSERT_TRUE(g_record.WaitFor(1));
    EXPECT_EQ(g_record.tags, (std::vector<int>{7}));
}

TEST_F(EventProcessorTest, ProcessAsyncEventRunsOnTheCallersThread)
{
    qs_test::LogCapture log;
    EventProcessor processor;
    processor.RegisterEventCallback(1, Recording);
    EXPECT_EQ(processor.ProcessAsyncEvent(nullptr), 1);
    EXPECT_TRUE(log.Contains(L"ProcessAsyncEvent: Null event object. Not processing Async Event"));

    EXPECT_EQ(processor.ProcessAsyncEvent(new TestEvent(1, 4)), 0);
    ASSERT_EQ(g_record.tags, (std::vector<int>{4}));
    EXPECT_EQ(g_record.threads[0], std::this_thread::get_id());
    EXPECT_EQ(g_record.processors[0], nullptr);

    EXPECT_EQ(processor.ProcessAsyncEvent(new TestEvent(42, 0)), 0);
    EXPECT_TRUE(log.Contains(L"ProcessAsyncEvent: Event callback not found for Event "));
    EXPECT_EQ(g_destroyed, 2);

    processor.RegisterEventCallback(2, Throwing);
    EXPECT_EQ(processor.ProcessAsyncEvent(new TestEvent(2, 0)), 0);
    EXPECT_TRUE(log.Contains(L"ProcessAsyncEvent: caught exception - boom"));
}

TEST_F(EventProcessorTest, ProcessAsyncEventDispatchesNothingOnceTheRunFlagIsCleared)
{
    EventProcessor processor;
    processor.RegisterEventCallback(1, Recording);
    processor.Cleanup();
    EXPECT_FALSE(EventProcessor::IsRunning());
    EXPECT_EQ(processor.ProcessAsyncEvent(new TestEvent(1, 1)), 0);
    EXPECT_TRUE(g_record.tags.empty());
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(EventProcessorTest, AThrowingCallbackDoesNotEndTheWorker)
{
    qs_test::LogCapture log;
    EventProcessor processor;
    processor.RegisterEventCallback(1, Recording);
    processor.RegisterEventCallback(2, Throwing);
    processor.PostEvent(new TestEvent(2, 0));
    processor.PostEvent(new TestEvent(1, 1));
    ASSERT_TRUE(g_record.WaitFor(1));
    processor.PostEvent(new TestEvent(2, 0));
    processor.PostEvent(new TestEvent(1, 2));
    ASSERT_TRUE(g_record.WaitFor(2));
    EXPECT_EQ(g_record.tags, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.Count(L"EventThreadHandler: caught exception - boom"), 2u);
}

TEST_F(EventProcessorTest, DestroyingAProcessorInterruptsItsSleepingWorker)
{
    qs_test::LogCapture log;
    auto* processor = new EventProcessor;
    processor->RegisterEventCallback(1, Recording);
    processor->PostEvent(new TestEvent(1, 1));
    ASSERT_TRUE(g_record.WaitFor(1));
    ASSERT_TRUE(WaitUntilIdle(log, L"Dequeue: No pending events in the queue", g_record.workerTid));

    auto done = std::async(std::launch::async, [processor] { delete processor; });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(log.Contains(L"StopEventHandlerThread: Interrupting Process Health Thread."));
    EXPECT_TRUE(log.Contains(L"EventThreadHandler: Thread interruppted"));
    EXPECT_TRUE(log.Contains(L"EventThreadHandler: exiting"));
    EXPECT_FALSE(EventProcessor::IsRunning());
}

TEST_F(EventProcessorTest, AfterOneProcessorWasDestroyedANewWorkerEndsAtOnce)
{
    qs_test::LogCapture log;
    delete new EventProcessor;
    EventProcessor later;
    later.RegisterEventCallback(1, Recording);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.Count(L"EventThreadHandler: exiting") < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(log.Count(L"EventThreadHandler: exiting"), 2u);
    later.PostEvent(new TestEvent(1, 1));
    EXPECT_EQ(later.GetEventDepth(), 1u);
    EXPECT_TRUE(g_record.tags.empty());
}

TEST_F(EventQueueTest, CleanupDestroysEveryPendingEvent)
{
    EventQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(queue.Enqueue(new TestEvent(1, i)), 0);
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.GetQueueLength(), 5u);
    queue.Cleanup();
    EXPECT_EQ(queue.GetQueueLength(), 0u);
    EXPECT_EQ(g_destroyed, 5);
    EXPECT_FALSE(queue.IsEmpty()); // left as it was until the next Dequeue
    EXPECT_EQ(queue.Dequeue(), nullptr);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(EventQueueTest, DequeueIsFifoAndTimedWaitForDataSeesPendingEvents)
{
    EventQueue queue;
    EXPECT_FALSE(queue.WaitForData(0));
    queue.Enqueue(new TestEvent(1, 1));
    queue.Enqueue(new TestEvent(1, 2));
    EXPECT_TRUE(queue.WaitForData(5000));
    EXPECT_TRUE(queue.WaitForData(-1));
    std::unique_ptr<Event> a(queue.Dequeue()), b(queue.Dequeue());
    EXPECT_EQ(static_cast<TestEvent*>(a.get())->Tag(), 1);
    EXPECT_EQ(static_cast<TestEvent*>(b.get())->Tag(), 2);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetEventCallback(1), nullptr);
}

// Many posters race against a worker that keeps going idle. A wake-up lost
// between the worker's "queue empty" and its sleep leaves a round's last
// events unprocessed.
std::atomic<int> g_processed{0};
std::mutex g_roundMutex;
std::condition_variable g_roundDone;

void Counting(Event* e)
{
    delete e;
    std::lock_guard<std::mutex> lock(g_roundMutex);
    ++g_processed;
    g_roundDone.notify_all();
}

TEST_F(EventProcessorTest, NoWakeUpIsLostUnderManyPostingThreads)
{
    const int kPosters = 8;
    const int kRounds = 6000;
    EventProcessor processor;
    processor.RegisterEventCallback(1, Counting);

    std::mutex startMutex;
    std::condition_variable startCv;
    int round = 0;
    std::atomic<int> ready{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            std::minstd_rand random(static_cast<unsigned>(p + 1));
            for (int r = 1; r <= kRounds; ++r) {
                {
                    std::unique_lock<std::mutex> lock(startMutex);
                    ++ready;
                    startCv.wait(lock, [&] { return round >= r; });
                }
                // Spread the posts over the time the worker needs to go idle.
                for (volatile unsigned spin = random() % 4000; spin > 0; spin = spin - 1) {
                }
                processor.PostEvent(new TestEvent(1, r));
            }
        });
    }
    int lostRound = 0;
    for (int r = 1; r <= kRounds && lostRound == 0; ++r) {
        while (ready.load() < kPosters * r)
            std::this_thread::yield();
        {
            std::lock_guard<std::mutex> lock(startMutex);
            round = r;
        }
        startCv.notify_all();
        std::unique_lock<std::mutex> lock(g_roundMutex);
        if (!g_roundDone.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return g_processed.load() >= kPosters * r; }))
            lostRound = r;
    }
    {
        std::lock_guard<std::mutex> lock(startMutex);
        round = kRounds;
    }
    startCv.notify_all();
    for (auto& t : posters)
        t.join();
    ASSERT_EQ(lostRound, 0) << "events of round " << lostRound << " were left unprocessed";
    EXPECT_EQ(g_processed, kPosters * kRounds);
}

// Events that say when they are destroyed, processed or discarded.
std::mutex g_goneMutex;
std::condition_variable g_goneCv;
int g_gone = 0;

class CountedEvent : public Event {
public:
    ~CountedEvent() override
    {
        std::lock_guard<std::mutex> lock(g_goneMutex);
        ++g_gone;
        g_goneCv.notify_all();
    }
    uint16_t GetEventId() const override { return 3; }
};

void Dropping(Event* e)
{
    delete e;
}

// Posting goes on while another thread suspends and resumes the worker: every
// event is either processed or discarded by a suspend, none is lost, and the
// worker replaced under the posters is never read half-written.
TEST_F(EventProcessorTest, PostingWhileTheWorkerIsSuspendedAndResumedLosesNothing)
{
    const int kPosts = 4000;
    EventProcessor processor;
    processor.RegisterEventCallback(3, Dropping);
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i)
            processor.PostEvent(new CountedEvent);
        posting = false;
    });
    for (int round = 0; round < 100 || posting.load(); ++round) {
        processor.SuspendEventHandlerThread();
        processor.ResumeEventHandlerThread();
    }
    poster.join();
    std::unique_lock<std::mutex> lock(g_goneMutex);
    EXPECT_TRUE(g_goneCv.wait_for(lock, std::chrono::seconds(30), [] { return g_gone == kPosts; })) << g_gone;
}

} // namespace
