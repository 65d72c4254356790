// Interface-change and power sources that tests fire by hand. Constructing
// one installs its factory; destroying it restores the machine's sources.
// Tests keep the fake alive longer than every processor it was handed to.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/NetworkEvents/NetworkEventSources.h"

namespace qs_test {

class FakeNetworkEventSources {
public:
    // opens: whether the interface-change source starts (false: the
    // processor polls); registers: whether power registration succeeds.
    explicit FakeNetworkEventSources(bool opens = true, bool registers = true)
        : m_state(std::make_shared<State>())
    {
        m_state->opens = opens;
        m_state->registers = registers;
        std::shared_ptr<State> state = m_state;
        qs_platform::SetInterfaceChangeSourceFactory(
            [state] { return std::make_unique<ChangeSource>(state); });
        qs_platform::SetPowerEventSourceFactory([state] { return std::make_unique<PowerSource>(state); });
    }
    ~FakeNetworkEventSources()
    {
        qs_platform::SetInterfaceChangeSourceFactory(nullptr);
        qs_platform::SetPowerEventSourceFactory(nullptr);
    }
    FakeNetworkEventSources(const FakeNetworkEventSources&) = delete;
    FakeNetworkEventSources& operator=(const FakeNetworkEventSources&) = delete;

    // Runs the callbacks on the calling thread, as a source's thread would.
    void FireChange(const std::vector<std::string>& keys)
    {
        qs_platform::IInterfaceChangeSource::Callback callback;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            callback = m_state->change;
        }
        if (callback)
            callback(keys);
    }
    void FirePower(qs_platform::PowerEvent event)
    {
        qs_platform::IPowerEventSource::Callback callback;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            callback = m_state->power;
        }
        if (callback)
            callback(event);
    }
    int SleepsAllowed() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->allowed;
    }

private:
    struct State {
        std::mutex mutex;
        bool opens = true;
        bool registers = true;
        int allowed = 0;
        qs_platform::IInterfaceChangeSource::Callback change;
        qs_platform::IPowerEventSource::Callback power;
    };
    class ChangeSource : public qs_platform::IInterfaceChangeSource {
    public:
        explicit ChangeSource(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool Start(Callback callback) override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->opens)
                return false;
            m_state->change = std::move(callback);
            return true;
        }
        void Stop() override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->change = nullptr;
        }

    private:
        std::shared_ptr<State> m_state;
    };
    class PowerSource : public qs_platform::IPowerEventSource {
    public:
        explicit PowerSource(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool Register(Callback callback, std::string* why) override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->registers) {
                if (why)
                    *why = "no power service";
                return false;
            }
            m_state->power = std::move(callback);
            return true;
        }
        void AllowSleep() override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->allowed;
        }
        void Unregister() override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->power = nullptr;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};

} // namespace qs_test
