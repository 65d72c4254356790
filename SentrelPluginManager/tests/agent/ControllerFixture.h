// A controller made without its thread or singleton over recording fakes:
// the tests hand it actions themselves (HandleAction, Pump) and read what it
// queued (Drain). The clock is manual, HOME and the root are scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentController.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "common/Logging/Log.h"
#include "testsupport/ManualClock.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

namespace qs_test {

// Opens the monitor's and the thread's protected parts to the tests.
class TestController : public CAgentController {
public:
    explicit TestController(CInterfaceManagerFactorySPtr factory) : CAgentController(std::move(factory)) {}
    // The thread calls into the controller until it is joined.
    ~TestController() override
    {
        if (HasThread())
            Stop();
    }
    void SetRunMode(int mode) { SetAgentRunMode(mode); }
    // The running flag without a thread, for the loops that poll it.
    void SetRunning(bool running) { SetRunFlag(running); }
    using CAgentController::DoMonitorAgentRunMode;
    using CAgentController::DoMonitorHealth;
    using CAgentController::DoMonitorLoggedInUser;
    using CAgentController::DoStartHealthChecks;
    using CAgentController::DoStopHealthChecks;
};

inline CClientNetworkInterface Iface(const std::wstring& name, bool ipv6 = false)
{
    return CClientNetworkInterface(name, INTERFACE_WIRED, name, "001122334455",
                                   ipv6 ? "fd00::2" : "192.0.2.2", ipv6);
}

class ControllerTest : public AgentCoreTest {
protected:
    void SetUp() override
    {
        AgentCoreTest::SetUp();
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        m_hadHome = home != nullptr;
        setenv("HOME", (m_root.Path() + "/home").c_str(), 1);
        CAgentComponentFactory::Creators c = CAgentComponentFactory::Creators::PluginDefaults();
        c.backendClient = [this](int, const std::string&, BackendClientType) {
            ++backendsMade;
            return backend;
        };
        c.agentServiceClient = [this](int, const std::string&, BackendClientType) {
            ++agentServicesMade;
            return agentService;
        };
        c.authServerQuery = [this]() {
            auto component = std::make_unique<FakeAuthServerQueryComponent>();
            discovery = component.get();
            return component;
        };
        c.uiComponent = [this](IInterfaceStateListener*) {
            auto component = std::make_unique<FakeUIAgentComponent>();
            ui = component.get();
            return component;
        };
        CAgentComponentFactory::InstallCreators(c);
        CAgentController::SetInterfaceStateListener(&listener);
        factory = CAgentComponentFactory::GetInstance();
        factory->GetUIComponent(&listener);
        backend->active.Set(true);
        MakeController(AGENT_CONTROLLER_PLUGIN);
        factory->GetBackendAgentComponent(controller.get());
    }
    void TearDown() override
    {
        controller.reset();
        CAgentController::SetInterfaceStateListener(nullptr);
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        VELMAR_COMMON::SystemUtils::SetAgentServiceMode(false);
        if (m_hadHome)
            setenv("HOME", m_oldHome.c_str(), 1);
        else
            unsetenv("HOME");
        AgentCoreTest::TearDown();
    }
    void MakeController(tagAgentControllerType type, int runMode = VELMAR_COMMON::RUN_TYPE_MODE_AGENT)
    {
        controller.reset();
        managers = std::make_shared<FakeInterfaceManagerFactory>();
        controller = std::make_unique<TestController>(managers);
        controller->SetAgentControllerType(type);
        controller->SetRunMode(runMode);
    }

    static CActionSPtr Act(tagActionType type, const std::wstring& ifName = L"en0")
    {
        auto action = std::make_shared<CAction>(type, ifName);
        if (type == IF_UP)
            action->SetClientNetworkInterface(Iface(ifName));
        if (type == BOUNCE)
            action->SetBounceRequest(std::make_shared<JSON_WRAPPER::CBounceRequest>());
        if (type == NOTIFICATION)
            action->SetNotificationRequest(std::make_shared<JSON_WRAPPER::CNotificationRequest>("hi", ""));
        if (type == RESTARTSESSION)
            action->SetRestartSessionRequest(std::make_shared<JSON_WRAPPER::CRestartSessionRequest>());
        return action;
    }
    void Handle(const CActionSPtr& action) { controller->HandleAction(action, 0); }
    void Handle(tagActionType type, const std::wstring& ifName = L"en0") { Handle(Act(type, ifName)); }
    // Every queued action, taken out of the queue.
    std::vector<CActionSPtr> Drain()
    {
        std::vector<CActionSPtr> out;
        while (CActionSPtr action = controller->DequeueAction())
            out.push_back(action);
        return out;
    }
    // Queued actions as "TYPE (n):name".
    std::vector<std::string> DrainTexts()
    {
        std::vector<std::string> out;
        for (const CActionSPtr& a : Drain())
            out.push_back(a->GetActionTypeAsString() + ":" + Arg(a->GetIfName()));
        return out;
    }
    // The latest manager made for the name.
    std::shared_ptr<FakeInterfaceManager> Manager(const std::wstring& name)
    {
        std::shared_ptr<FakeInterfaceManager> found;
        for (const auto& m : managers->Made())
            if (m->interfaceName.Get() == name)
                found = m;
        return found;
    }
    // A manager for the name with its session state (past the gate).
    std::shared_ptr<FakeInterfaceManager> Up(const std::wstring& name, bool active = false, int delay = -1,
                                             int64_t authTime = 0)
    {
        controller->HandleIfUp(Iface(name));
        auto m = Manager(name);
        if (m) {
            m->sessionActive.Set(active);
            m->logoutBounceDelay.Set(delay);
            m->lastAuthSessionTime.Set(authTime);
        }
        return m;
    }
    // Diagnostic messages as "level:text".
    std::vector<std::string> Diagnostics()
    {
        std::vector<std::string> out;
        for (const auto& c : listener.calls.CallsOf("DiagnosticLogMessage"))
            out.push_back(c.args[0] + ":" + c.args[1]);
        return out;
    }
    FakeClientInfoCollector& Collector() { return backend->ownCollector; }

    ManualClock clock;
    FakeInterfaceStateListener listener;
    std::shared_ptr<FakeBackendAgentComponent> backend = std::make_shared<FakeBackendAgentComponent>();
    std::shared_ptr<FakeBackendAgentComponent> agentService = std::make_shared<FakeBackendAgentComponent>();
    int backendsMade = 0;
    int agentServicesMade = 0;
    FakeUIAgentComponent* ui = nullptr;
    FakeAuthServerQueryComponent* discovery = nullptr;
    CAgentComponentFactory* factory = nullptr;
    std::shared_ptr<FakeInterfaceManagerFactory> managers;
    std::unique_ptr<TestController> controller;

private:
    std::string m_oldHome;
    bool m_hadHome = false;
};

} // namespace qs_test
