#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/backend/AgentScriptResponse.h"
#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/HealthDataResponses.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/messaging/backend/InterfaceBounceDelay.h"
#include "JSONWrapper/messaging/backend/ManageInterface.h"
#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "SentrelPluginManager/messaging/ClientException.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"
#include "platform/Settings/Settings.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::HostInfoUtil;

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.BackendClientInfoCollector");

const int kThreeMinutes = 180000;
const int kProcessSoHRTimeout = 300000;
const int kCollectHealthTimeout = 1200000;
const VELMAR_COMMON::TextId kProcessErrorText = static_cast<VELMAR_COMMON::TextId>(370);

std::string Utf8(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text, false);
}

MessageSPtr Bare(MessageType type)
{
    return MessageSPtr(new CEncryptedMessage(type));
}

// The logout bounce delay as the posture service takes it: minutes, passed
// on unchanged up to the cap both ends share, a longer one cut to the cap.
int CappedLogoutBounceDelay(int minutes, const wchar_t* operation)
{
    const int cap = InterfaceBounceDelayCapMinutes();
    if (minutes <= cap)
        return minutes;
    QS_LOG_WARN(s_log, operation << L": Logout bounce delay " << minutes << L" minutes is above " << cap
                                 << L"; using " << cap);
    return cap;
}

} // namespace

std::string GetHealthStateAsString(VELMAR_COMMON::tagHealthState state)
{
    switch (static_cast<int>(state)) {
    case 0:
        return "NOTSET";
    case 1:
        return "HEALTHY";
    case 2:
        return "PENDING";
    case 3:
        return "QUARANTINE";
    default:
        return "UNKNOWN";
    }
}

CBackendClientInfoCollector::CBackendClientInfoCollector(const std::shared_ptr<CBackendClient>& client,
                                                         bool serviceMode)
    : m_pClient(client), m_bServiceMode(serviceMode)
{
}

CBackendClientInfoCollector::~CBackendClientInfoCollector() = default;

int CBackendClientInfoCollector::RequestTimeoutMs(int specified)
{
    const unsigned long long override = qs_settings::GetNumber("AgentRequestTimeoutMs", 0);
    return override != 0 ? static_cast<int>(override) : specified;
}

ConnectionSPtr CBackendClientInfoCollector::GetConnection()
{
    if (!m_pClient) {
        QS_LOG_ERROR(s_log, L"GetConnection: Backend Client object is null");
        return ConnectionSPtr();
    }
    return m_pClient->GetConnectionObject();
}

void CBackendClientInfoCollector::UpdateClientId(CEncryptedMessage* message, bool toPostureService)
{
    if (message == nullptr)
        return;
    message->SetClientId(CClientIdStore::Instance().Get(
        toPostureService ? MessageConstants::AGENT_SERVER : MessageConstants::SENTREL_AGENT_SERVICE));
}

template <class T>
std::unique_ptr<T> CBackendClientInfoCollector::Ask(const MessageSPtr& request, int expectedType,
                                                    int timeoutMs)
{
    UpdateClientId(dynamic_cast<CEncryptedMessage*>(request.get()), true);
    MessageSPtr answer = SendRequest(request, expectedType, RequestTimeoutMs(timeoutMs));
    if (answer.null())
        return nullptr;
    std::unique_ptr<T> body(new T());
    if (body->Deserialize(answer->m_content) != 0) {
        QS_LOG_ERROR(s_log, L"Ask: Response " << Widen(answer->m_name) << L" id " << answer->m_id
                                              << L" does not decode; taken as no response.");
        return nullptr;
    }
    return body;
}

template <class T>
bool CBackendClientInfoCollector::AskStatus(const MessageSPtr& request, int expectedType, int timeoutMs,
                                            const wchar_t* emptyLine, const wchar_t* statusLine,
                                            bool* answered)
{
    std::unique_ptr<T> answer = Ask<T>(request, expectedType, timeoutMs);
    *answered = answer != nullptr;
    if (!answer) {
        QS_LOG_ERROR(s_log, emptyLine);
        return false;
    }
    QS_LOG_DEBUG(s_log, statusLine << answer->GetStatus());
    return answer->GetStatus() == 1;
}

