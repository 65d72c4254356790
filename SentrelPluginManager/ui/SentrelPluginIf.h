// ISentrelPlugin: the one object through which a host starts, drives and
// stops the agent core. Reference counted; the last Release destroys it.
#pragma once

#include <cstdint>
#include <string>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"

class ISentrelPlugin {
public:
    // 0 success; 0x80000002 a needed object is missing; 0x80000008 failure.
    virtual int32_t Initialize(IInterfaceStateListener* listener, tagAgentControllerType type) = 0;
    virtual void SetVPNUserName(const std::string& name) = 0;
    virtual void SystemPowerStateChangeNotification(tagSystemPowerState state) = 0;
    virtual bool StartReconnect(const std::wstring& ifName) = 0;
    // The count after the change.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~ISentrelPlugin() = default;
};
