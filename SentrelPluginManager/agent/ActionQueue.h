// CActionQueue: a named, thread-safe FIFO of actions with a timed dequeue.
// Any thread may enqueue; each queue has one consumer. The queue mutex is
// released before the wait event is signalled, and the wait predicate reads
// only the atomic empty flag, so the two locks are never held together.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/agent/Action.h"

class CWaitEvent;

class CActionQueue {
public:
    explicit CActionQueue(const std::string& name);
    CActionQueue(const CActionQueue&) = delete;
    CActionQueue& operator=(const CActionQueue&) = delete;
    virtual ~CActionQueue();

    // Appends at the back and wakes one waiter; 0. An empty pointer is
    // refused with a log line and 0x80000003.
    int32_t Enqueue(const CActionSPtr& action);
    // The front action, or an empty pointer (and the empty flag set) when
    // there is none. Never blocks.
    CActionSPtr Dequeue();
    // When the queue is empty, first waits up to timeoutMs for an action, in
    // one-second slices that are interruption points; a wait can also end
    // early after the event was signalled. Thread interruption propagates.
    CActionSPtr Dequeue(int timeoutMs);
    // The same wait without removing; true when data arrived or the event was signalled.
    bool WaitForData(int timeoutMs);
    // Discards every action and wakes one waiter; the empty flag is left as it is.
    void Cleanup();

    std::size_t GetQueueLength() const;
    bool IsEmpty() const { return m_bIsEmpty.load(); }
    std::string GetName() const { return m_sName; }

private:
    bool TimedWait(int timeoutMs);

    std::deque<CActionSPtr> m_queue;
    mutable std::mutex m_mutex;
    std::unique_ptr<CWaitEvent> m_pEvent;
    std::atomic<bool> m_bIsEmpty;
    std::string m_sName;
};

// The wait predicate: true while the queue's empty flag is false.
struct QueueNotEmpty {
    explicit QueueNotEmpty(const CActionQueue& queue) : m_queue(queue) {}
    bool operator()() const { return !m_queue.IsEmpty(); }
    const CActionQueue& m_queue;
};
