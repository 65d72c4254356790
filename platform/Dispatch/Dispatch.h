// Stand-in for dispatch queues: tasks posted to the main queue from any
// thread run one at a time, in order, on the thread that runs the main run
// loop (CFRunLoopRun, platform/CoreFoundation/CFRunLoop.h); global queues run
// theirs on worker threads. Tasks are C++ callables in place of blocks; a task
// that throws is reported and the queue goes on.
//
// Times are nanoseconds on the loop's clock, a monotonic clock that tests can
// replace (QSMainLoopSetClock) and then run what is due with QSMainLoopRunDue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

struct QSDispatchQueue;
typedef QSDispatchQueue* dispatch_queue_t;
typedef uint64_t dispatch_time_t;

#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ll
#define NSEC_PER_MSEC 1000000ll

dispatch_queue_t dispatch_get_main_queue();

// The process's main queue. A program that loads bundles exports it (link
// with the target qs_bundle_host), so that a bundle's own copy of this
// library posts to the program's main queue.
extern "C" void* QSProcessMainQueue();

// Global queues: high, default and background. Each runs its tasks in order
// on a worker thread of its own (queues of the platform may run several at
// once; no caller here relies on that).
#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND (-32768)
// The queue of the priority (an unknown priority: the default queue).
dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);

// Runs block once per predicate (zero at first) in the process; later
// callers wait until that first run has ended.
typedef long dispatch_once_t;
void dispatch_once(dispatch_once_t* predicate, const std::function<void()>& block);
// when (DISPATCH_TIME_NOW: the clock's present) plus delta nanoseconds.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// Runs the task on the main loop after the tasks posted before it.
void dispatch_async(dispatch_queue_t queue, std::function<void()> task);
void dispatch_async_f(dispatch_queue_t queue, void* context, void (*work)(void*));
// Runs the task on the main loop once the clock reaches when (never for
// DISPATCH_TIME_FOREVER); tasks due at one time run in the order posted.
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, std::function<void()> task);

// Stand-in only.
using QSMainLoopClock = std::function<std::chrono::steady_clock::time_point()>;
// Replaces the loop's clock (null: the steady clock). A loop waiting in
// CFRunLoopRun measures its waits in real time; after moving a replaced clock
// call CFRunLoopWakeUp, or run the due tasks with QSMainLoopRunDue.
void QSMainLoopSetClock(QSMainLoopClock now);
// Runs, on the calling thread, every task due by the clock now that was
// posted before the call; the number run.
size_t QSMainLoopRunDue();
// Drops every task not yet run and any pending stop.
void QSMainLoopReset();
// Number of tasks waiting.
size_t QSMainLoopPending();
// The loop's clock now, in nanoseconds.
uint64_t QSDispatchNow();
// Holds the global queues' tasks for QSGlobalQueuesRunDue (true), or lets
// their workers run them again (false).
void QSGlobalQueuesHold(bool hold);
// Runs, on the calling thread, every held global task due by the clock that
// was posted before the call, high queue first; the number run.
size_t QSGlobalQueuesRunDue();
// Drops every global task not yet run.
void QSGlobalQueuesReset();

// A lock that its holder may take again, with a try that never blocks.
class QSRecursiveLock {
public:
    void lock() { m_mutex.lock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};
