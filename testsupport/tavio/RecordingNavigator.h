// A navigator that records what the application manager asks of it, and a
// factory whose screens are named records.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Tavio/common/appmanager/UINavigator.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace qs_tavio {

// A screen that only knows its class name.
class RecordingScreen : public Tavio::UIController {
public:
    RecordingScreen(std::string name, bool continuous) : m_name(std::move(name)), m_continuous(continuous) {}
    std::string className() const override { return m_name; }
    bool viewNeedContiniousRefresh() override { return m_continuous; }

private:
    std::string m_name;
    bool m_continuous;
};

// Makes a RecordingScreen for every class name except those in missing.
class RecordingUIFactory : public Tavio::UIFactory {
public:
    std::set<std::string> missing;
    std::set<std::string> continuous;

    Tavio::UIControllerPtr viewcontrollerOfType(const std::string& className) override
    {
        if (missing.count(className))
            return nullptr;
        return std::make_shared<RecordingScreen>(className, continuous.count(className) > 0);
    }
};

// Each call as one line: "push <class|-> <transition> [profile=<name>]",
// "present ...", "pop", "dismiss <transition>", "updateUI",
// "message <type> <title>", "dialog <title>", "showMainWindow",
// "hideMainWindow", "log <connection-log text>", "input <bits>", ...
class RecordingNavigator : public Tavio::UINavigator {
public:
    // The recorded lines.
    class Log {
    public:
        void Add(std::string line)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.push_back(std::move(line));
        }
        std::vector<std::string> Calls() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_lines;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.clear();
        }

    private:
        mutable std::mutex m_lock;
        std::vector<std::string> m_lines;
    };

    Log log;
    bool foreground = true;
    bool throwOnUpdate = false;
    std::shared_ptr<Tavio::TavioObject> top;

    void pushViewController(Tavio::UIControllerPtr controller, Tavio::UIInputPtr input,
                            const std::string& transition) override
    {
        log.Add("push " + Screen(controller, input, transition));
        if (controller)
            top = controller;
    }
    void popViewController(Tavio::UIInputPtr, const std::string&) override { log.Add("pop"); }
    void presentViewController(Tavio::UIControllerPtr controller, Tavio::UIInputPtr input,
                               const std::string& transition, Tavio::DismissCallback callback) override
    {
        log.Add("present " + Screen(controller, input, transition));
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastCallback = std::move(callback);
        m_lastInput = std::move(input);
    }
    void dismissViewControllerWithAnimation(const std::string& transition) override
    {
        log.Add("dismiss " + transition);
    }
    std::shared_ptr<Tavio::TavioObject> topViewController() override { return top; }
    void updateUI() override
    {
        log.Add("updateUI");
        if (throwOnUpdate)
            throw std::runtime_error("refresh broke");
    }
    void hideMessage() override { log.Add("hideMessage"); }
    void showMessageWithType(uint64_t type, const std::string& title, CFDictionaryRef message) override
    {
        log.Add("message " + std::to_string(type) + " " + title + " | " +
                Tavio::TextValue(message, "NSLocalizedDescription").value_or(""));
    }
    void showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                             Tavio::DialogCallback) override
    {
        log.Add("dialog " + title + " | " + Tavio::TextValue(message, "NSLocalizedDescription").value_or(""));
    }
    void closeDialog() override { log.Add("closeDialog"); }
    void showMainWindow() override { log.Add("showMainWindow"); }
    void hideMainWindow() override { log.Add("hideMainWindow"); }
    bool isApplicationForeground() override { return foreground; }
    void addConnectionLog(CFDictionaryRef entry) override
    {
        log.Add("log " + Tavio::TextValue(entry, "TavioMessageLocalizedConnectionLogString").value_or(""));
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.push_back(Tavio::CFRef<CFDictionaryRef>::Retain(entry));
    }
    void handleInputAction(uint64_t actions) override { log.Add("input " + std::to_string(actions)); }

    // The calls that begin with prefix.
    std::vector<std::string> Calls(const std::string& prefix = "") const
    {
        std::vector<std::string> out;
        for (const std::string& call : log.Calls()) {
            if (call.compare(0, prefix.size(), prefix) == 0)
                out.push_back(call);
        }
        return out;
    }
    // The status codes of the connection-log entries, in order (0 for an
    // entry without one).
    std::vector<long long> EntryCodes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<long long> codes;
        for (const auto& entry : m_entries) {
            long long code = 0;
            const void* value = CFDictionaryGetValue(entry.get(), kTavioStatusCodeKey);
            if (value)
                CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &code);
            codes.push_back(code);
        }
        return codes;
    }
    Tavio::DismissCallback LastCallback() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastCallback;
    }
    Tavio::UIInputPtr LastInput() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastInput;
    }

private:
    static std::string Screen(const Tavio::UIControllerPtr& controller, const Tavio::UIInputPtr& input,
                              const std::string& transition)
    {
        std::string text =
            (controller ? controller->className() : "-") + " " + (transition.empty() ? "-" : transition);
        if (input && input->profile)
            text += " profile=" + input->profile->name().value_or("");
        return text;
    }

    mutable std::mutex m_lock;
    std::vector<Tavio::CFRef<CFDictionaryRef>> m_entries;
    Tavio::DismissCallback m_lastCallback;
    Tavio::UIInputPtr m_lastInput;
};

} // namespace qs_tavio
