// CSentrelPluginWrapper: the service's handle on the agent core. Loading
// creates the entry object and starts the core with the service's listener
// as controller type 2; unloading destroys the entry object, which shuts the
// core down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Sentrel/SentrelPlugin/src/SentrelPlugin.h"

class CSentrelPluginWrapper {
public:
    // Makes an entry object, or null.
    using EntryObjectCreator = std::function<CSentrelPlugin*()>;

    // listener: not owned. creator: empty makes the real entry object.
    explicit CSentrelPluginWrapper(IInterfaceStateListener* listener,
                                   EntryObjectCreator creator = EntryObjectCreator());
    ~CSentrelPluginWrapper();
    CSentrelPluginWrapper(const CSentrelPluginWrapper&) = delete;
    CSentrelPluginWrapper& operator=(const CSentrelPluginWrapper&) = delete;

    int32_t LoadSentrelPlugin();
    void UnloadSentrelPlugin();
    bool StartReconnect(const std::wstring& ifName);
    void SetVPNUserName(std::string name);
    bool IsLoaded() const { return m_pPlugin != nullptr; }

private:
    CSentrelPlugin* m_pPlugin = nullptr;
    IInterfaceStateListener* m_pListener;
    EntryObjectCreator m_creator;
};
