// CBackendClientComponent: one local service as the agent controller uses it
// (the posture service: 25427, "BackendClient", type 1; the headless agent
// service: 25428, "AgentServiceClient", type 2). It owns the service's
// message handler, its backend client (the thread that connects, keeps and
// re-makes the link) and its request client. The two components of a process
// run apart: each has its own thread, connection and failure count.
#pragma once

#include <memory>
#include <string>

#include "SentrelPluginManager/client/backend/BackendAgentComponent.h"
#include "SentrelPluginManager/client/backend/BackendClient.h"
#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"
#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"

class CBackendClientComponent : public CBackendAgentComponent {
public:
    // Builds handler, client and request client; connects nothing. Throws the
    // plain text of the part that could not be made. serviceBuild: the
    // headless agent service's build of the agent core (controller type 2).
    CBackendClientComponent(int port, const std::string& name, BackendClientType type,
                            bool serviceBuild = false);
    ~CBackendClientComponent() override;

    // Starts the client's thread; 0 when it runs.
    int Init() override;
    // Stops the thread and closes the connection; 0.
    int Close() override;
    IClientInfoCollector* GetClientInfoCollector() override;
    bool IsActive() override;
    void SetAgentControl(IAgentControl* control) override;
    void SetConnectionListener(IConnectionListener* listener) override;

    // The port of a service type from the settings (PostureServicePort,
    // AgentServicePort).
    static int ServicePort(BackendClientType type);

protected:
    // For a derived component that builds its parts itself.
    CBackendClientComponent() = default;

    std::shared_ptr<CBackendClient> m_pClient;
    std::shared_ptr<CBackendClientInfoCollector> m_pCollector;
    std::shared_ptr<CBackendClientMessageHandler> m_pHandler;
    int m_iPort = 0;
};
