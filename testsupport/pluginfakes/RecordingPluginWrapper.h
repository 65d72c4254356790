// Recording stand-ins for the plug-in controller's tests: a plug-in wrapper
// that keeps its calls (and the listener it was started with) in a shared
// journal, and a spawner that keeps every argument vector.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Sentrel/UIControllers/PluginWrapperIf.h"
#include "Sentrel/UIControllers/ProcessSpawner.h"

namespace qs_test {

struct PluginWrapperJournal {
    std::vector<std::string> calls;
    IInterfaceStateListener* listener = nullptr;
    int32_t initializeResult = 0;
    int alive = 0;
};

class RecordingPluginWrapper : public IMacSentrelPluginWrapper {
public:
    explicit RecordingPluginWrapper(std::shared_ptr<PluginWrapperJournal> journal)
        : m_journal(std::move(journal))
    {
        ++m_journal->alive;
    }
    ~RecordingPluginWrapper() override
    {
        m_journal->calls.push_back("delete");
        --m_journal->alive;
    }
    int32_t InitializePlugin(IInterfaceStateListener* listener) override
    {
        m_journal->listener = listener;
        m_journal->calls.push_back("InitializePlugin");
        return m_journal->initializeResult;
    }
    void SetVPNUserName(std::string name) override { m_journal->calls.push_back("SetVPNUserName " + name); }
    void SystemPowerStateChangeNotification(tagSystemPowerState state) override
    {
        m_journal->calls.push_back("SystemPowerStateChangeNotification " + std::to_string(state));
    }
    void StartReconnect() override { m_journal->calls.push_back("StartReconnect"); }

    static MacSentrelPluginWrapperFactory Factory(std::shared_ptr<PluginWrapperJournal> journal)
    {
        return [journal] { return std::make_unique<RecordingPluginWrapper>(journal); };
    }

private:
    std::shared_ptr<PluginWrapperJournal> m_journal;
};

class RecordingSpawner : public IProcessSpawner {
public:
    int SpawnDetached(const std::vector<std::string>& argv) override
    {
        spawned.push_back(argv);
        return result;
    }
    std::vector<std::vector<std::string>> spawned;
    int result = 0;
};

} // namespace qs_test
