// Process calls without a kernel: executable paths from a table the test
// fills, kills recorded (and answered with the scripted error). It installs
// itself when constructed and restores the system's calls when destroyed.
#pragma once

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"

namespace qs_test {

class FakeProcessControl : public IProcessControl {
public:
    FakeProcessControl() { SetProcessControl(this); }
    ~FakeProcessControl() override { SetProcessControl(nullptr); }
    FakeProcessControl(const FakeProcessControl&) = delete;
    FakeProcessControl& operator=(const FakeProcessControl&) = delete;

    // Process pid runs the executable at path ("" removes it).
    void Path(uint64_t pid, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (path.empty())
            m_paths.erase(pid);
        else
            m_paths[pid] = path;
    }
    // Kill of pid fails with error (0: succeeds).
    void KillError(uint64_t pid, int error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_killErrors[pid] = error;
    }
    // Every kill sent, as (pid, signal).
    std::vector<std::pair<uint64_t, int>> Kills() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kills;
    }

    bool ExecutablePath(uint64_t pid, std::string& path, int& error) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_paths.find(pid);
        if (found == m_paths.end()) {
            error = ENOENT;
            return false;
        }
        path = found->second;
        return true;
    }
    int Kill(uint64_t pid, int signal) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kills.emplace_back(pid, signal);
        const auto found = m_killErrors.find(pid);
        return found == m_killErrors.end() ? 0 : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<uint64_t, std::string> m_paths;
    std::map<uint64_t, int> m_killErrors;
    std::vector<std::pair<uint64_t, int>> m_kills;
};

} // namespace qs_test
