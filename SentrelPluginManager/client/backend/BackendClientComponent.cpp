#include "SentrelPluginManager/client/backend/BackendClientComponent.h"

#include <new>
#include <stdexcept>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.BackendClientComponent");
} // namespace

CBackendClientComponent::CBackendClientComponent(int port, const std::string& name, BackendClientType type,
                                                 bool serviceBuild)
    : m_iPort(port)
{
    try {
        m_pHandler = std::make_shared<CBackendClientMessageHandler>(serviceBuild);
    } catch (const std::bad_alloc&) {
        QS_LOG_ERROR(
            s_log, L"CBackendClientComponent: Failed to allocate memory for Backend Client Message Handler");
        throw std::runtime_error("Failed to create Backend Client Message Handler");
    }
    try {
        m_pClient = std::make_shared<CBackendClient>(port, m_pHandler.get(), name, type);
    } catch (const std::bad_alloc&) {
        QS_LOG_ERROR(s_log, L"CBackendClientComponent: Failed to allocate memory for Backend Client");
        throw std::runtime_error("Failed to create Backend Client Component");
    }
    try {
        m_pCollector = std::make_shared<CBackendClientInfoCollector>(m_pClient, serviceBuild);
    } catch (const std::bad_alloc&) {
        QS_LOG_ERROR(s_log,
                     L"CBackendClientComponent: Failed to allocate memory for Backend Client Info Collector");
        throw std::runtime_error("Failed to create Backend Client Info Collector");
    }
    m_pHandler->SetClientInfoCollector(m_pCollector);
}

CBackendClientComponent::~CBackendClientComponent()
{
    // The client's thread reads through the handler: stop it first, then
    // release handler, request client and client in that order.
    if (m_pClient)
        m_pClient->Stop();
    if (m_pHandler)
        m_pHandler->SetClientInfoCollector(nullptr);
    m_pHandler.reset();
    m_pCollector.reset();
    m_pClient.reset();
}

int CBackendClientComponent::ServicePort(BackendClientType type)
{
    return type == BACKEND_CLIENT_AGENT_SERVICE
               ? static_cast<int>(qs_settings::GetNumber("AgentServicePort", 25428))
               : static_cast<int>(qs_settings::GetNumber("PostureServicePort", 25427));
}

int CBackendClientComponent::Init()
{
    if (!m_pClient)
        return 1;
    return m_pClient->Start() ? 0 : 1;
}

int CBackendClientComponent::Close()
{
    if (!m_pClient)
        return 0;
    m_pClient->Stop();
    if (!m_pClient->GetConnectionObject().null())
        m_pClient->CloseConnection();
    return 0;
}

IClientInfoCollector* CBackendClientComponent::GetClientInfoCollector()
{
    return m_pCollector.get();
}

bool CBackendClientComponent::IsActive()
{
    return m_pClient && m_pClient->IsConnected();
}

void CBackendClientComponent::SetAgentControl(IAgentControl* control)
{
    if (m_pHandler)
        m_pHandler->SetAgentControl(control);
}

void CBackendClientComponent::SetConnectionListener(IConnectionListener* listener)
{
    if (m_pClient)
        m_pClient->SetConnectionListener(listener);
}
