#include "SentrelPluginManager/agent/AgentComponentFactory.h"

#include <exception>
#include <utility>

#include "SentrelPluginManager/authserverquery/AuthServerQueryComponent.h"
#include "SentrelPluginManager/client/backend/BackendClientComponent.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentComponentFactory");

std::mutex g_instanceMutex;

CAgentComponentFactory::Creators& InstalledCreators()
{
    static CAgentComponentFactory::Creators creators = CAgentComponentFactory::Creators::PluginDefaults();
    return creators;
}

// Runs make(); a text or a standard exception it raises is logged with the
// prefix and answered with false. Other exceptions pass.
template <typename F> bool Guarded(const wchar_t* prefix, F make)
{
    std::wstring text;
    try {
        make();
        return true;
    } catch (const std::string& message) {
        text = Widen(message);
    } catch (const char* message) {
        text = Widen(message ? message : "");
    } catch (const std::exception& e) {
        text = Widen(e.what());
    }
    QS_LOG_ERROR(s_log, prefix << text);
    return false;
}

CAgentComponentFactory::BackendComponentSPtr RealClient(int port, const std::string& name,
                                                        BackendClientType type, bool serviceBuild)
{
    return std::make_shared<CBackendClientComponent>(port, name, type, serviceBuild);
}

} // namespace

const char* const CAgentComponentFactory::BACKEND_CLIENT_NAME = "BackendClient";
const char* const CAgentComponentFactory::AGENT_SERVICE_CLIENT_NAME = "AgentServiceClient";
CAgentComponentFactory* CAgentComponentFactory::m_pInstance = nullptr;

CAgentComponentFactory::Creators CAgentComponentFactory::Creators::PluginDefaults()
{
    Creators c;
    c.resourceHolder = [] { return std::make_unique<CAgentResourceHolder>(); };
    c.authServerQuery = [] { return std::make_unique<CAuthServerQueryComponent>(); };
    c.backendClient = [](int port, const std::string& name, BackendClientType type) {
        return RealClient(port, name, type, false);
    };
    c.agentServiceClient = c.backendClient;
    return c;
}

CAgentComponentFactory::Creators CAgentComponentFactory::Creators::ServiceDefaults()
{
    Creators c;
    c.resourceHolder = [] { return std::make_unique<CAgentResourceHolder>(); };
    c.authServerQuery = [] { return std::make_unique<CAuthServerQueryComponent>(); };
    c.backendClient = [](int port, const std::string& name, BackendClientType type) {
        return RealClient(port, name, type, true);
    };
    return c;
}

void CAgentComponentFactory::InstallCreators(Creators creators)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    InstalledCreators() = std::move(creators);
}

CAgentComponentFactory::CAgentComponentFactory(Creators creators) : m_creators(std::move(creators)) {}

CAgentComponentFactory::~CAgentComponentFactory()
{
    QS_LOG_DEBUG(s_log, L"~CAgentComponentFactory: Deleting object.");
    m_pBackendClient.reset();
    m_pAgentServiceClient.reset();
    m_pAuthServerQuery.reset();
    m_pResourceHolder.reset();
    m_pUIComponent.reset();
}

CAgentComponentFactory* CAgentComponentFactory::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (m_pInstance)
        return m_pInstance;
    Guarded(L"CAgentComponentFactory: Cannot create Agent Component Factory - ",
            [] { m_pInstance = new CAgentComponentFactory(InstalledCreators()); });
    return m_pInstance;
}

void CAgentComponentFactory::FreeInstance()
{
    CAgentComponentFactory* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        std::swap(instance, m_pInstance);
    }
    // Destroyed outside the lock: a component's thread that ends now may
    // still ask for the instance (and gets null).
    delete instance;
}

