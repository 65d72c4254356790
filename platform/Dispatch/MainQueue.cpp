#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/GlobalQueues.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MainQueue {
    std::mutex mutex;
    std::condition_variable wake;
    QSMainLoopClock clock;
    // (due in ns, sequence) -> task: order of time, then of posting.
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> tasks;
    uint64_t nextSequence = 0;
    bool stopRequested = false;
    uint64_t wakeups = 0;

    uint64_t NowLocked() const
    {
        const Clock::time_point t = clock ? clock() : Clock::now();
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    }
};

MainQueue& OwnQueue()
{
    static auto* queue = new MainQueue(); // outlives every static that posts
    return *queue;
}

} // namespace

// One main queue per process, as the system has: a loaded bundle keeps its
// copy of this file's symbols to itself, so its copy finds the program's
// queue through this function when the program exports it.
extern "C" __attribute__((visibility("default"))) void* QSProcessMainQueue()
{
    return &OwnQueue();
}

namespace {

MainQueue& Queue()
{
    static MainQueue* const queue = [] {
        using Anchor = void* (*)();
        const auto anchor = reinterpret_cast<Anchor>(::dlsym(RTLD_DEFAULT, "QSProcessMainQueue"));
        return static_cast<MainQueue*>(anchor != nullptr ? anchor() : QSProcessMainQueue());
    }();
    return *queue;
}

struct RunLoopImpl final : QSCFRunLoop {};

RunLoopImpl g_mainLoop;

void RunTask(std::function<void()>& task)
{
    QSDispatchRunTask(task, "main loop");
}

void Post(uint64_t due, std::function<void()> task)
{
    if (!task) {
        return;
    }
    MainQueue& q = Queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (due == DISPATCH_TIME_NOW) {
            due = q.NowLocked();
        }
        q.tasks.emplace(std::make_pair(due, q.nextSequence++), std::move(task));
    }
    q.wake.notify_all();
}

} // namespace

void QSDispatchRunTask(std::function<void()>& task, const char* queueName)
{
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: a task threw: %s\n", queueName, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: a task threw\n", queueName);
    }
}

dispatch_queue_t dispatch_get_main_queue()
{
    static QSDispatchQueue main{-1};
    return &main;
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta)
{
    if (when == DISPATCH_TIME_FOREVER) {
        return when;
    }
    if (when == DISPATCH_TIME_NOW) {
        std::lock_guard<std::mutex> lock(Queue().mutex);
        when = Queue().NowLocked();
    }
    if (delta < 0) {
        return uint64_t(-delta) >= when ? 1 : when - uint64_t(-delta);
    }
    return uint64_t(delta) >= DISPATCH_TIME_FOREVER - when ? DISPATCH_TIME_FOREVER - 1
                                                           : when + uint64_t(delta);
}

void dispatch_async(dispatch_queue_t queue, std::function<void()> task)
{
    if (queue == dispatch_get_main_queue()) {
        Post(DISPATCH_TIME_NOW, std::move(task));
    } else {
        QSGlobalQueuePost(queue, DISPATCH_TIME_NOW, std::move(task));
    }
}

void dispatch_async_f(dispatch_queue_t queue, void* context, void (*work)(void*))
{
    if (work != nullptr) {
        dispatch_async(queue, [context, work] { work(context); });
    }
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, std::function<void()> task)
{
    if (when == DISPATCH_TIME_FOREVER) {
        return;
    }
    if (queue == dispatch_get_main_queue()) {
        Post(when, std::move(task));
    } else {
        QSGlobalQueuePost(queue, when, std::move(task));
    }
}

uint64_t QSDispatchNow()
{
    std::lock_guard<std::mutex> lock(Queue().mutex);
    return Queue().NowLocked();
}

void QSMainLoopSetClock(QSMainLoopClock now)
{
    std::lock_guard<std::mutex> lock(Queue().mutex);
    Queue().clock = std::move(now);
}

size_t QSMainLoopRunDue()
{
    MainQueue& q = Queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    const uint64_t now = q.NowLocked();
    const uint64_t before = q.nextSequence;
    size_t ran = 0;
    for (;;) {
        auto it = q.tasks.begin();
        while (it != q.tasks.end() && it->first.first <= now && it->first.second >= before) {
            ++it; // posted during this call: left for the next one
        }
        if (it == q.tasks.end() || it->first.first > now) {
            return ran;
        }
        std::function<void()> task = std::move(it->second);
        q.tasks.erase(it);
        lock.unlock();
        RunTask(task);
        ++ran;
        lock.lock();
    }
}

void QSMainLoopReset()
{
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> gone;
    std::lock_guard<std::mutex> lock(Queue().mutex);
    gone.swap(Queue().tasks);
    Queue().stopRequested = false;
}

size_t QSMainLoopPending()
{
    std::lock_guard<std::mutex> lock(Queue().mutex);
    return Queue().tasks.size();
}

CFTypeID CFRunLoopGetTypeID()
{
    return kQSCFTypeRunLoop;
}

CFRunLoopRef CFRunLoopGetMain()
{
    return &g_mainLoop;
}

CFRunLoopRef CFRunLoopGetCurrent()
{
    return &g_mainLoop;
}

void CFRunLoopRun()
{
    MainQueue& q = Queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        if (q.stopRequested) {
            q.stopRequested = false;
            return;
        }
        const uint64_t now = q.NowLocked();
        auto it = q.tasks.begin();
        if (it != q.tasks.end() && it->first.first <= now) {
            std::function<void()> task = std::move(it->second);
            q.tasks.erase(it);
            lock.unlock();
            RunTask(task);
            lock.lock();
            continue;
        }
        const uint64_t seen = q.wakeups;
        const size_t count = q.tasks.size();
        auto changed = [&] { return q.stopRequested || q.wakeups != seen || q.tasks.size() != count; };
        if (it == q.tasks.end()) {
            q.wake.wait(lock, changed);
        } else {
            q.wake.wait_for(lock, std::chrono::nanoseconds(it->first.first - now), changed);
        }
    }
}

void CFRunLoopStop(CFRunLoopRef loop)
{
    if (loop != &g_mainLoop) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Queue().mutex);
        Queue().stopRequested = true;
    }
    Queue().wake.notify_all();
}

void CFRunLoopWakeUp(CFRunLoopRef loop)
{
    if (loop != &g_mainLoop) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Queue().mutex);
        ++Queue().wakeups;
    }
    Queue().wake.notify_all();
}
