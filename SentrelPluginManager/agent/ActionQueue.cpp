#include "SentrelPluginManager/agent/ActionQueue.h"

#include "common/Logging/Log.h"
#include "common/SystemUtils/WaitEvent.h"

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.ActionQueue");

constexpr int32_t E_INVALIDARG_STATUS = static_cast<int32_t>(0x80000003);

// A failure while logging never stops a queue operation.
template <typename F> void Guarded(F write)
{
    try {
        write();
    } catch (...) {
    }
}

std::wstring Wide(const std::string& text)
{
    return VELMAR_COMMON::Logging::Widen(text);
}

} // namespace

CActionQueue::CActionQueue(const std::string& name)
    : m_pEvent(new CWaitEvent()), m_bIsEmpty(true), m_sName(name)
{
}

CActionQueue::~CActionQueue() = default;

int32_t CActionQueue::Enqueue(const CActionSPtr& action)
{
    if (!action) {
        Guarded(
            [&] { QS_LOG_ERROR(s_log, L"Enqueue: " << Wide(m_sName) << L" - Refusing an empty action."); });
        return E_INVALIDARG_STATUS;
    }
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(action);
        length = m_queue.size();
        m_bIsEmpty = false;
    }
    Guarded([&] {
        QS_LOG_INFO(s_log, L"Enqueue: " << Wide(m_sName) << L" -  Inserted event "
                                        << static_cast<const void*>(action.get()) << L" type "
                                        << Wide(action->GetActionTypeAsString()) << L" into Queue "
                                        << static_cast<const void*>(this) << L", QueueSize=" << length);
    });
    m_pEvent->NotifyOne();
    return 0;
}

CActionSPtr CActionQueue::Dequeue()
{
    CActionSPtr action;
    std::size_t remaining = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue.empty()) {
            action = std::move(m_queue.front());
            m_queue.pop_front();
            remaining = m_queue.size();
        }
        m_bIsEmpty = m_queue.empty();
    }
    if (!action) {
        Guarded([&] {
            QS_LOG_INFO(s_log, L"Dequeue: " << Wide(m_sName) << L" - No pending events in the queue "
                                            << static_cast<const void*>(this));
        });
        return action;
    }
    Guarded([&] {
        QS_LOG_INFO(s_log, L"Dequeue: " << Wide(m_sName) << L" - Removed event "
                                        << static_cast<const void*>(action.get()) << L" type "
                                        << Wide(action->GetActionTypeAsString()) << L" from Queue "
                                        << static_cast<const void*>(this) << L", QueueSize=" << remaining);
    });
    if (remaining != 0)
        m_pEvent->NotifyOne();
    return action;
}

CActionSPtr CActionQueue::Dequeue(int timeoutMs)
{
    if (IsEmpty()) {
        Guarded([&] {
            QS_LOG_INFO(s_log, L"Dequeue: " << Wide(m_sName)
                                            << L" - No pending events in the queue. Waiting for " << timeoutMs
                                            << L" ms.");
        });
        TimedWait(timeoutMs);
    }
    return Dequeue();
}

bool CActionQueue::WaitForData(int timeoutMs)
{
    return TimedWait(timeoutMs);
}

bool CActionQueue::TimedWait(int timeoutMs)
{
    return m_pEvent->TimedWait(boost::posix_time::milliseconds(timeoutMs), QueueNotEmpty(*this));
}

void CActionQueue::Cleanup()
{
    std::deque<CActionSPtr> discarded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        discarded.swap(m_queue);
    }
    // The actions lose this reference outside the lock.
    discarded.clear();
    m_pEvent->NotifyOne();
}

std::size_t CActionQueue::GetQueueLength() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}
