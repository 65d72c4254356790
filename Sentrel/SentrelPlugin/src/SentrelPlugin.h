// CSentrelPlugin: the agent-core entry object. Construction sets up libcurl
// and OpenSSL for the process; Initialize starts the agent controller with
// the host's listener; destruction shuts the controller down and frees it,
// then the component factory and the library set-ups.
//
// The controller is reached through IAgentControllerAccess, so a host's tests
// can run the entry object over a recording controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "SentrelPluginManager/ui/SentrelPluginIf.h"

// The controller singleton's operations the entry object uses.
class IAgentControllerAccess {
public:
    virtual ~IAgentControllerAccess() = default;
    // CAgentController::GetInstance(listener, type); false when none was made.
    virtual bool Obtain(IInterfaceStateListener* listener, tagAgentControllerType type) = 0;
    virtual bool Start() = 0;
    virtual bool StartReconnect(const std::wstring& ifName) = 0;
    virtual void SystemPowerStateChange(tagSystemPowerState state) = 0;
    virtual void ShutDown() = 0;
    virtual bool Stop() = 0;
    virtual void FreeInstance() = 0;
};

// The real controller singleton.
std::unique_ptr<IAgentControllerAccess> MakeAgentControllerAccess();

class CSentrelPlugin : public ISentrelPlugin {
public:
    static constexpr int32_t S_OK_STATUS = 0;
    static constexpr int32_t E_POINTER_STATUS = static_cast<int32_t>(0x80000002u);
    static constexpr int32_t E_FAIL_STATUS = static_cast<int32_t>(0x80000008u);

    // Holds one reference after construction.
    explicit CSentrelPlugin(std::unique_ptr<IAgentControllerAccess> controller = MakeAgentControllerAccess());
    ~CSentrelPlugin() override;
    CSentrelPlugin(const CSentrelPlugin&) = delete;
    CSentrelPlugin& operator=(const CSentrelPlugin&) = delete;

    int32_t Initialize(IInterfaceStateListener* listener, tagAgentControllerType type) override;
    void SetVPNUserName(const std::string& name) override;
    void SystemPowerStateChangeNotification(tagSystemPowerState state) override;
    bool StartReconnect(const std::wstring& ifName) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // With an OpenSSL that locks by itself (1.1 and later) both halves only
    // keep their place in construction and destruction.
    static void OpenSSLThreadSetup();
    static void OpenSSLThreadCleanup();

private:
    uint32_t m_lRefCount = 0;
    std::unique_ptr<IAgentControllerAccess> m_pController;
    bool m_bHasController = false;
};

// A new entry object holding one reference; null when it cannot be made.
CSentrelPlugin* CreateSentrelPlugin();
CSentrelPlugin* CreateSentrelPlugin(std::unique_ptr<IAgentControllerAccess> controller);
