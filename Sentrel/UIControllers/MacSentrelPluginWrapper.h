// CMacSentrelPluginWrapper: the plug-in user interface's handle on the agent
// core. It creates the entry object, starts the core with the plug-in's
// listener as controller type 1 and forwards the user's direct requests;
// deleting it releases the entry object, which stops the core.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Sentrel/UIControllers/PluginWrapperIf.h"
#include "SentrelPluginManager/ui/SentrelPluginIf.h"

class CMacSentrelPluginWrapper : public IMacSentrelPluginWrapper {
public:
    // Makes an entry object holding one reference, or null.
    using EntryObjectCreator = std::function<ISentrelPlugin*()>;

    // creator: empty makes the real entry object (CreateSentrelPlugin).
    explicit CMacSentrelPluginWrapper(EntryObjectCreator creator = EntryObjectCreator());
    ~CMacSentrelPluginWrapper() override;
    CMacSentrelPluginWrapper(const CMacSentrelPluginWrapper&) = delete;
    CMacSentrelPluginWrapper& operator=(const CMacSentrelPluginWrapper&) = delete;

    int32_t InitializePlugin(IInterfaceStateListener* listener) override;
    void SetVPNUserName(std::string name) override;
    void SystemPowerStateChangeNotification(tagSystemPowerState state) override;
    void StartReconnect() override;

    bool LoadPluginDll();
    void UnloadPluginDll();
    bool IsLoaded() const { return m_pPlugin != nullptr; }

    // The plug-in build's agent core: installs the plug-in's component
    // creators (the user-interface component is CUIManager) and the
    // controller's interface-manager factory, then makes real wrappers.
    static MacSentrelPluginWrapperFactory PluginFactory();

private:
    EntryObjectCreator m_creator;
    ISentrelPlugin* m_pPlugin = nullptr;
};
