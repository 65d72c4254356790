// A recording progress sink for remediation: every progress text and
// installation result as it arrives, with a wait for the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SentrelBackendServer/server/ZuvURIRemediationCallBack.h"

namespace qs_test {

class RecordingRemediationCallBack : public IZuvURIRemediationCallBack {
public:
    virtual ~RecordingRemediationCallBack() = default;

    bool SetRemediationProgressStatusMsg(const std::wstring& header, const std::wstring& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.emplace_back(header, message);
        m_changed.notify_all();
        return answer;
    }
    bool SetMissingPatchesInstallationResult(bool installed) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(installed);
        m_changed.notify_all();
        return answer;
    }

    std::vector<std::pair<std::wstring, std::wstring>> Progress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    std::vector<bool> Results() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }
    // Waits (real time, as a safety limit) until count texts have arrived.
    bool WaitProgress(size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_progress.size() >= count; });
    }

    bool answer = true;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::pair<std::wstring, std::wstring>> m_progress;
    std::vector<bool> m_results;
};

} // namespace qs_test
