// A network-connection helper that records every switch and answers from a
// table; it installs itself when constructed and restores the process's own
// helper when destroyed. A switch can be held until the test releases it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SentrelBackendServer/ZuvURIRemediate/NetConnHelper.h"

namespace qs_test {

class RecordingNetConnHelper : public CNetConnHelper {
public:
    struct Call {
        std::string name;
        bool enable;
    };

    RecordingNetConnHelper() { CNetConnHelper::SetInstance(this); }
    ~RecordingNetConnHelper() override { CNetConnHelper::SetInstance(nullptr); }

    bool ChangeNetworkInterfaceStatus(const VELMAR_COMMON::NwIfInfo& record,
                                      const VELMAR_COMMON::SCNetworkIfInfo&, bool enable) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back({record.m_szIfName, enable});
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return !m_hold; });
        auto it = m_results.find({record.m_szIfName, enable});
        return it == m_results.end() ? true : it->second;
    }

    // The result of switching name on (enable) or off; true unless set.
    void Answer(const std::string& name, bool enable, bool result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results[{name, enable}] = result;
    }
    // While held, every switch waits after being recorded.
    void Hold(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
        m_cond.notify_all();
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Waits until at least count switches were recorded; false after 10 s.
    bool WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Call> m_calls;
    std::map<std::pair<std::string, bool>, bool> m_results;
    bool m_hold = false;
};

} // namespace qs_test
