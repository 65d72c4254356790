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
    if (m_idle == 0 && m_threads.size() < m_maxThreads) {
        try {
            m_threads.emplace_back(&CMacAgentRequestPool::Work, this);
        } catch (const std::system_error& e) {
            QS_LOG_ERROR(s_log, L"Post: Cannot start a thread - " << Widen(e.what()));
            if (m_threads.empty()) {
                m_jobs.pop_back();
                return false;
            }
        }
    } else {
        m_wake.notify_one();
    }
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

void CMacAgentRequestPool::Work()
{
    for (;;) {
        Job job;
        std::shared_ptr<VELMAR_COMMON::CommandStop> stop;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_idle;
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
