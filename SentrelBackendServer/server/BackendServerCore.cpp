#include "SentrelBackendServer/server/BackendServerCore.h"

#include <chrono>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/server/AgentLibraryInstaller.h"
#include "SentrelBackendServer/server/MacAgentHealthProcessor.h"
#include "SentrelBackendServer/server/MacAgentMessageProcessor.h"
#include "SentrelBackendServer/server/MacAgentNetworkProcessor.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/MemoryPolicy.h"
#include "common/TextStore/TextStore.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelBackendServer.BackendServerCore");
} // namespace

CBackendServerCore* CBackendServerCore::m_sBackendServerCore = nullptr;
std::mutex CBackendServerCore::m_sMutex;

CBackendServerCore* CBackendServerCore::CreateInstance()
{
    std::lock_guard<std::mutex> lock(m_sMutex);
    if (!m_sBackendServerCore)
        m_sBackendServerCore = new CBackendServerCore();
    return m_sBackendServerCore;
}

CBackendServerCore* CBackendServerCore::GetInstance()
{
    std::lock_guard<std::mutex> lock(m_sMutex);
    return m_sBackendServerCore;
}

void CBackendServerCore::FreeInstance()
{
    CBackendServerCore* core = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_sMutex);
        core = m_sBackendServerCore;
        m_sBackendServerCore = nullptr;
    }
    if (core) {
        core->Shutdown();
        delete core;
    }
}

CBackendServerCore::CBackendServerCore() {}

CBackendServerCore::~CBackendServerCore()
{
    Shutdown();
}

int CBackendServerCore::Initialize()
{
    // Memory of peers' large frames is returned once they are done.
    VELMAR_COMMON::KeepLargeBuffersOutOfTheHeap();
    MAC_AGENT::CMacAgentEventRegistry::GetInstance()->Resume();
    // Every processor exists before any runs: a running processor may reach
    // the others through this core. They start in the order health, network,
    // message.
    QS_LOG_INFO(s_log, L"Creating the MacAgentHealthProcessor");
    m_pHealthProcessor = std::make_shared<CMacAgentHealthProcessor>(this);
    QS_LOG_INFO(s_log, L"Creating the MacAgentNetworkProcessor");
    m_pNetworkProcessor = std::make_shared<CMacAgentNetworkProcessor>(this);
    QS_LOG_INFO(s_log, L"Creating the MacAgentMessageProcessor");
    m_pMessageProcessor = std::make_shared<CMacAgentMessageProcessor>(this);
    m_pHealthProcessor->Start();
    m_pNetworkProcessor->Start();
    m_pMessageProcessor->Start();
    QS_LOG_INFO(s_log, L"Creating the TextStore");
    VELMAR_COMMON::CTextStore::GetInstance(
        Widen(VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath()));
    return 0;
}

void CBackendServerCore::Shutdown()
{
    // The health threads first: an evaluation the event worker waits for
    // ends as failed, and no change is announced once the server goes. The
    // processor itself lives until the event worker has ended.
    if (m_pHealthProcessor)
        m_pHealthProcessor->Stop(false);
    if (m_pMessageProcessor) {
        // The server's thread first: it closes every connection and stops
        // accepting, so nothing new is posted once the event worker ends.
        m_pMessageProcessor->Stop(false);
        MAC_AGENT::CMacAgentEventRegistry::GetInstance()->Suspend();
    }
    // After the event worker (a lost connection hands its interfaces to the
    // network processor) and before the server goes (the network thread
    // notifies the agents through it).
    if (m_pNetworkProcessor)
        m_pNetworkProcessor->Stop(true);
    if (m_pMessageProcessor) {
        QS_LOG_INFO(s_log, L"~CBackendServerCore: Deleting MacAgentMessageProcessor");
        m_pMessageProcessor.reset();
        VELMAR_COMMON::CTextStore::FreeInstance();
    }
    if (m_pNetworkProcessor) {
        QS_LOG_INFO(s_log, L"~CBackendServerCore: Deleting MacAgentNetworkProcessor");
        m_pNetworkProcessor.reset();
    }
    if (m_pHealthProcessor) {
        QS_LOG_INFO(s_log, L"~CBackendServerCore: Deleting MacAgentHealthProcessor");
        m_pHealthProcessor.reset();
    }
    std::lock_guard<std::mutex> lock(m_clientIdMutex);
    m_clientIds.clear();
}

