#include "common/EventProcessor/EventProcessor.h"

#include <atomic>
#include <exception>
#include <iomanip>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/thread/thread.hpp>

#include "common/EventProcessor/EventQueue.h"
#include "common/Logging/Log.h"
#include "common/Logging/LogLevels.h"

namespace VELMAR_COMMON {

// True while the library runs; cleared once by the first processor that is
// cleaned up or destroyed, and never set again.
std::atomic<bool> gNotStopped{true};

namespace {
Logger s_log("Common.EventProcessor");

const void* Ptr(const void* p)
{
    return p;
}

std::string PointerText(const void* p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

// Pushes one diagnostic context entry for a scope.
class ContextEntry {
public:
    explicit ContextEntry(const std::string& text) { Logging::PushContext(text); }
    ~ContextEntry() { Logging::PopContext(); }
    ContextEntry(const ContextEntry&) = delete;
    ContextEntry& operator=(const ContextEntry&) = delete;
};

// The "Evt <address>" entry of one event, made only when a line can be
// written at all.
class EventContext {
public:
    explicit EventContext(const Event* event) : m_pushed(Logging::AnyEnabled())
    {
        if (m_pushed)
            Logging::PushContext("Evt " + PointerText(event));
    }
    ~EventContext()
    {
        if (m_pushed)
            Logging::PopContext();
    }
    EventContext(const EventContext&) = delete;
    EventContext& operator=(const EventContext&) = delete;

private:
    const bool m_pushed;
};
} // namespace

bool EventProcessor::IsRunning()
{
    return gNotStopped.load();
}

void EventProcessor::ResetRunFlagForTests()
{
    gNotStopped = true;
}

EventProcessor::EventProcessor() : m_pThread(nullptr), m_pQueue(new EventQueue)
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    m_pThread = new boost::thread(&EventProcessor::EventThreadHandler, this);
    // As in ResumeEventHandlerThread: the worker's start-up is done first.
    m_workerStarted.wait(lock, [this] { return m_bWorkerStarted; });
    std::ostringstream threadId;
    threadId << m_pThread->get_id();
    QS_LOG_INFO(s_log, L"EventProcessor: Thread " << Logging::Widen(threadId.str()) << L", EventQ "
                                                  << Ptr(m_pQueue) << L" created");
}

EventProcessor::~EventProcessor()
{
    gNotStopped = false;
    StopEventHandlerThread();
    m_pQueue->Cleanup();
    delete m_pQueue;
    m_pQueue = nullptr;
}

int32_t EventProcessor::PostEvent(Event* event)
{
    const void* thread;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        thread = m_pThread;
    }
    QS_LOG_INFO(s_log, L"PostEvent: Posting Event " << Ptr(event) << L" (" << event->GetEventId()
                                                    << L") into Queue " << Ptr(m_pQueue) << L" of Thread "
                                                    << thread);
    event->SetProcessor(this);
    m_pQueue->Enqueue(event);
    return 0;
}

int32_t EventProcessor::ProcessAsyncEvent(Event* event)
{
    if (!event) {
        QS_LOG_ERROR(s_log, L"ProcessAsyncEvent: Null event object. Not processing Async Event");
        return 1;
    }
    try {
        const uint16_t id = event->GetEventId();
        QS_LOG_INFO(s_log,
                    L"ProcessAsyncEvent: Processing Async Event " << Ptr(event) << L" (" << id << L")");
        if (!gNotStopped.load()) {
            delete event;
            return 0;
        }
        QS_LOG_INFO(s_log, L"ProcessAsyncEvent: Processing Event " << Ptr(event) << L" (" << id << L")"
                                                                   << L" started");
        EventCallbackFnType callback = m_pQueue->GetEventCallback(id);
        if (callback) {
            callback(event);
            QS_LOG_INFO(s_log, L"ProcessAsyncEvent: Processing Event (" << id << L") finished");
        } else {
            QS_LOG_ERROR(s_log, L"ProcessAsyncEvent: Event callback not found for Event "
                                    << Ptr(event) << L" (" << id << L")");
            delete event;
        }
    } catch (const boost::thread_interrupted&) {
        QS_LOG_ERROR(s_log, L"ProcessAsyncEvent: Thread interruppted");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"ProcessAsyncEvent: caught exception - " << Logging::Widen(e.what()));
    }
    return 0;
}

