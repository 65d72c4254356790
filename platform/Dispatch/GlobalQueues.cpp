#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/GlobalQueues.h"

namespace {

constexpr int kQueues = 3; // high, default, background
const char* const kNames[kQueues] = {"high queue", "default queue", "background queue"};

struct GlobalQueue {
    // (due in ns, sequence) -> task: order of time, then of posting.
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> tasks;
    bool workerStarted = false;
};

struct GlobalQueues {
    std::mutex mutex;
    std::condition_variable wake;
    GlobalQueue queues[kQueues];
    uint64_t nextSequence = 0;
    bool held = false;
};

GlobalQueues& State()
{
    static auto* state = new GlobalQueues(); // its workers outlive every static
    return *state;
}

QSDispatchQueue g_queues[kQueues] = {{0}, {1}, {2}};

// The first task due by now on queue index; the map's end when there is none.
std::map<std::pair<uint64_t, uint64_t>, std::function<void()>>::iterator Due(GlobalQueue& q, uint64_t now,
                                                                             uint64_t before)
{
    auto it = q.tasks.begin();
    return it != q.tasks.end() && it->first.first <= now && it->first.second < before ? it : q.tasks.end();
}

void Work(int index)
{
    GlobalQueues& s = State();
    GlobalQueue& q = s.queues[index];
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (s.held || q.tasks.empty()) {
            s.wake.wait(lock);
            continue;
        }
        lock.unlock();
        const uint64_t now = QSDispatchNow();
        lock.lock();
        auto it = Due(q, now, UINT64_MAX);
        if (s.held || it == q.tasks.end()) {
            // Not due yet: look again shortly (the clock may be a test's).
            if (!s.held && !q.tasks.empty())
                s.wake.wait_for(lock, std::chrono::milliseconds(1));
            continue;
        }
        std::function<void()> task = std::move(it->second);
        q.tasks.erase(it);
        lock.unlock();
        QSDispatchRunTask(task, kNames[index]);
        lock.lock();
    }
}

} // namespace

dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long /*flags*/)
{
    switch (identifier) {
    case DISPATCH_QUEUE_PRIORITY_HIGH:
        return &g_queues[0];
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND:
        return &g_queues[2];
    default:
        return &g_queues[1];
    }
}

void QSGlobalQueuePost(dispatch_queue_t queue, dispatch_time_t when, std::function<void()> task)
{
    if (!queue || queue->index < 0 || queue->index >= kQueues || !task)
        return;
    const uint64_t due = when == DISPATCH_TIME_NOW ? QSDispatchNow() : when;
    GlobalQueues& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        GlobalQueue& q = s.queues[queue->index];
        q.tasks.emplace(std::make_pair(due, s.nextSequence++), std::move(task));
        if (!q.workerStarted) {
            q.workerStarted = true;
            std::thread(Work, queue->index).detach();
        }
    }
    s.wake.notify_all();
}

void dispatch_once(dispatch_once_t* predicate, const std::function<void()>& block)
{
    static std::recursive_mutex onceLock;
    if (!predicate)
        return;
    std::lock_guard<std::recursive_mutex> lock(onceLock);
    if (*predicate != 0)
        return;
    *predicate = -1; // set before the run: a block that calls itself again does not loop
    std::function<void()> task = block;
    QSDispatchRunTask(task, "once");
}

void QSGlobalQueuesHold(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().held = hold;
    }
    State().wake.notify_all();
}

size_t QSGlobalQueuesRunDue()
{
    GlobalQueues& s = State();
    const uint64_t now = QSDispatchNow();
    std::unique_lock<std::mutex> lock(s.mutex);
    const uint64_t before = s.nextSequence;
    size_t ran = 0;
    for (int index = 0; index < kQueues; ++index) {
        for (;;) {
            auto it = Due(s.queues[index], now, before);
            if (it == s.queues[index].tasks.end())
                break;
            std::function<void()> task = std::move(it->second);
            s.queues[index].tasks.erase(it);
            lock.unlock();
            QSDispatchRunTask(task, kNames[index]);
            ++ran;
            lock.lock();
        }
    }
    return ran;
}

void QSGlobalQueuesReset()
{
    GlobalQueues& s = State();
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> gone[kQueues];
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int index = 0; index < kQueues; ++index)
        gone[index].swap(s.queues[index].tasks);
}
