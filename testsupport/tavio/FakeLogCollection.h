// A log collection that records each request and answers it when the test
// says.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Tavio/common/appmanager/LogCollection.h"

namespace qs_tavio {

// Holds each request until Answer; counts the requests.
class FakeLogCollection : public Tavio::LogCollection {
public:
    void collectLogs(Completion done) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_requests;
        m_pending.push_back(std::move(done));
    }
    int Requests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    // Answers the oldest request; false when none waits.
    bool Answer(const std::string& path, Tavio::TavioErrorPtr error = nullptr)
    {
        Completion done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_pending.empty())
                return false;
            done = std::move(m_pending.front());
            m_pending.erase(m_pending.begin());
        }
        done(path, std::move(error));
        return true;
    }

private:
    mutable std::mutex m_lock;
    int m_requests = 0;
    std::vector<Completion> m_pending;
};

} // namespace qs_tavio