void CBackendServerCore::SendReloadSentrelPluginMsg()
{
    CBackendServerCore* core = GetInstance();
    if (!core) {
        QS_LOG_ERROR(s_log, L"SendReloadSentrelPluginMsg: Backend Server Core object is NULL.");
        return;
    }
    if (!core->m_pMessageProcessor) {
        QS_LOG_ERROR(s_log, L"SendReloadSentrelPluginMsg: Message Processor object is NULL.");
        return;
    }
    QS_LOG_INFO(s_log,
                L"SendReloadSentrelPluginMsg: Sending ReloadSentrelPlugin message to all connected clients. "
                L"Wait Time (in seconds) = "
                    << 20);
    core->m_pMessageProcessor->ReloadSentrelPlugin(20, true);
}

bool CBackendServerCore::CollectHealthInfo()
{
    return m_pHealthProcessor ? m_pHealthProcessor->StartHealthCollection() : false;
}

void CBackendServerCore::NetworkInterfaceChangeNotification()
{
    QS_LOG_DEBUG(s_log, L"Network interface status changed");
    if (m_pNetworkProcessor && m_pMessageProcessor)
        m_pMessageProcessor->NetworkInterfaceChangeNotification(
            m_pNetworkProcessor->GetNetworkIfInfoStatus());
}

void CBackendServerCore::HealthStatusChangeNotification()
{
    QS_LOG_DEBUG(s_log, L"Health status changed");
    if (m_pMessageProcessor)
        m_pMessageProcessor->HealthStatusChangeNotification();
}

bool CBackendServerCore::GetLastHealthCheckResult(std::string& result)
{
    return m_pHealthProcessor ? m_pHealthProcessor->GetLastHealthCheckResult(result) : false;
}

void CBackendServerCore::AutoRemediationStatusNotification(const REZHealthEvaluationResponse& outcome)
{
    QS_LOG_DEBUG(s_log, L"Auto remediation status notification received");
    if (m_pMessageProcessor)
        m_pMessageProcessor->AutoRemediationStatusNotification(outcome);
}

bool CBackendServerCore::StartHealthDataCollection()
{
    return CollectHealthInfo();
}

std::string CBackendServerCore::GetHealthStatus()
{
    return m_pHealthProcessor ? m_pHealthProcessor->GetHealthStatus() : std::string();
}

bool CBackendServerCore::IsHealthStateChanged()
{
    return m_pHealthProcessor ? m_pHealthProcessor->IsHealthStateChanged() : false;
}

REZHealthEvaluationResponse CBackendServerCore::ProcessHealthResponse(const std::string& sohr, bool remediate,
                                                                      const std::string& language)
{
    if (!m_pHealthProcessor) {
        REZHealthEvaluationResponse outcome;
        outcome.messages.push_back(L"Processing health response failed");
        return outcome;
    }
    return m_pHealthProcessor->ProcessHealthResponse(sohr, remediate, language);
}

int CBackendServerCore::BounceInterface(const std::string& interfaceName)
{
    QS_LOG_DEBUG(s_log, L"BounceInterface called for Interface=" << Widen(interfaceName));
    return m_pNetworkProcessor ? m_pNetworkProcessor->BounceInterface(interfaceName) : 1;
}

int CBackendServerCore::ManageInterfaces(const std::list<std::string>& interfaceNames,
                                         const ConnectionSPtr& connection, bool manage)
{
    if (!m_pNetworkProcessor)
        return 1;
    return manage ? m_pNetworkProcessor->ManageNetworkIfList(interfaceNames, connection)
                  : m_pNetworkProcessor->UnManageNetworkIfList(interfaceNames, connection);
}

int CBackendServerCore::BounceManaged(const ConnectionSPtr& connection)
{
    return m_pNetworkProcessor ? m_pNetworkProcessor->BounceManagedNetworkInterfaces(connection) : 1;
}

void CBackendServerCore::HandleAuthServerReachable(const std::string& server, bool reachable)
{
    if (m_pMessageProcessor)
        m_pMessageProcessor->HandleAuthServerReachable(server, reachable);
}

bool CBackendServerCore::SetMissingPatchesInstallationResult(bool installed)
{
    return m_pHealthProcessor ? m_pHealthProcessor->SetMissingPatchesInstallationResult(installed) : false;
}