bool CBackendClientInfoCollector::BounceInterface(const std::wstring& ifName)
{
    auto* request = new CBounceInterfaceRequest();
    request->m_sIfName = Utf8(ifName);
    MessageSPtr message(request);
    bool answered = false;
    try {
        return AskStatus<CBounceInterfaceResponse>(
            message, MT_BOUNCE_INTERFACE_RESPONSE, kThreeMinutes, L"BounceInterface: Response is empty ",
            L"BounceInterface: Bounce Interface Response Status =", &answered);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"BounceInterface: Bounce Interface request failed. Error - " << Widen(e.what()));
    }
    return false;
}

void CBackendClientInfoCollector::BounceManaged(bool now, int logoutBounceDelay)
{
    QS_LOG_DEBUG(s_log, L"BounceManaged: Bounce Managed called. Logout Bounce Delay - " << logoutBounceDelay);
    auto* request = new CBounceManagedRequest();
    request->m_bNow = now;
    request->m_iInterfaceBounceDelay = CappedLogoutBounceDelay(logoutBounceDelay, L"BounceManaged");
    MessageSPtr message(request);
    UpdateClientId(request, true);
    try {
        SendRequest(message, -1, 0);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"BounceManaged: BounceManaged request failed. Error - " << Widen(e.what()));
    }
}

bool CBackendClientInfoCollector::CollectHealthData(IClientInfoStatusListener* /*listener*/)
{
    bool answered = false;
    try {
        return AskStatus<CCollectHealthDataResponse>(
            Bare(MT_COLLECT_HEALTH_DATA_REQUEST), MT_COLLECT_HEALTH_DATA_RESPONSE, kCollectHealthTimeout,
            L"CollectHealthData: Response is empty ",
            L"CollectHealthData: Collect Health Data Response Status =", &answered);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log,
                     L"CollectHealthData: Collect Health Data request failed. Error - " << Widen(e.what()));
    }
    return false;
}

std::string CBackendClientInfoCollector::GetHealthStatus(std::string& sdkType, std::string& sdkVersion,
                                                         std::string& machineType)
{
    try {
        std::unique_ptr<CSoHResponse> answer =
            Ask<CSoHResponse>(Bare(MT_SOH_REQUEST), MT_SOH_RESPONSE, kThreeMinutes);
        if (!answer) {
            QS_LOG_ERROR(s_log, L"GetHealthStatus: Response is empty ");
            return std::string();
        }
        sdkType = answer->GetSDKType();
        sdkVersion = answer->GetSDKVersion();
        machineType = answer->GetMachineType();
        QS_LOG_DEBUG(s_log, L"GetHealthStatus: SDK Type = " << Widen(sdkType) << L" SDK Version = "
                                                            << Widen(sdkVersion) << L" Host Machine Type = "
                                                            << Widen(machineType));
        QS_LOG_DEBUG(s_log, L"GetHealthStatus: SoH Response = "
                                << Widen(StringUtils::toHexString(answer->GetSoH())));
        return answer->GetSoH();
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"GetHealthStatus: SoH request failed. Error - " << Widen(e.what()));
    }
    return std::string();
}

CHostInfo CBackendClientInfoCollector::GetHostInfo()
{
    CHostInfo info(HostInfoUtil::GetOSname(), HostInfoUtil::GetOSarch(), HostInfoUtil::GetHostname(),
                   HostInfoUtil::GetHostID(), HostInfoUtil::GetOSType(), HostInfoUtil::GetFullOSName());
    if (!m_bServiceMode && !HostInfoUtil::IsHostIdUpdated()) {
        try {
            std::unique_ptr<CHostInfoResponse> answer =
                Ask<CHostInfoResponse>(Bare(MT_HOST_INFO_REQUEST), MT_HOST_INFO_RESPONSE, kThreeMinutes);
            if (!answer) {
                QS_LOG_ERROR(s_log, L"GetHostInfo: Response is empty ");
            } else if (!answer->GetHostID().empty() && answer->GetHostID() != info.m_sHostId) {
                QS_LOG_DEBUG(s_log,
                             L"GetHostInfo: Updating host id. New host id - " << Widen(answer->GetHostID()));
                HostInfoUtil::UpdateHostId(answer->GetHostID());
                info.m_sHostId = answer->GetHostID();
            }
        } catch (const ClientException& e) {
            QS_LOG_ERROR(s_log, L"GetHostInfo: HostInfo request failed. Error - " << Widen(e.what()));
        }
    }
    QS_LOG_DEBUG(s_log, L"GetHostInfo: HostInfo Response =" << Widen(info.ToString()));
    return info;
}

