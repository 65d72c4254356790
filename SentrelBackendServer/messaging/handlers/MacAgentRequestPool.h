// CMacAgentRequestPool: the few threads on which the requests that may run
// long (agent scripts) are answered, so that the event worker goes on serving
// every other agent meanwhile. Jobs beyond the threads wait their turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/SystemUtils/CommandRunner.h"

namespace MAC_AGENT {

class CMacAgentRequestPool {
public:
    // A job ends its commands early once stop is requested.
    using Job = std::function<void(const VELMAR_COMMON::CommandStop& stop)>;

    explicit CMacAgentRequestPool(std::size_t maxThreads);
    ~CMacAgentRequestPool();
    CMacAgentRequestPool(const CMacAgentRequestPool&) = delete;
    CMacAgentRequestPool& operator=(const CMacAgentRequestPool&) = delete;

    // Runs the job on a pool thread (started when none is idle, up to the
    // maximum); false, and nothing runs, while the pool is stopped.
    bool Post(Job job);
    // Requests the running jobs' stop (their commands end as at their
    // time-out), drops the waiting jobs and joins every thread. Not from a
    // pool thread.
    void Stop();
    // Takes jobs again after Stop.
    void Start();
    // The threads that wait for a job, and those started for one that have
    // not taken it yet.
    std::size_t IdleThreads();

private:
    void Work();

    const std::size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopped = false;
    std::shared_ptr<VELMAR_COMMON::CommandStop> m_stop;
};

} // namespace MAC_AGENT
