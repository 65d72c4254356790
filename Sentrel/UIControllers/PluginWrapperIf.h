// What the plug-in user-interface controller asks of the UI-side plug-in
// wrapper, the handle on the agent core, and where wrappers come from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"

class IMacSentrelPluginWrapper {
public:
    // Deleting the wrapper stops the agent core.
    virtual ~IMacSentrelPluginWrapper() = default;
    // Loads and starts the agent core with listener (not owned; it outlives
    // the wrapper); 0 on success, a negative status otherwise.
    virtual int32_t InitializePlugin(IInterfaceStateListener* listener) = 0;
    virtual void SetVPNUserName(std::string name) = 0;
    virtual void SystemPowerStateChangeNotification(tagSystemPowerState state) = 0;
    virtual void StartReconnect() = 0;
};

using MacSentrelPluginWrapperFactory = std::function<std::unique_ptr<IMacSentrelPluginWrapper>()>;