std::vector<CClientNetworkInterface> CBackendClientInfoCollector::GetNetworkInterfaceList(bool& requestFailed)
{
    requestFailed = true;
    try {
        std::unique_ptr<CNetworkInterfaceListResponse> answer = Ask<CNetworkInterfaceListResponse>(
            Bare(MT_NETWORK_INTERFACE_LIST_REQUEST), MT_NETWORK_INTERFACE_LIST_RESPONSE, kThreeMinutes);
        if (!answer) {
            QS_LOG_ERROR(s_log, L"GetNetworkInterfaceList: Response is empty ");
            return {};
        }
        requestFailed = false;
        QS_LOG_DEBUG(s_log, L"GetNetworkInterfaceList: Network Interface List size="
                                << answer->GetNetworkIfList().size());
        return answer->GetNetworkIfList();
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"GetNetworkInterfaceList: Get Network interface list request failed. Error - "
                                << Widen(e.what()));
    }
    return {};
}

void CBackendClientInfoCollector::Init(bool healthChecks, bool autoRemediation)
{
    QS_LOG_DEBUG(s_log, L"Init: HealthChecks= " << (healthChecks ? 1 : 0) << L" AutoRemediation= "
                                                << (autoRemediation ? 1 : 0));
}

bool CBackendClientInfoCollector::IsHealthStateChanged()
{
    bool answered = false;
    try {
        return AskStatus<CQueryHealthStateChangeResponse>(
            Bare(MT_QUERY_HEALTH_STATE_CHANGE_REQUEST), MT_QUERY_HEALTH_STATE_CHANGE_RESPONSE, kThreeMinutes,
            L"IsHealthStateChanged: Response is empty ",
            L"IsHealthStateChanged: QueryHealthStateChange Response =", &answered);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"IsHealthStateChanged: QueryHealthStateChange request failed. Error - "
                                << Widen(e.what()));
    }
    return false;
}

CHealthEvaluationResponseSPtr CBackendClientInfoCollector::ProcessHealthResponse(const std::string& sohr,
                                                                                 bool remediate,
                                                                                 const std::string& language,
                                                                                 bool softReauth)
{
    auto* request = new CProcessSoHRRequest();
    request->m_sSoHR = sohr;
    request->m_bRemediate = remediate;
    request->m_sLanguage = language;
    request->m_bSoftReauth = softReauth;
    MessageSPtr message(request);
    try {
        std::unique_ptr<CProcessSoHRResponse> answer =
            Ask<CProcessSoHRResponse>(message, MT_PROCESS_SOHR_RESPONSE, kProcessSoHRTimeout);
        if (!answer) {
            QS_LOG_ERROR(s_log, L"ProcessHealthResponse: Response is empty ");
            return CHealthEvaluationResponseSPtr();
        }
        auto result = std::make_shared<CHealthEvaluationResponse>(answer->GetHealthEvaluationResponse());
        QS_LOG_DEBUG(s_log, L"ProcessHealthResponse: ProcessSoHR Response: Healthy - "
                                << result->IsHealthy() << L" Success - " << result->IsSuccess());
        return result;
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log,
                     L"ProcessHealthResponse: ProcessSoHR request failed. Error - " << Widen(e.what()));
    }
    // Not sent: an evaluation that says so, never a healthy one.
    auto failed = std::make_shared<CHealthEvaluationResponse>();
    failed->SetSuccess(false);
    failed->SetHealthy(false);
    failed->AddMessage(VELMAR_COMMON::CTextStore::GetTextFromResource(kProcessErrorText));
    return failed;
}