CAgentResourceHolder* CAgentComponentFactory::GetAgentResouceHolder()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pResourceHolder)
        return m_pResourceHolder.get();
    const wchar_t* prefix = L"GetAgentResouceHolder: Cannot create Agent Resource Holder - ";
    const bool made = Guarded(prefix, [&] {
        if (!m_creators.resourceHolder)
            throw std::string("No resource holder in this build");
        m_pResourceHolder = m_creators.resourceHolder();
        if (!m_pResourceHolder)
            throw std::string("Failed to create Agent Resource Holder");
        m_pResourceHolder->Init();
    });
    if (!made)
        m_pResourceHolder.reset();
    return m_pResourceHolder.get();
}

IAuthServerQueryComponent* CAgentComponentFactory::GetAuthServerQueryComponent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pAuthServerQuery)
        return m_pAuthServerQuery.get();
    const bool made =
        Guarded(L"GetAuthServerQueryComponent: Cannot create Auth Server Query Component - ", [&] {
            if (!m_creators.authServerQuery)
                throw std::string("No Auth Server Query Component in this build");
            m_pAuthServerQuery = m_creators.authServerQuery();
            if (!m_pAuthServerQuery)
                throw std::string("Failed to create Auth Server Query Component");
        });
    if (!made)
        m_pAuthServerQuery.reset();
    return m_pAuthServerQuery.get();
}

CBackendAgentComponent* CAgentComponentFactory::MakeClient(
    BackendComponentSPtr& field,
    const std::function<BackendComponentSPtr(int, const std::string&, BackendClientType)>& creator,
    const char* name, BackendClientType type, IConnectionListener* listener, const wchar_t* prefix)
{
    if (field)
        return field.get();
    const bool made = Guarded(prefix, [&] {
        if (!creator)
            throw std::string("No client of this service in this build");
        field = creator(CBackendClientComponent::ServicePort(type), name, type);
        if (!field)
            throw std::string("Failed to create Backend Client Component");
        field->SetConnectionListener(listener);
        if (field->Init() != 0)
            throw std::string("Failed to start the client");
    });
    if (!made)
        field.reset();
    return field.get();
}

CBackendAgentComponent* CAgentComponentFactory::GetBackendAgentComponent(IConnectionListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return MakeClient(m_pBackendClient, m_creators.backendClient, BACKEND_CLIENT_NAME,
                      BACKEND_CLIENT_POSTURE_SERVICE, listener,
                      L"GetBackendAgentComponent: Cannot create Backend Client Component - ");
}

CBackendAgentComponent* CAgentComponentFactory::GetBackendAgentComponent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pBackendClient) {
        QS_LOG_ERROR(s_log, L"GetBackendAgentComponent: Backent Client Component not initialized");
        throw std::string("Backend Client Component not initialised");
    }
    return m_pBackendClient.get();
}

CBackendAgentComponent* CAgentComponentFactory::GetAgentServiceComponent(IConnectionListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return MakeClient(m_pAgentServiceClient, m_creators.agentServiceClient, AGENT_SERVICE_CLIENT_NAME,
                      BACKEND_CLIENT_AGENT_SERVICE, listener,
                      L"GetAgentServiceComponent: Cannot create Agent Service Component - ");
}

CBackendAgentComponent* CAgentComponentFactory::GetAgentServiceComponent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pAgentServiceClient)
        QS_LOG_ERROR(s_log, L"GetAgentServiceComponent: Agent Service Component not initialized ");
    return m_pAgentServiceClient.get();
}

IUIAgentComponent* CAgentComponentFactory::GetUIComponent(IInterfaceStateListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pUIComponent && listener && m_creators.uiComponent)
        m_pUIComponent = m_creators.uiComponent(listener);
    return m_pUIComponent.get();
}

IClientInfoCollector* CAgentComponentFactory::GetClientInfoCollector()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pBackendClient ? m_pBackendClient->GetClientInfoCollector() : nullptr;
}

IAuthServerQueryComponent* CAgentComponentFactory::FindAuthServerQueryComponent() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pAuthServerQuery.get();
}

CBackendAgentComponent* CAgentComponentFactory::FindBackendAgentComponent() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pBackendClient.get();
}

CBackendAgentComponent* CAgentComponentFactory::FindAgentServiceComponent() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pAgentServiceClient.get();
}
