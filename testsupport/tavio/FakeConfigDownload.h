// A scripted gateway download for the VPN service's refresh: each download
// takes the next answer (a document, or an error code), records the
// controller and authentication profile it was made for, and can be held at
// a gate until the test opens it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Tavio/common/services/ConfigDownloadFace.h"

namespace qs_tavio {

class FakeConfigDownload {
public:
    struct Answer {
        std::optional<std::string> document;
        long errorCode = 0; // used when there is no document
    };

    void Add(Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers.push_back(std::move(answer));
    }
    // Downloads wait at the gate until Open.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // Waits until count downloads have reached the gate or passed it.
    void WaitForDownloads(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_calls.size() >= count; });
    }
    // Waits until count downloads have returned.
    void WaitForFinished(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_finished >= count; });
    }
    // "controller description / authentication profile name" per download.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

    Tavio::ConfigDownloadFactory Factory()
    {
        return [this](Tavio::ControllerPtr controller, Tavio::AuthProfilePtr auth) {
            return std::unique_ptr<Tavio::ConfigDownloadFace>(
                new Download(this, (controller ? controller->controller_description() : "") + " / " +
                                       (auth ? auth->name() : "")));
        };
    }

private:
    class Download : public Tavio::ConfigDownloadFace {
    public:
        Download(FakeConfigDownload* owner, std::string call) : m_owner(owner), m_call(std::move(call)) {}
        std::optional<std::string> downloadConfigFromInternalIP(Tavio::TavioErrorPtr& errorOut) override
        {
            return m_owner->Run(m_call, errorOut);
        }

    private:
        FakeConfigDownload* m_owner;
        std::string m_call;
    };

    std::optional<std::string> Run(const std::string& call, Tavio::TavioErrorPtr& errorOut)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_calls.push_back(call);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
        Answer answer;
        if (!m_answers.empty()) {
            answer = std::move(m_answers.front());
            m_answers.pop_front();
        } else {
            answer.errorCode = -1001;
        }
        ++m_finished;
        m_changed.notify_all();
        if (answer.document)
            return answer.document;
        errorOut =
            Tavio::MakeTavioErrorWithDescription("NSURLErrorDomain", answer.errorCode, "scripted failure");
        return std::nullopt;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Answer> m_answers;
    std::vector<std::string> m_calls;
    size_t m_finished = 0;
    bool m_held = false;
};

} // namespace qs_tavio
