#include "SentrelBackendServer/messaging/handlers/MacAgentRequestPool.h"

#include <exception>
#include <system_error>

#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentRequestPool");
} // namespace

CMacAgentRequestPool::CMacAgentRequestPool(std::size_t maxThreads)
    : m_maxThreads(maxThreads > 0 ? maxThreads : 1), m_stop(std::make_shared<VELMAR_COMMON::CommandStop>())
{
}

CMacAgentRequestPool::~CMacAgentRequestPool()
{
    Stop();
}

bool CMacAgentRequestPool::Post(Job job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped)
        return false;
    m_jobs.push_back(std::move(job));
    // Each idle thread takes one waiting job, also one notified that has not
    // woken yet; a job beyond them gets a thread of its own while there is
    // room.
    if (m_jobs.size() > m_idle && m_threads.size() < m_maxThreads) {
        try {
            m_threads.emplace_back(&CMacAgentRequestPool::Work, this);
            ++m_idle; // counted from its start: it takes a job before it waits
            return true;
        } catch (const std::system_error& e) {
            QS_LOG_ERROR(s_log, L"Post: Cannot start a thread - " << Widen(e.what()));
            if (m_threads.empty()) {
                m_jobs.pop_back();
                return false;
            }
        }
    }
    m_wake.notify_one();
    return true;
}

void CMacAgentRequestPool::Stop()
{
    std::vector<std::thread> threads;
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        dropped = m_jobs.size();
        m_jobs.clear();
        m_stop->Request();
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    if (dropped > 0)
        QS_LOG_WARN(s_log, L"Stop: " << dropped << L" waiting requests are dropped.");
    for (std::thread& thread : threads)
        thread.join();
}

void CMacAgentRequestPool::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stopped)
        return;
    m_stopped = false;
    m_stop = std::make_shared<VELMAR_COMMON::CommandStop>();
}

std::size_t CMacAgentRequestPool::IdleThreads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle;
}

void CMacAgentRequestPool::Work()
{
    // Idle from its start (counted by Post) and again after each job.
    bool counted = true;
    for (;;) {
        Job job;
        std::shared_ptr<VELMAR_COMMON::CommandStop> stop;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!counted)
                ++m_idle;
            counted = false;
            m_wake.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
            --m_idle;
            if (m_stopped)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            stop = m_stop;
        }
        try {
            job(*stop);
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log, L"Work: A request failed - " << Widen(e.what()));
        } catch (...) {
            QS_LOG_ERROR(s_log, L"Work: A request failed.");
        }
    }
}

} // namespace MAC_AGENT
