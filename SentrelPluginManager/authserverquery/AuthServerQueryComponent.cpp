#include "SentrelPluginManager/authserverquery/AuthServerQueryComponent.h"

#include <boost/thread/thread.hpp>

#include <vector>

#include "SentrelPluginManager/authserverquery/InterfaceQuery.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logger;

namespace {

Logger s_log("SentrelPlugin.AuthServerQueryComponent");

const int kWantedActiveServers = 2;

// Interrupts and waits for a thread taken out of the group, then frees it.
void InterruptAndJoin(boost::thread* thread)
{
    if (!thread)
        return;
    thread->interrupt();
    if (thread->joinable() && thread->get_id() != boost::this_thread::get_id())
        thread->join();
    if (thread->joinable())
        thread->detach();
    delete thread;
}

} // namespace

CAuthServerQueryComponent::CAuthServerQueryComponent() : m_pThreadGroup(new CThreadGroup) {}

CAuthServerQueryComponent::~CAuthServerQueryComponent()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_pUpdateReceiver = nullptr;
    }
    Close();
}

int CAuthServerQueryComponent::Init()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_pThreadGroup)
        m_pThreadGroup.reset(new CThreadGroup);
    m_PendingInterfaces.clear();
    return 0;
}

void CAuthServerQueryComponent::SetUpdateReceiver(IAuthServerUpdateReceiver* receiver)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pUpdateReceiver = receiver;
}

std::wstring CAuthServerQueryComponent::ThreadKey(const std::wstring& name, uint64_t generation)
{
    return name + L"#" + std::to_wstring(generation);
}

void CAuthServerQueryComponent::FindAuthServer(CClientNetworkInterface nwIf)
{
    const std::wstring name = nwIf.m_wsIfName;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_PendingInterfaces.count(name)) {
        QS_LOG_DEBUG(s_log, L"FindAuthServer: Auth server query already in progress for interface=" << name);
        return;
    }
    QS_LOG_DEBUG(s_log, L"FindAuthServer: Starting Auth server query for interface=" << name);
    if (!m_pThreadGroup)
        m_pThreadGroup.reset(new CThreadGroup);
    const uint64_t generation = m_uNextGeneration++;
    CInterfaceQuery query(m_pUpdateReceiver, nwIf, kWantedActiveServers);
    query.SetAuthServerQueryComponent(this, generation);
    // The thread finds its entry only after this lock is released.
    m_pThreadGroup->AddThread(new boost::thread(query), ThreadKey(name, generation));
    m_PendingInterfaces[name] = generation;
}

boost::thread* CAuthServerQueryComponent::TakePending(const std::wstring& name, uint64_t* generation)
{
    auto it = m_PendingInterfaces.find(name);
    if (it == m_PendingInterfaces.end())
        return nullptr;
    if (generation)
        *generation = it->second;
    const std::wstring key = ThreadKey(name, it->second);
    m_PendingInterfaces.erase(it);
    return m_pThreadGroup ? m_pThreadGroup->TakeThread(key) : nullptr;
}

void CAuthServerQueryComponent::StopAuthServerQuery(const std::wstring& name)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_PendingInterfaces.count(name)) {
            QS_LOG_DEBUG(s_log,
                         L"StopAuthServerQuery: Auth server query is not in progress for interface=" << name);
            return;
        }
        QS_LOG_DEBUG(s_log, L"StopAuthServerQuery: Auth server query is in progress for interface=" << name);
    }
    QS_LOG_DEBUG(s_log, L"StopAuthServerQuery: Calling remove pending interface for " << name);
    RemovePendingInterface(name, true);
}

void CAuthServerQueryComponent::RemovePendingInterface(const std::wstring& name, bool interrupt)
{
    boost::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        QS_LOG_DEBUG(s_log, L"RemovePendingInterface: Removing interface=" << name);
        thread = TakePending(name, nullptr);
    }
    if (!thread)
        return;
    if (interrupt) {
        InterruptAndJoin(thread);
        return;
    }
    thread->detach();
    delete thread;
}

void CAuthServerQueryComponent::FinishQuery(const std::wstring& name, uint64_t generation)
{
    boost::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_PendingInterfaces.find(name);
        if (it == m_PendingInterfaces.end() || it->second != generation) {
            QS_LOG_DEBUG(s_log, L"FinishQuery: Query of " << name << L" was already removed");
            return;
        }
        QS_LOG_DEBUG(s_log, L"RemovePendingInterface: Removing interface=" << name);
        thread = TakePending(name, nullptr);
    }
    if (thread) {
        thread->detach(); // the calling thread itself
        delete thread;
    }
}

int CAuthServerQueryComponent::Close()
{
    std::vector<boost::thread*> taken;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        while (!m_PendingInterfaces.empty()) {
            const std::wstring name = m_PendingInterfaces.begin()->first;
            if (boost::thread* thread = TakePending(name, nullptr))
                taken.push_back(thread);
        }
    }
    if (!taken.empty())
        QS_LOG_DEBUG(s_log, L"Close: Interrupting all threads.");
    for (boost::thread* thread : taken)
        thread->interrupt();
    // Threads whose entries were dropped by Init never remove themselves, so
    // the group may be waited on as a whole.
    if (m_pThreadGroup)
        m_pThreadGroup->InterruptAll();
    QS_LOG_DEBUG(s_log, L"Close: Waiting for all threads to stop.");
    for (boost::thread* thread : taken)
        InterruptAndJoin(thread);
    if (m_pThreadGroup) {
        m_pThreadGroup->JoinAll();
        m_pThreadGroup->RemoveAllThreads();
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PendingInterfaces.clear();
    return 0;
}

bool CAuthServerQueryComponent::IsPending(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_PendingInterfaces.count(name) != 0;
}

int CAuthServerQueryComponent::ThreadCount()
{
    return m_pThreadGroup ? m_pThreadGroup->Size() : 0;
}
