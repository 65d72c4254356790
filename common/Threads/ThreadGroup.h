// CThreadGroup: a keyed set of independent worker threads that are started
// elsewhere and interrupted, joined or removed together. Added threads are
// owned by the group. Equal keys are allowed (a new entry goes after the
// existing ones); a thread added without a key is keyed by its thread id.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/thread/mutex.hpp>

namespace boost {
class thread;
class thread_group;
} // namespace boost

class CThreadGroup {
public:
    CThreadGroup();
    // Interrupts and joins what is left, then deletes it.
    virtual ~CThreadGroup();
    CThreadGroup(const CThreadGroup&) = delete;
    CThreadGroup& operator=(const CThreadGroup&) = delete;

    void AddThread(boost::thread* thread);
    void AddThread(boost::thread* thread, std::wstring key);
    // Removes the entry of that thread and deletes the thread object.
    void RemoveThread(boost::thread* thread);
    // Removes the first thread under the key (interrupted and joined first
    // when asked) and deletes it; every entry of the key leaves the map.
    void RemoveThread(std::wstring key, bool interrupt);
    // Takes the first thread under the key out of the group and the map
    // (every entry of the key leaves the map) and hands it to the caller,
    // who joins it with no lock of the group held; null when none.
    boost::thread* TakeThread(const std::wstring& key);
    // Removes, detaches and deletes every keyed thread.
    void RemoveAllThreads();
    void InterruptAll();
    void JoinAll();
    int Size();
    int MapSize();

    // The key of a thread added without one.
    static std::wstring ThreadIdKey(const boost::thread& thread);

private:
    void LogSizes(const wchar_t* function);

    boost::mutex m_mutex;
    boost::thread_group* m_pThreadGroup;
    std::multimap<std::wstring, boost::thread*> m_threadMap;
};