int CBackendServerCore::ProcessNetworkDisconnect(const ConnectionSPtr& connection)
{
    return m_pNetworkProcessor ? m_pNetworkProcessor->ProcessNetworkDisconnect(connection) : 1;
}

void CBackendServerCore::SetInterfaceBounceDelay(const int& minutes)
{
    if (m_pNetworkProcessor)
        m_pNetworkProcessor->SetInterfaceBounceDelay(minutes);
}

void CBackendServerCore::GetOesisSDKTypeAndVersion(std::string& type, std::string& version)
{
    if (m_pHealthProcessor)
        m_pHealthProcessor->GetOesisSDKTypeAndVersion(type, version);
}

void CBackendServerCore::GetHostMachineType(std::string& type)
{
    if (m_pHealthProcessor)
        m_pHealthProcessor->GetHostMachineType(type);
}

int CBackendServerCore::InstallAgentLibraryUpdate(const std::string& packagePath,
                                                  const std::string& commandArgs,
                                                  const std::string& libraryVersion, std::string& message)
{
    std::lock_guard<std::mutex> lock(m_updateMutex);
    return MAC_AGENT::InstallAgentLibraryPackage(
        packagePath, commandArgs, libraryVersion,
        [this] {
            if (m_pMessageProcessor)
                m_pMessageProcessor->ReloadSentrelPlugin(20, true);
        },
        message);
}

IZuvURIRemediationCallBack* CBackendServerCore::GetRemediateCallBack()
{
    if (m_pMessageProcessor)
        return m_pMessageProcessor.get();
    QS_LOG_ERROR(
        s_log, L"GetRemediateCallBack: Failed to query IZuvURIRemediationCallBack from callback interface.");
    return nullptr;
}

int CBackendServerCore::GetNumberOfConnectedClients()
{
    return m_pMessageProcessor ? m_pMessageProcessor->GetNumberOfConnectedClients() : 0;
}

void CBackendServerCore::AddClientId(int connectionId, const std::string& clientId)
{
    std::lock_guard<std::mutex> lock(m_clientIdMutex);
    m_clientIds[connectionId] = clientId;
}

void CBackendServerCore::RemoveClientId(int connectionId)
{
    std::lock_guard<std::mutex> lock(m_clientIdMutex);
    // A connection that closes after its client's ShutDown is removed twice:
    // nothing to remove is no error.
    if (m_clientIds.erase(connectionId) == 0)
        QS_LOG_INFO(s_log,
                    L"RemoveClientId: ClientId for connection id " << connectionId << L" not found in map.");
}

std::string CBackendServerCore::GetClientId(int connectionId)
{
    std::lock_guard<std::mutex> lock(m_clientIdMutex);
    auto it = m_clientIds.find(connectionId);
    if (it == m_clientIds.end()) {
        QS_LOG_ERROR(s_log,
                     L"GetClientId: ClientId for connection id " << connectionId << L" not found in map.");
        return std::string();
    }
    return it->second;
}

bool CBackendServerCore::ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage* request,
                                                bool checkTimestamp, int maxAgeSeconds)
{
    if (!request) {
        QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Message is Null.");
        return false;
    }
    return ValidateRequest(GetClientId(connectionId), request, checkTimestamp, maxAgeSeconds);
}

bool CBackendServerCore::ValidateRequest(const std::string& registered,
                                         JSON_WRAPPER::CEncryptedMessage* request, bool checkTimestamp,
                                         int maxAgeSeconds)
{
    if (!request) {
        QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Message is Null.");
        return false;
    }
    const std::string carried = request->GetClientId();
    if (registered.empty() || carried.empty() || registered != carried) {
        QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Invalid clientId in message request for "
                                << static_cast<int>(request->m_type));
        return false;
    }
    if (maxAgeSeconds > 0 && checkTimestamp) {
        // The same clock and epoch as the time stamp the sender wrote.
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                VELMAR_COMMON::GetClock().Now().time_since_epoch())
                                .count();
        const int64_t stamp = request->GetMessageTimeStamp();
        const int64_t age = now - stamp;
        if (stamp == 0 || age < 0 || age > maxAgeSeconds) {
            QS_LOG_ERROR(s_log, L"ValidateMessageRequest: Invalid timestamp in message request for "
                                    << static_cast<int>(request->m_type));
            return false;
        }
    }
    return true;
}
