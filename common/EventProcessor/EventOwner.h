// Helpers of the event handlers of the local servers: the handler's cleanup
// of an event however its processing ends, and the ids of the messages a
// service originates.
#pragma once

#include <atomic>
#include <climits>

namespace VELMAR_COMMON {

class Event;

// Calls handler->CleanupEvent(event) when it goes out of scope.
template <class Handler> class EventOwner {
public:
    EventOwner(Handler* handler, Event* event) : m_handler(handler), m_event(event) {}
    ~EventOwner() { m_handler->CleanupEvent(m_event); }
    EventOwner(const EventOwner&) = delete;
    EventOwner& operator=(const EventOwner&) = delete;

private:
    Handler* m_handler;
    Event* m_event;
};

// Adds step to last and returns the new value, atomically; no signed
// overflow after two thousand million messages: the sequence starts again
// at 1 + step.
inline int NextMessageId(std::atomic<int>& last, int step)
{
    int current = last.load();
    int next;
    do {
        next = current > INT_MAX - step ? 1 + step : current + step;
    } while (!last.compare_exchange_weak(current, next));
    return next;
}

} // namespace VELMAR_COMMON