void CBackendClientInfoCollector::SetAuthServerReachable(const std::wstring& ifName,
                                                         const std::string& ifType, bool reachable)
{
    auto* request = new CAuthServerReachableRequest();
    request->m_sIfName = Utf8(ifName);
    request->m_sIfType = ifType;
    request->m_bReachable = reachable;
    MessageSPtr message(request);
    UpdateClientId(request, true);
    try {
        SendRequest(message, -1, 0);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"SetAuthServerReachable: AuthServerReachable request failed. Error - "
                                << Widen(e.what()));
    }
}

bool CBackendClientInfoCollector::StartManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay)
{
    QS_LOG_DEBUG(s_log, L"StartManaged: Start Managed called for interfaces=["
                            << StringUtils::convertListToString(ifNames, false) << L"]");
    auto* request = new CStartManageRequest();
    for (const auto& name : ifNames)
        request->m_lstIfNames.push_back(Utf8(name));
    request->m_iInterfaceBounceDelay = CappedLogoutBounceDelay(logoutBounceDelay, L"StartManaged");
    MessageSPtr message(request);
    bool answered = false;
    try {
        return AskStatus<CStartManageResponse>(message, MT_START_MANAGE_RESPONSE, kThreeMinutes,
                                               L"StartManaged: Response is empty ",
                                               L"StartManaged: Start Manage Response Status =", &answered);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"StartManaged: Start Manage request failed. Error - " << Widen(e.what()));
    }
    return false;
}

bool CBackendClientInfoCollector::StopManaged(const std::list<std::wstring>& ifNames, int logoutBounceDelay)
{
    QS_LOG_DEBUG(s_log, L"StopManaged: Stop Managed called for interfaces=["
                            << StringUtils::convertListToString(ifNames, false)
                            << L"], Logout Bounce Delay - " << logoutBounceDelay);
    auto* request = new CStopManageRequest();
    for (const auto& name : ifNames)
        request->m_lstIfNames.push_back(Utf8(name));
    request->m_iInterfaceBounceDelay = CappedLogoutBounceDelay(logoutBounceDelay, L"StopManaged");
    MessageSPtr message(request);
    bool answered = false;
    try {
        return AskStatus<CStopManageResponse>(message, MT_STOP_MANAGE_RESPONSE, kThreeMinutes,
                                              L"StopManaged: Response is empty ",
                                              L"StopManaged: Stop Manage Response Status =", &answered);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"StopManaged: Stop Manage request failed. Error - " << Widen(e.what()));
    }
    return false;
}

bool CBackendClientInfoCollector::UpdateAgentConf(const std::string& conf)
{
    auto* request = new CUpdateAgentConfRequest();
    request->m_sContent = conf;
    MessageSPtr message(request);
    bool answered = false;
    try {
        return AskStatus<CUpdateAgentConfResponse>(
            message, MT_UPDATE_AGENT_CONF_RESPONSE, kThreeMinutes, L"UpdateAgentConf: Response is empty ",
            L"UpdateAgentConf: Update Agent Conf Response Status =", &answered);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log,
                     L"UpdateAgentConf: Update Agent Conf request failed. Error - " << Widen(e.what()));
    }
    return false;
}

void CBackendClientInfoCollector::UpdateAuthStatus(const std::wstring& ifName, bool success,
                                                   VELMAR_COMMON::tagHealthState state)
{
    auto* request = new CAuthStatusUpdateRequest();
    request->m_sIfName = Utf8(ifName);
    request->m_bAuthSuccess = success;
    request->m_sHealthStatus = GetHealthStateAsString(state);
    MessageSPtr message(request);
    UpdateClientId(request, true);
    try {
        SendRequest(message, -1, 0);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log,
                     L"UpdateAuthStatus: AuthStatusUpdate request failed. Error - " << Widen(e.what()));
    }
}

bool CBackendClientInfoCollector::StartReconnnect(const std::wstring& ifName)
{
    QS_LOG_DEBUG(s_log, L"StartReconnnect: Start reconnect called for " << ifName);
    auto* request = new CSentrelStartReconnect(ifName);
    MessageSPtr message(request);
    UpdateClientId(request, false);
    try {
        SendRequest(message, -1, 0);
        return true;
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"StartReconnnect: StartReconnect request failed. Error - " << Widen(e.what()));
    }
    return false;
}