uint32_t EventProcessor::GetEventDepth() const
{
    return m_pQueue->GetQueueLength();
}

void EventProcessor::RegisterEventCallback(uint16_t eventId, EventCallbackFnType callback)
{
    m_pQueue->RegisterEventCallback(eventId, callback);
}

void EventProcessor::Cleanup()
{
    gNotStopped = false;
    m_pQueue->Cleanup();
}

void EventProcessor::StopEventHandlerThread()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    boost::thread* thread;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        thread = m_pThread;
        m_pThread = nullptr;
    }
    if (!thread)
        return;
    QS_LOG_INFO(s_log, L"StopEventHandlerThread: Interrupting Process Health Thread.");
    thread->interrupt();
    QS_LOG_INFO(s_log, L"StopEventHandlerThread: Waiting for Process Health Thread to close.");
    thread->join();
    QS_LOG_INFO(s_log, L"StopEventHandlerThread: Process Health Thread to closed.");
    delete thread;
}

void EventProcessor::SuspendEventHandlerThread()
{
    StopEventHandlerThread();
    m_pQueue->Cleanup();
}

void EventProcessor::ResumeEventHandlerThread()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    std::unique_lock<std::mutex> lock(m_threadMutex);
    if (m_pThread)
        return;
    m_bWorkerStarted = false;
    m_pThread = new boost::thread(&EventProcessor::EventThreadHandler, this);
    // The worker sets up its logging context before this returns, so that
    // never runs while the process is already ending.
    m_workerStarted.wait(lock, [this] { return m_bWorkerStarted; });
}

void EventProcessor::EventThreadHandler()
{
    Logging::ClearContext();
    std::ostringstream th;
    th << "Th " << std::setfill('0') << std::setw(8) << static_cast<long>(syscall(SYS_gettid));
    ContextEntry threadContext(th.str());
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bWorkerStarted = true;
    }
    m_workerStarted.notify_all();

    while (gNotStopped.load()) {
        try {
            m_pQueue->WaitForData(-1);
            while (Event* event = m_pQueue->Dequeue()) {
                const uint16_t id = event->GetEventId();
                QS_LOG_INFO(s_log, L"EventThreadHandler: Processing Event "
                                       << Ptr(event) << L" (" << id << L") from EventQ " << Ptr(m_pQueue)
                                       << L" started");
                EventContext eventContext(event);
                EventCallbackFnType callback = m_pQueue->GetEventCallback(id);
                if (callback) {
                    callback(event);
                    QS_LOG_INFO(s_log, L"EventThreadHandler: Processing Event ("
                                           << id << L") from EventQ " << Ptr(m_pQueue) << L" finished");
                } else {
                    QS_LOG_ERROR(s_log, L"EventThreadHandler: Event callback not found for Event "
                                            << Ptr(event) << L" (" << id << L")");
                    delete event;
                }
            }
        } catch (const boost::thread_interrupted&) {
            // How the worker is ended when its processor goes: the normal end.
            QS_LOG_INFO(s_log, L"EventThreadHandler: Thread interruppted");
            break;
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"EventThreadHandler: caught exception - " << Logging::Widen(e.what()));
        } catch (...) {
            // Callbacks must not throw anything else; log it and go on.
            QS_LOG_ERROR(s_log, L"EventThreadHandler: caught unknown exception");
        }
    }
    QS_LOG_INFO(s_log, L"EventThreadHandler: exiting");
}

} // namespace VELMAR_COMMON
