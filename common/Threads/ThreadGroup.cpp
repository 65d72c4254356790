#include "common/Threads/ThreadGroup.h"

#include <sstream>

#include <boost/thread/thread.hpp>

#include "common/Logging/Log.h"

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.ThreadGroup");
} // namespace

std::wstring CThreadGroup::ThreadIdKey(const boost::thread& thread)
{
    std::ostringstream out;
    out << thread.get_id();
    return VELMAR_COMMON::Logging::Widen(out.str());
}

CThreadGroup::CThreadGroup() : m_pThreadGroup(new boost::thread_group) {}

CThreadGroup::~CThreadGroup()
{
    if (m_pThreadGroup && m_pThreadGroup->size() > 0) {
        QS_LOG_INFO(s_log, L"~CThreadGroup: Thread Group Size - " << m_pThreadGroup->size());
        InterruptAll();
        JoinAll();
    }
    if (!m_threadMap.empty()) {
        QS_LOG_INFO(s_log, L"~CThreadGroup: Thread Map Size - " << m_threadMap.size());
        RemoveAllThreads();
    }
    delete m_pThreadGroup;
    m_pThreadGroup = nullptr;
    m_threadMap.clear();
}

void CThreadGroup::LogSizes(const wchar_t* function)
{
    QS_LOG_INFO(s_log, function << L": Thead Group Size - " << (m_pThreadGroup ? m_pThreadGroup->size() : 0)
                                << L" Map Size - " << m_threadMap.size());
}

void CThreadGroup::AddThread(boost::thread* thread)
{
    if (!thread) {
        QS_LOG_DEBUG(s_log, L"AddThread: Null thread Object. Not adding thread.");
        return;
    }
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"AddThread: Thread Group Object not created. Not adding thread.");
        return;
    }
    const std::wstring key = ThreadIdKey(*thread);
    QS_LOG_INFO(s_log, L"AddThread: Adding thread with key (id) - " << key);
    AddThread(thread, key);
}

void CThreadGroup::AddThread(boost::thread* thread, std::wstring key)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!thread) {
        QS_LOG_DEBUG(s_log, L"AddThread: Null thread Object. Not adding thread.");
        return;
    }
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"AddThread: Thread Group Object not created. Not adding thread.");
        return;
    }
    m_pThreadGroup->add_thread(thread);
    if (!key.empty()) {
        QS_LOG_INFO(s_log, L"AddThread: Adding thread to map with supplied key - " << key);
    } else {
        key = ThreadIdKey(*thread);
        QS_LOG_WARN(s_log, L"AddThread: Thread Key is empty. Using Thread Id as key - " << key);
    }
    m_threadMap.emplace(key, thread); // after the existing equal keys
    LogSizes(L"AddThread");
}

void CThreadGroup::RemoveThread(std::wstring key, bool interrupt)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (key.empty()) {
        QS_LOG_DEBUG(s_log, L"RemoveThread: Thread Key is empty. Not removing thread.");
        return;
    }
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"RemoveThread: Thread Group Object not created. Not removing thread.");
        return;
    }
    auto it = m_threadMap.find(key);
    if (it == m_threadMap.end()) {
        QS_LOG_WARN(s_log, L"RemoveThread: Thread not found in Map. Key - " << key);
    } else {
        boost::thread* thread = it->second;
        if (thread)
            m_pThreadGroup->remove_thread(thread);
        m_threadMap.erase(key);
        QS_LOG_INFO(s_log, L"RemoveThread: Removed thread from map with supplied key - " << key);
        if (thread) {
            if (interrupt) {
                QS_LOG_INFO(s_log, L"RemoveThread: Interrupting thread for - " << key);
                thread->interrupt();
                if (thread->joinable())
                    thread->join();
            }
            if (thread->joinable())
                thread->detach();
            delete thread;
        }
    }
    LogSizes(L"RemoveThread");
}

boost::thread* CThreadGroup::TakeThread(const std::wstring& key)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_pThreadGroup)
        return nullptr;
    auto it = m_threadMap.find(key);
    if (it == m_threadMap.end()) {
        QS_LOG_DEBUG(s_log, L"TakeThread: Thread not found in Map. Key - " << key);
        return nullptr;
    }
    boost::thread* thread = it->second;
    if (thread)
        m_pThreadGroup->remove_thread(thread);
    m_threadMap.erase(key);
    LogSizes(L"TakeThread");
    return thread;
}

void CThreadGroup::RemoveThread(boost::thread* thread)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!thread) {
        QS_LOG_DEBUG(s_log, L"RemoveThread: Null Thread Object. Not removing thread.");
        return;
    }
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"RemoveThread: Thread Group Object not created. Not removing thread.");
        return;
    }
    m_pThreadGroup->remove_thread(thread);
    const boost::thread::id id = thread->get_id();
    bool found = false;
    for (auto it = m_threadMap.begin(); it != m_threadMap.end(); ++it) {
        boost::thread* entry = it->second;
        if (entry && entry->get_id() == id) {
            QS_LOG_INFO(s_log, L"RemoveThread: Removing thread from map with key - " << it->first);
            m_threadMap.erase(it);
            if (entry->joinable())
                entry->detach();
            delete entry;
            found = true;
            break;
        }
    }
    if (!found) {
        std::wostringstream text;
        text << VELMAR_COMMON::Logging::Widen([&] {
            std::ostringstream out;
            out << id;
            return out.str();
        }());
        QS_LOG_DEBUG(s_log, L"RemoveThread: Thread not found in map with thread id - " << text.str());
    }
    LogSizes(L"RemoveThread");
}

void CThreadGroup::RemoveAllThreads()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"RemoveAllThreads: Thread Group Object not created. Not adding thread.");
        return;
    }
    while (!m_threadMap.empty()) {
        auto it = m_threadMap.begin();
        boost::thread* thread = it->second;
        const std::wstring key = it->first;
        if (thread) {
            m_pThreadGroup->remove_thread(thread);
            if (thread->joinable())
                thread->detach();
            delete thread;
        }
        m_threadMap.erase(it);
        QS_LOG_INFO(s_log, L"RemoveAllThreads: Removing thread from map with key - " << key);
    }
    LogSizes(L"RemoveAllThreads");
}

void CThreadGroup::InterruptAll()
{
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"InterruptAll: Thread Group Object not created. Unable to interrupt all.");
        return;
    }
    m_pThreadGroup->interrupt_all();
}

void CThreadGroup::JoinAll()
{
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"JoinAll: Thread Group Object not created. Unable to join all.");
        return;
    }
    m_pThreadGroup->join_all();
}

int CThreadGroup::Size()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_pThreadGroup) {
        QS_LOG_DEBUG(s_log, L"Size: Thread Group Object not created. Returning size as 0.");
        return 0;
    }
    return static_cast<int>(m_pThreadGroup->size());
}

int CThreadGroup::MapSize()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return static_cast<int>(m_threadMap.size());
}
