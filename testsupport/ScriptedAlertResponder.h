// A scripted alert responder: while it lives it answers every modal alert of
// the AppKit model with the next scripted button title, in order, and keeps
// each alert it was shown. An alert without a scripted answer waits for one
// from another thread (Answer); after the wait limit, or for a title the
// alert has no button of, the test fails and the first button answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AppKit/NSAlert.h"

namespace qs_test {

class ScriptedAlertResponder {
public:
    struct Shown {
        std::string message;
        std::string informative;
        std::vector<std::string> buttons;
        std::string answer; // the button title it was answered with
    };

    explicit ScriptedAlertResponder(std::chrono::milliseconds waitLimit = std::chrono::seconds(10))
        : m_waitLimit(waitLimit)
    {
        QSSetAlertResponder([this](const NSAlert& alert) { return Respond(alert); });
    }
    ~ScriptedAlertResponder() { QSSetAlertResponder(nullptr); }
    ScriptedAlertResponder(const ScriptedAlertResponder&) = delete;
    ScriptedAlertResponder& operator=(const ScriptedAlertResponder&) = delete;

    // Queues the answer to a coming alert (or to the one waiting now).
    void Answer(const std::string& buttonTitle)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answers.push_back(buttonTitle);
        }
        m_changed.notify_all();
    }
    std::vector<Shown> Alerts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }
    // Waits until count alerts have been shown; false after the wait limit.
    bool WaitForAlerts(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, m_waitLimit, [&] { return m_shown.size() + m_waiting >= count; });
    }

private:
    NSModalResponse Respond(const NSAlert& alert)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        const bool answered = m_changed.wait_for(lock, m_waitLimit, [&] { return !m_answers.empty(); });
        --m_waiting;
        Shown shown{alert.messageText(), alert.informativeText(), alert.buttons(), std::string()};
        NSModalResponse response = NSAlertFirstButtonReturn;
        if (!answered) {
            ADD_FAILURE() << "no answer for the alert \"" << alert.messageText() << "\"";
        } else {
            shown.answer = m_answers.front();
            m_answers.pop_front();
            size_t i = 0;
            while (i < alert.buttons().size() && alert.buttons()[i] != shown.answer) {
                ++i;
            }
            if (i == alert.buttons().size()) {
                ADD_FAILURE() << "the alert \"" << alert.messageText() << "\" has no button \""
                              << shown.answer << "\"";
            } else {
                response = NSAlertFirstButtonReturn + static_cast<NSModalResponse>(i);
            }
        }
        m_shown.push_back(shown);
        m_changed.notify_all();
        return response;
    }

    const std::chrono::milliseconds m_waitLimit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_answers;
    std::vector<Shown> m_shown;
    size_t m_waiting = 0;
};

} // namespace qs_test
