// A recording starter of argument vectors for keeperd's tests: answers
// RunAndWait with a set status, and can hold StartDetached until released.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "keeperd/ProcessStarter.h"

namespace keeperd_test {

class RecordingStarter : public keeperd::IProcessStarter {
public:
    RecordingStarter() { keeperd::SetProcessStarter(this); }
    ~RecordingStarter() override { keeperd::SetProcessStarter(nullptr); }

    int RunAndWait(const std::vector<std::string>& argv) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waited.push_back(argv);
        return m_status;
    }

    bool StartDetached(const std::vector<std::string>& argv) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started.push_back(argv);
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_hold; });
        return m_startSucceeds;
    }

    void SetStatus(int status) { m_status = status; }
    void SetStartSucceeds(bool ok) { m_startSucceeds = ok; }
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = false;
        }
        m_cv.notify_all();
    }
    // Waits until count detached starts were asked for.
    void WaitForStarts(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_started.size() >= count; });
    }

    std::vector<std::vector<std::string>> Waited() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waited;
    }
    std::vector<std::vector<std::string>> Started() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_status = 0;
    bool m_startSucceeds = true;
    bool m_hold = false;
    std::vector<std::vector<std::string>> m_waited;
    std::vector<std::vector<std::string>> m_started;
};

} // namespace keeperd_test
