#include "common/EventProcessor/EventQueue.h"

#include <vector>

#include "common/Logging/Log.h"

namespace VELMAR_COMMON {

namespace {
Logger s_log("Common.EventQueue");

const void* Ptr(const void* p)
{
    return p;
}
} // namespace

EventQueue::EventQueue() : m_bEmpty(true) {}

EventQueue::~EventQueue()
{
    for (Event* e : m_events)
        delete e;
}

int32_t EventQueue::Enqueue(Event* event)
{
    size_t length = 0;
    // Once queued the event belongs to the worker, which may already have
    // destroyed it by the time this line is logged: read its id first.
    const auto eventId = event->GetEventId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_bEmpty = false;
        length = m_events.size();
    }
    QS_LOG_INFO(s_log, L"Enqueue: Inserted event " << Ptr(event) << L" type (" << eventId << L") into Queue "
                                                   << Ptr(this) << L", QueueSize=" << length);
    m_waitEvent.NotifyOne();
    return 0;
}

Event* EventQueue::Dequeue()
{
    Event* event = nullptr;
    size_t remaining = 0;
    {
        // The empty flag is set in the same critical section that found the
        // queue empty; otherwise an Enqueue in between would be hidden from
        // the waiter by a stale "empty".
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_events.empty()) {
            event = m_events.front();
            m_events.pop_front();
            remaining = m_events.size();
        }
        m_bEmpty = m_events.empty();
    }
    if (!event) {
        QS_LOG_INFO(s_log, L"Dequeue: No pending events in the queue " << Ptr(this));
        return nullptr;
    }
    QS_LOG_INFO(s_log, L"Dequeue: Removed event " << Ptr(event) << L" type (" << event->GetEventId()
                                                  << L") from Queue " << Ptr(this) << L", QueueSize="
                                                  << remaining);
    if (remaining > 0)
        m_waitEvent.NotifyOne();
    return event;
}

uint32_t EventQueue::GetQueueLength() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_events.size());
}

bool EventQueue::WaitForData(int32_t timeoutMs)
{
    auto notEmpty = [this] { return !m_bEmpty.load(); };
    if (timeoutMs == -1) {
        m_waitEvent.Wait(notEmpty);
        return true;
    }
    return m_waitEvent.TimedWait(boost::posix_time::milliseconds(timeoutMs), notEmpty);
}

void EventQueue::RegisterEventCallback(uint16_t eventId, EventCallbackFnType callback)
{
    auto it = m_callbacks.find(eventId);
    if (it != m_callbacks.end() && it->second != nullptr) {
        QS_LOG_ERROR(s_log, L"RegisterEventCallback: Callback is already registered for eventId " << eventId);
        return;
    }
    m_callbacks[eventId] = callback;
    QS_LOG_INFO(s_log, L"RegisterEventCallback: Registered event Callback for eventId " << eventId);
}

EventCallbackFnType EventQueue::GetEventCallback(uint16_t eventId) const
{
    auto it = m_callbacks.find(eventId);
    return it == m_callbacks.end() ? nullptr : it->second;
}

void EventQueue::Cleanup()
{
    std::deque<Event*> discarded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        discarded.swap(m_events);
    }
    for (Event* e : discarded)
        delete e;
    m_waitEvent.NotifyOne();
}

} // namespace VELMAR_COMMON