bool CBackendClientInfoCollector::UpdateSentrelCredentials(const std::string& user,
                                                           const std::string& password,
                                                           const std::string& hash)
{
    if (m_bServiceMode) {
        QS_LOG_ERROR(s_log, L"UpdateSentrelCredentials: Not available in the agent service. Nothing sent.");
        return false;
    }
    if (user.empty()) {
        QS_LOG_ERROR(s_log,
                     L"UpdateSentrelCredentials: Not updating Sentrel credentials as user name is empty.");
        return false;
    }
    auto* request = new CUpdateSentrelInfoRequest();
    request->m_oSentrelInfo.m_sUserName = user;
    request->m_oSentrelInfo.m_sPassword = password;
    request->m_oSentrelInfo.m_sHash = hash;
    MessageSPtr message(request);
    UpdateClientId(request, true);
    try {
        SendRequest(message, -1, 0);
        return true;
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"UpdateSentrelCredentials: UpdateSentrelInfo request failed. Error - "
                                << Widen(e.what()));
    }
    return false;
}

bool CBackendClientInfoCollector::ExecuteCustomScript(CAgentScriptRequest& request, int timeoutMs,
                                                      bool& success, uint64_t& exitCode, std::string& output)
{
    if (request.m_path.empty() || request.m_command.empty() || request.m_executionLevel.empty()) {
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Validation of AgentScriptRequest failed.");
        return false;
    }
    UpdateClientId(&request, true);
    MessageSPtr message(new CAgentScriptRequest(request));
    try {
        std::unique_ptr<CAgentScriptResponse> answer =
            Ask<CAgentScriptResponse>(message, MT_AGENT_SCRIPT_RESPONSE, timeoutMs + 2000);
        if (!answer) {
            QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Timeout waiting for response. Response is empty.");
            success = false;
            exitCode = 257;
            return true;
        }
        success = answer->GetSuccess();
        exitCode = static_cast<uint64_t>(static_cast<int64_t>(answer->GetExitCode()));
        output = answer->GetCommandOutput();
        QS_LOG_DEBUG(s_log, L"ExecuteCustomScript: Agent Script Response Status =" << success << L" exit "
                                                                                   << exitCode);
        return true;
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, L"ExecuteCustomScript: Agent Script request failed. Error - " << Widen(e.what()));
    }
    return false;
}

bool CBackendClientInfoCollector::InstallAgentLibraryUpdate(const std::string& path,
                                                            const std::string& version,
                                                            const std::string& commandArgs, int timeoutMs,
                                                            bool& success)
{
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Library Update file path - " << Widen(path));
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Command args - " << Widen(commandArgs));
    QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Library Version on server - " << Widen(version));
    if (path.empty()) {
        QS_LOG_ERROR(s_log, L"InstallAgentLibraryUpdate: Agent Library Update file path is empty.");
        return false;
    }
    auto* request = new CAgentLibraryUpdateRequest();
    request->SetLibraryUpdateFilePath(path);
    request->SetLibraryUpdateVersion(version);
    request->SetCommandArgs(commandArgs);
    MessageSPtr message(request);
    try {
        std::unique_ptr<CAgentLibraryUpdateResponse> answer =
            Ask<CAgentLibraryUpdateResponse>(message, MT_AGENT_LIBRARY_UPDATE_RESPONSE, timeoutMs + 2000);
        if (!answer) {
            QS_LOG_ERROR(s_log,
                         L"InstallAgentLibraryUpdate: Timeout waiting for response. Response is empty.");
            success = false;
            return true;
        }
        success = answer->GetSuccess();
        QS_LOG_DEBUG(s_log, L"InstallAgentLibraryUpdate: Agent Script Response Status =" << success);
        return true;
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log,
                     L"InstallAgentLibraryUpdate: Install Agent Library update request failed. Error - "
                         << Widen(e.what()));
    }
    return false;
}
