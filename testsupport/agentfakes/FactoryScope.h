// The component factory of one test: the real resource holder and the
// other defaults, with a recording posture-service client in place of the
// real one. The next factory made gets the plug-in defaults again.
#pragma once

#include <memory>
#include <string>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "testsupport/agentfakes/FakeBackendClients.h"

namespace qs_test {

class FactoryScope {
public:
    // With startBackend false the posture-service client is made only by
    // StartBackend, so the factory has no collector until then.
    explicit FactoryScope(bool startBackend = true)
    {
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::Creators c = CAgentComponentFactory::Creators::PluginDefaults();
        c.backendClient = [this](int, const std::string&, BackendClientType) { return backend; };
        c.agentServiceClient = nullptr;
        CAgentComponentFactory::InstallCreators(c);
        factory = CAgentComponentFactory::GetInstance();
        if (startBackend)
            StartBackend();
    }
    ~FactoryScope()
    {
        CAgentComponentFactory::FreeInstance();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
    }
    FactoryScope(const FactoryScope&) = delete;
    FactoryScope& operator=(const FactoryScope&) = delete;

    void StartBackend() { factory->GetBackendAgentComponent(&listener); }
    // Made (and loaded from agent.conf) on first use.
    CAgentResourceHolder* Holder() { return factory->GetAgentResouceHolder(); }
    FakeClientInfoCollector& Collector() { return backend->ownCollector; }

    std::shared_ptr<FakeBackendAgentComponent> backend = std::make_shared<FakeBackendAgentComponent>();
    FakeConnectionListener listener;
    CAgentComponentFactory* factory = nullptr;
};

} // namespace qs_test
