// CAgentComponentFactory: the one process-wide owner of the agent core's
// long-lived components: the resource holder, the discovery component, the
// clients of the posture service and of the headless agent service, and the
// user-interface component. Each is made on first use by a creator that the
// deliverable installs (InstallCreators) and kept until FreeInstance.
//
// A creation failure (a text or a standard exception from the creator or the
// component's Init) is logged with the accessor's prefix and answered with
// null; the next call tries again. Creation is serialised by one lock, so
// concurrent first use makes one component.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/authserverquery/AuthServerQueryIf.h"
#include "SentrelPluginManager/client/backend/BackendAgentComponent.h"
#include "SentrelPluginManager/client/backend/ConnectionListener.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "SentrelPluginManager/ui/UIAgentComponent.h"

class CAgentComponentFactory {
public:
    typedef std::shared_ptr<CBackendAgentComponent> BackendComponentSPtr;

    // How each component is made. An empty creator makes nothing (the
    // accessor logs and answers null); a creator may throw a text.
    struct Creators {
        std::function<std::unique_ptr<CAgentResourceHolder>()> resourceHolder;
        std::function<std::unique_ptr<IAuthServerQueryComponent>()> authServerQuery;
        // Port, client name and client type of the local service.
        std::function<BackendComponentSPtr(int, const std::string&, BackendClientType)> backendClient;
        // Empty in the headless agent service's build: it has no agent-service client.
        std::function<BackendComponentSPtr(int, const std::string&, BackendClientType)> agentServiceClient;
        std::function<std::unique_ptr<IUIAgentComponent>(IInterfaceStateListener*)> uiComponent;

        // The real resource holder, discovery component and local-service
        // clients; no user-interface component until the deliverable adds its
        // own.
        static Creators PluginDefaults();
        // As PluginDefaults, without the agent-service client.
        static Creators ServiceDefaults();
    };

    // The clients' ports come from the settings PostureServicePort (25427)
    // and AgentServicePort (25428).
    static const char* const BACKEND_CLIENT_NAME;       // "BackendClient"
    static const char* const AGENT_SERVICE_CLIENT_NAME; // "AgentServiceClient"

    // Used by the next factory created; the current one keeps its creators.
    static void InstallCreators(Creators creators);

    // The singleton, made on first call; null when that failed.
    static CAgentComponentFactory* GetInstance();
    // Destroys the singleton; a later GetInstance makes a new one.
    static void FreeInstance();

    CAgentResourceHolder* GetAgentResouceHolder();
    IAuthServerQueryComponent* GetAuthServerQueryComponent();
    // Made, wired to the listener and started on first call; a later call
    // returns it whatever listener it is given.
    CBackendAgentComponent* GetBackendAgentComponent(IConnectionListener* listener);
    // The existing posture-service client; throws the text "Backend Client
    // Component not initialised" when there is none.
    CBackendAgentComponent* GetBackendAgentComponent();
    CBackendAgentComponent* GetAgentServiceComponent(IConnectionListener* listener);
    // The existing agent-service client, or null (logged).
    CBackendAgentComponent* GetAgentServiceComponent();
    // Made on the first call with a listener; null (nothing made) before.
    IUIAgentComponent* GetUIComponent(IInterfaceStateListener* listener);
    // The posture-service client's collector, or null without that client.
    IClientInfoCollector* GetClientInfoCollector();

    // The components that exist, without making or logging anything (for
    // closing them at a stop).
    IAuthServerQueryComponent* FindAuthServerQueryComponent() const;
    CBackendAgentComponent* FindBackendAgentComponent() const;
    CBackendAgentComponent* FindAgentServiceComponent() const;

private:
    explicit CAgentComponentFactory(Creators creators);
    ~CAgentComponentFactory();
    CAgentComponentFactory(const CAgentComponentFactory&) = delete;
    CAgentComponentFactory& operator=(const CAgentComponentFactory&) = delete;

    CBackendAgentComponent*
    MakeClient(BackendComponentSPtr& field,
               const std::function<BackendComponentSPtr(int, const std::string&, BackendClientType)>& creator,
               const char* name, BackendClientType type, IConnectionListener* listener,
               const wchar_t* prefix);

    Creators m_creators;
    // Guards the fields; recursive, so a component's Init may use the factory.
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<IAuthServerQueryComponent> m_pAuthServerQuery;
    BackendComponentSPtr m_pBackendClient;
    BackendComponentSPtr m_pAgentServiceClient;
    std::unique_ptr<CAgentResourceHolder> m_pResourceHolder;
    std::unique_ptr<IUIAgentComponent> m_pUIComponent;

    static CAgentComponentFactory* m_pInstance;
};
