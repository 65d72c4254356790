// SIGTERM does not end the helper: the signal is blocked in every thread
// (Block, before any thread starts) and taken by one thread of its own,
// which logs it and goes on waiting. The command in progress continues.
// Programs the helper starts inherit the blocked signal, so they must
// unblock it themselves.
#pragma once

#include <atomic>
#include <thread>

namespace agent_helper {

class CSigtermWatcher {
public:
    // Blocks SIGTERM in the calling thread and in the threads it starts.
    static bool Block();

    CSigtermWatcher() = default;
    ~CSigtermWatcher();
    CSigtermWatcher(const CSigtermWatcher&) = delete;
    CSigtermWatcher& operator=(const CSigtermWatcher&) = delete;

    void Start();
    // Ends the thread; a SIGTERM from now on stays pending until the exit.
    void Stop();

private:
    void Run();

    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace agent_helper
