// A recording agent controller for the entry object's tests: every call is
// kept in a journal that outlives the entry object; Obtain and Start answer
// scripted results.
#pragma once

#include <memory>
#include <string>

#include "Sentrel/SentrelPlugin/src/SentrelPlugin.h"
#include "testsupport/agentfakes/CallRecorder.h"

namespace qs_test {

struct ControllerJournal {
    CallRecorder calls;
    Scripted<bool> obtains{true};
    Scripted<bool> starts{true};
    Scripted<bool> reconnects{true};
    Scripted<IInterfaceStateListener*> listener{nullptr};
};

class RecordingControllerAccess : public IAgentControllerAccess {
public:
    explicit RecordingControllerAccess(std::shared_ptr<ControllerJournal> journal)
        : m_journal(std::move(journal))
    {
    }
    bool Obtain(IInterfaceStateListener* listener, tagAgentControllerType type) override
    {
        m_journal->listener.Set(listener);
        m_journal->calls.Record("Obtain", {Arg(static_cast<int>(type))});
        return m_journal->obtains.Get();
    }
    bool Start() override
    {
        m_journal->calls.Record("Start");
        return m_journal->starts.Get();
    }
    bool StartReconnect(const std::wstring& ifName) override
    {
        m_journal->calls.Record("StartReconnect", {Arg(ifName)});
        return m_journal->reconnects.Get();
    }
    void SystemPowerStateChange(tagSystemPowerState state) override
    {
        m_journal->calls.Record("SystemPowerStateChange", {Arg(static_cast<int>(state))});
    }
    void ShutDown() override { m_journal->calls.Record("ShutDown"); }
    bool Stop() override
    {
        m_journal->calls.Record("Stop");
        return true;
    }
    void FreeInstance() override { m_journal->calls.Record("FreeInstance"); }

private:
    std::shared_ptr<ControllerJournal> m_journal;
};

} // namespace qs_test
