// EventProcessor: runs posted events one at a time, in posting order, on a
// worker thread of its own, each through the callback registered for its id.
// Servers derive their processor from it and register callbacks in their
// constructor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/EventProcessor/Event.h"

namespace boost {
class thread;
}

namespace VELMAR_COMMON {

class EventQueue;

class EventProcessor {
public:
    EventProcessor();
    // Clears the process-wide run flag, stops the worker, discards what is left.
    virtual ~EventProcessor();
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    // Hands the event to the worker; always 0.
    int32_t PostEvent(Event* event);
    // Dispatches at once on the calling thread; 1 for a null event, else 0.
    int32_t ProcessAsyncEvent(Event* event);
    uint32_t GetEventDepth() const;
    void RegisterEventCallback(uint16_t eventId, EventCallbackFnType callback);

    // Clears the process-wide run flag and empties the queue; the worker is
    // not stopped.
    void Cleanup();
    void StopEventHandlerThread();
    // Stops the worker and destroys the queued events, leaving the run flag
    // set: for a service that stops and starts again inside one process.
    // ResumeEventHandlerThread starts a fresh worker (none while one runs).
    // Either may run while other threads post.
    void SuspendEventHandlerThread();
    void ResumeEventHandlerThread();
    void EventThreadHandler();

    // The process-wide run flag: once cleared it stays cleared.
    static bool IsRunning();
    // Sets the run flag again (tests, while no processor exists).
    static void ResetRunFlagForTests();

private:
    // Runs stop and resume one at a time, so a fresh worker never starts
    // while the old one is still being joined.
    std::mutex m_lifecycleMutex;
    // Guards m_pThread, which stop and resume replace while others post.
    // Never held across a join: a callback that posts must not wait for it.
    std::mutex m_threadMutex;
    // Set by a new worker once its thread context is in place.
    std::condition_variable m_workerStarted;
    bool m_bWorkerStarted = false;
    boost::thread* m_pThread;
    EventQueue* m_pQueue;
};

} // namespace VELMAR_COMMON
