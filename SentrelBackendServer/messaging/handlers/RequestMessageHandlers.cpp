#include <algorithm>
#include <exception>
#include <list>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/backend/AuthServerReachableRequest.h"
#include "JSONWrapper/messaging/backend/AuthStatusUpdateRequest.h"
#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"
#include "JSONWrapper/messaging/backend/BounceManagedRequest.h"
#include "JSONWrapper/messaging/backend/HealthDataResponses.h"
#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "JSONWrapper/messaging/backend/HostInfoResponse.h"
#include "JSONWrapper/messaging/backend/ManageInterface.h"
#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"
#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"
#include "JSONWrapper/messaging/backend/SentrelInfo.h"
#include "JSONWrapper/messaging/backend/SoHResponse.h"
#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"
#include "SentrelBackendServer/collector/SystemHealthCollector.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/messaging/handlers/RequestContent.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "SentrelBackendServer/server/NetworkIfInfoStatus.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

// Every request handler validates the same way: the connection's client id,
// and a time stamp at most this many seconds old.
constexpr int kMaxRequestAgeSeconds = 240;

// The handlers are given the operations as const; every operation changes
// the service.
CBackendServerOpsIf* Ops(const CBackendServerOpsIf* operations)
{
    return const_cast<CBackendServerOpsIf*>(operations);
}

bool IsValid(const CBackendServerOpsIf* operations, int connectionId,
             JSON_WRAPPER::CEncryptedMessage& request)
{
    return operations &&
           Ops(operations)->ValidateMessageRequest(connectionId, &request, true, kMaxRequestAgeSeconds);
}

// Decode then validate, with the handler's two failure lines.
bool Accept(const VELMAR_COMMON::Logger& log, const JSON_WRAPPER::Message& message,
            const CBackendServerOpsIf* operations, int connectionId, JSON_WRAPPER::CEncryptedMessage& request,
            const wchar_t* undecodable, const wchar_t* invalid)
{
    if (!DecodeRequest(message, request)) {
        QS_LOG_ERROR(log, undecodable);
        return false;
    }
    if (!IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(log, invalid);
        return false;
    }
    return true;
}

ConnectionSPtr ConnectionOf(const VELMAR_COMMON::Logger& log, int connectionId, int messageId)
{
    ConnectionSPtr connection =
        CMacAgentEventRegistry::GetInstance()->GetMessageFactory().GetConnection(connectionId, messageId);
    if (connection.null())
        QS_LOG_ERROR(log, L"No connection instance found for MessageId=" << messageId);
    else
        QS_LOG_DEBUG(log, L"Found connection instance for the messageId=" << messageId);
    return connection;
}

template <typename Reply> MessageSPtr StatusReply(Reply* reply, bool status)
{
    reply->SetStatus(status ? 1 : 0);
    return MessageSPtr(reply);
}

VELMAR_COMMON::Logger s_hostInfoLog("SentrelBackendServer.HostInfoMessageHandler");
VELMAR_COMMON::Logger s_interfaceListLog("SentrelBackendServer.NetworkInterfaceListMessageHandler");
VELMAR_COMMON::Logger s_collectLog("SentrelBackendServer.CollectHealthDataMessageHandler");
VELMAR_COMMON::Logger s_sohLog("SentrelBackendServer.SoHMessageHandler");
VELMAR_COMMON::Logger s_queryLog("SentrelBackendServer.QueryHealthStateChangeMessageHandler");
VELMAR_COMMON::Logger s_sohrLog("SentrelBackendServer.ProcessSoHRMessageHandler");
VELMAR_COMMON::Logger s_bounceLog("SentrelBackendServer.BounceInterfaceMessageHandler");
VELMAR_COMMON::Logger s_startLog("SentrelBackendServer.StartManageMessageHandler");
VELMAR_COMMON::Logger s_stopLog("SentrelBackendServer.StopManageMessageHandler");
VELMAR_COMMON::Logger s_bounceManagedLog("SentrelBackendServer.BounceManagedMessageHandler");
VELMAR_COMMON::Logger s_authStatusLog("SentrelBackendServer.AuthStatusUpdateMessageHandler");
VELMAR_COMMON::Logger s_reachableLog("SentrelBackendServer.AuthServerReachableMessageHandler");
VELMAR_COMMON::Logger s_sentrelInfoLog("SentrelBackendServer.UpdateSentrelInfoMessageHandler");

} // namespace

HostInfoMessageHandler::HostInfoMessageHandler() : m_sHostId(CSystemHealthCollector::GetHostInfo().m_sHostId)
{
}

MessageSPtr HostInfoMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                   const CBackendServerOpsIf* operations, int connectionId)
{
    QS_LOG_DEBUG(s_hostInfoLog, L"In ProcessMessage() of HostInfoMessageHandler");
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_HOST_INFO_REQUEST);
    auto* reply = new JSON_WRAPPER::CHostInfoResponse();
    MessageSPtr result(reply);
    if (Accept(s_hostInfoLog, message, operations, connectionId, request,
               L"ProcessMessage: Failed to deserialize the Host info request message",
               L"ProcessMessage: Host info request is invalid."))
        reply->SetHostID(m_sHostId);
    return result;
}

MessageSPtr NetworkInterfaceListMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                               const CBackendServerOpsIf* operations,
                                                               int connectionId)
{
    QS_LOG_DEBUG(s_interfaceListLog, L"Inside NetworkInterfaceListMessageHandler()");
    const std::vector<CClientNetworkInterface> interfaces =
        NetworkIfInfoStatus::ConvertToClientNetworkInterfaceList(
            VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(true, true));
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_NETWORK_INTERFACE_LIST_REQUEST);
    auto* reply = new JSON_WRAPPER::CNetworkInterfaceListResponse();
    MessageSPtr result(reply);
    if (Accept(s_interfaceListLog, message, operations, connectionId, request,
               L"ProcessMessage: Failed to deserialize the Network interface list request message",
               L"ProcessMessage: Network interface list request request is invalid."))
        reply->SetNetworkIfList(interfaces);
    return result;
}

MessageSPtr CollectHealthDataMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                            const CBackendServerOpsIf* operations,
                                                            int connectionId)
{
    QS_LOG_DEBUG(s_collectLog, L"Inside CollectHealthDataMessageHandler()");
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_COLLECT_HEALTH_DATA_REQUEST);
    auto* reply = new JSON_WRAPPER::CCollectHealthDataResponse();
    if (!Accept(s_collectLog, message, operations, connectionId, request,
                L"ProcessMessage: Failed to deserialize the Collect health data request message",
                L"ProcessMessage: Collect health data request is invalid."))
        return StatusReply(reply, false);
    const bool collected = Ops(operations)->StartHealthDataCollection();
    QS_LOG_DEBUG(s_collectLog, L"Done collecting the health data");
    return StatusReply(reply, collected);
}

MessageSPtr SoHMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                              const CBackendServerOpsIf* operations, int connectionId)
{
    QS_LOG_DEBUG(s_sohLog, L"In ProcessMessage() of SoHMessageHandler");
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_SOH_REQUEST);
    auto* reply = new JSON_WRAPPER::CSoHResponse();
    MessageSPtr result(reply);
    if (!Accept(s_sohLog, message, operations, connectionId, request,
                L"ProcessMessage: Failed to deserialize the SoH message",
                L"ProcessMessage: SoH request is invalid."))
        return result;
    CBackendServerOpsIf* ops = Ops(operations);
    const std::string soh = ops->GetHealthStatus();
    std::string type;
    std::string version;
    std::string machineType;
    ops->GetOesisSDKTypeAndVersion(type, version);
    ops->GetHostMachineType(machineType);
    QS_LOG_DEBUG(s_sohLog, L"SoHMessageHandler::ProcessMessage: Size of SoH - "
                               << soh.size() << L", SDK Type - " << Widen(type) << L", SDK Version - "
                               << Widen(version) << L", Host machine type - " << Widen(machineType));
    reply->SetSoH(soh);
    reply->SetSDKType(type);
    reply->SetSDKVersion(version);
    reply->SetMachineType(machineType);
    return result;
}

MessageSPtr QueryHealthStateChangeMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                                 const CBackendServerOpsIf* operations,
                                                                 int connectionId)
{
    QS_LOG_DEBUG(s_queryLog, L"Inside QueryHealthStateChangeMessageHandler()");
    JSON_WRAPPER::CEncryptedMessage request(JSON_WRAPPER::MT_QUERY_HEALTH_STATE_CHANGE_REQUEST);
    auto* reply = new JSON_WRAPPER::CQueryHealthStateChangeResponse();
    if (!Accept(s_queryLog, message, operations, connectionId, request,
                L"ProcessMessage: Failed to deserialize the Query health state request message",
                L"ProcessMessage: Query health state request is invalid."))
        return StatusReply(reply, false);
    return StatusReply(reply, Ops(operations)->IsHealthStateChanged());
}

MessageSPtr ProcessSoHRMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                      const CBackendServerOpsIf* operations, int connectionId)
{
    QS_LOG_DEBUG(s_sohrLog, L"In ProcessMessage() of ProcessSoHRMessageHandler");
    JSON_WRAPPER::CProcessSoHRRequest request;
    auto* reply = new JSON_WRAPPER::CProcessSoHRResponse();
    MessageSPtr result(reply);
    const bool decoded = DecodeRequest(message, request);
    QS_LOG_DEBUG(s_sohrLog, L"Deserialized...");
    CHealthEvaluationResponse evaluation;
    evaluation.SetSuccess(false);
    evaluation.SetHealthy(false);
    if (!decoded) {
        QS_LOG_ERROR(s_sohrLog, L"Failed deserialize the SoHR network message");
        reply->SetHealthEvaluationResponse(evaluation);
        return result;
    }
    if (!IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_sohrLog, L"ProcessMessage: Process SoHR request is invalid.");
        reply->SetHealthEvaluationResponse(evaluation);
        return result;
    }
    QS_LOG_DEBUG(s_sohrLog, L"Processing health response");
    const REZHealthEvaluationResponse outcome =
        Ops(operations)->ProcessHealthResponse(request.m_sSoHR, request.m_bRemediate, request.m_sLanguage);
    QS_LOG_DEBUG(s_sohrLog, L"Done processing health response");
    evaluation.SetSuccess(outcome.success);
    evaluation.SetHealthy(outcome.healthy);
    evaluation.SetRemediationURL(outcome.remediationURL);
    for (const std::wstring& text : outcome.messages)
        evaluation.AddMessage(text);
    reply->SetHealthEvaluationResponse(evaluation);
    return result;
}

MessageSPtr BounceInterfaceMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                          const CBackendServerOpsIf* operations,
                                                          int connectionId)
{
    QS_LOG_DEBUG(s_bounceLog, L"Inside BounceInterfaceMessageHandler()");
    JSON_WRAPPER::CBounceInterfaceRequest request;
    auto* reply = new JSON_WRAPPER::CBounceInterfaceResponse();
    if (!Accept(s_bounceLog, message, operations, connectionId, request,
                L"Failed deserialize the Bounce Interface network message",
                L"ProcessMessage: Bounce interface request is invalid."))
        return StatusReply(reply, false);
    return StatusReply(reply, Ops(operations)->BounceInterface(request.m_sIfName) == 0);
}

MessageSPtr StartManageMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                      const CBackendServerOpsIf* operations, int connectionId)
{
    QS_LOG_DEBUG(s_startLog, L"Inside StartManageMessageHandler()");
    JSON_WRAPPER::CStartManageRequest request;
    auto* reply = new JSON_WRAPPER::CStartManageResponse();
    const bool decoded = DecodeRequest(message, request);
    QS_LOG_DEBUG(s_startLog, L"Deserialized...");
    if (!decoded) {
        QS_LOG_ERROR(s_startLog, L"Failed to deserialize the StartManage network message");
        return StatusReply(reply, false);
    }
    if (!IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_startLog, L"ProcessMessage: Start manage request is invalid.");
        return StatusReply(reply, false);
    }
    QS_LOG_DEBUG(s_startLog, L"Processing StartManageRequest ");
    const ConnectionSPtr connection = ConnectionOf(s_startLog, connectionId, message.m_id);
    if (connection.null())
        return StatusReply(reply, false);
    CBackendServerOpsIf* ops = Ops(operations);
    QS_LOG_DEBUG(s_startLog, L"StartManaged: InterfaceBounceDelay - " << request.m_iInterfaceBounceDelay);
    if (request.m_iInterfaceBounceDelay > 0)
        ops->SetInterfaceBounceDelay(request.m_iInterfaceBounceDelay);
    return StatusReply(reply, ops->ManageInterfaces(request.m_lstIfNames, connection, true) == 0);
}

MessageSPtr StopManageMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                     const CBackendServerOpsIf* operations, int connectionId)
{
    QS_LOG_DEBUG(s_stopLog, L"Inside StopManageMessageHandler()");
    JSON_WRAPPER::CStopManageRequest request;
    auto* reply = new JSON_WRAPPER::CStopManageResponse();
    const bool decoded = DecodeRequest(message, request);
    QS_LOG_DEBUG(s_stopLog, L"Deserialized...");
    if (!decoded) {
        QS_LOG_ERROR(s_stopLog, L"Failed to deserialize the StopManage network message");
        return StatusReply(reply, false);
    }
    if (!IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_stopLog, L"ProcessMessage: Stop manage request is invalid.");
        return StatusReply(reply, false);
    }
    QS_LOG_DEBUG(s_stopLog, L"Processing StopManageRequest. Interface Bounce Delay - "
                                << request.m_iInterfaceBounceDelay);
    const ConnectionSPtr connection = ConnectionOf(s_stopLog, connectionId, message.m_id);
    if (connection.null())
        return StatusReply(reply, false);
    CBackendServerOpsIf* ops = Ops(operations);
    if (request.m_iInterfaceBounceDelay > 0) {
        ops->SetInterfaceBounceDelay(request.m_iInterfaceBounceDelay);
        ops->ProcessNetworkDisconnect(connection);
    }
    return StatusReply(reply, ops->ManageInterfaces(request.m_lstIfNames, connection, false) == 0);
}

MessageSPtr BounceManagedMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                        const CBackendServerOpsIf* operations,
                                                        int connectionId)
{
    QS_LOG_DEBUG(s_bounceManagedLog, L"Inside BounceManagedMessageHandler()");
    JSON_WRAPPER::CBounceManagedRequest request;
    // An undecodable request is reported as an invalid one.
    if (!DecodeRequest(message, request) || !IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_bounceManagedLog, L"ProcessMessage: Bounce managed request is invalid.");
        return MessageSPtr();
    }
    const ConnectionSPtr connection = ConnectionOf(s_bounceManagedLog, connectionId, message.m_id);
    if (connection.null())
        return MessageSPtr();
    CBackendServerOpsIf* ops = Ops(operations);
    if (request.m_bNow) {
        QS_LOG_INFO(s_bounceManagedLog,
                    L"BounceManaged::now=true, initiating the Bounce of Managed interfaces");
        ops->BounceManaged(connection);
        return MessageSPtr();
    }
    QS_LOG_INFO(s_bounceManagedLog,
                L"BounceManaged::now=false, initiating the Bounce of Managed interfaces later.");
    int delay = request.m_iInterfaceBounceDelay;
    QS_LOG_DEBUG(s_bounceManagedLog, L"BounceManaged::interfaceBounceDelay - " << delay);
    if (delay < 1) {
        delay = 5;
        QS_LOG_DEBUG(s_bounceManagedLog, L" Setting Interface Bounce Delay to default 5 minutes.");
    }
    ops->SetInterfaceBounceDelay(delay);
    return MessageSPtr();
}

MessageSPtr AuthStatusUpdateMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                           const CBackendServerOpsIf* operations,
                                                           int connectionId)
{
    QS_LOG_DEBUG(s_authStatusLog, L"Inside AuthStatusUpdateMessageHandler()");
    JSON_WRAPPER::CAuthStatusUpdateRequest request;
    if (!DecodeRequest(message, request) || !IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_authStatusLog, L"ProcessMessage: Auth status update request is invalid.");
        return MessageSPtr();
    }
    if (request.IsValidStatus())
        QS_LOG_INFO(s_authStatusLog, L"AuthStatusUpdate=success");
    else
        QS_LOG_INFO(s_authStatusLog, L"AuthStatusUpdate=failure");
    return MessageSPtr();
}

MessageSPtr AuthServerReachableMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                              const CBackendServerOpsIf* operations,
                                                              int connectionId)
{
    QS_LOG_DEBUG(s_reachableLog, L"Inside AuthServerReachableMessageHandler()");
    JSON_WRAPPER::CAuthServerReachableRequest request;
    if (!DecodeRequest(message, request) || !IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_reachableLog, L"ProcessMessage: Auth server reachable request is invalid.");
        return MessageSPtr();
    }
    std::string type;
    const std::string wanted = StringUtils::toLower(request.m_sIfName);
    for (const VELMAR_COMMON::NwIfInfo& record :
         VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(true, true)) {
        if (StringUtils::toLower(record.m_szIfName) == wanted) {
            QS_LOG_DEBUG(s_reachableLog,
                         L"Found match for the AuthServerReachable::ifName=" << Widen(record.m_szIfName));
            type = record.m_szType;
            break;
        }
    }
    QS_LOG_DEBUG(s_reachableLog, L"IfType=" << Widen(type) << L" for IfName=" << Widen(request.m_sIfName));
    Ops(operations)->HandleAuthServerReachable(type, request.m_bReachable);
    // Type 34 expects no reply: this one is never sent.
    return MessageSPtr(new JSON_WRAPPER::Message(JSON_WRAPPER::MT_NONE_RESPONSE));
}

MessageSPtr UpdateSentrelInfoMessageHandler::ProcessMessage(const JSON_WRAPPER::Message& message,
                                                            const CBackendServerOpsIf* operations,
                                                            int connectionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QS_LOG_DEBUG(s_sentrelInfoLog, L"Inside UpdateSentrelInfoMessageHandler()");
    JSON_WRAPPER::CUpdateSentrelInfoRequest request;
    if (!DecodeRequest(message, request)) {
        QS_LOG_ERROR(s_sentrelInfoLog, L"Failed deserialize the UpdateSentrelInfo network message");
        return MessageSPtr();
    }
    if (!IsValid(operations, connectionId, request)) {
        QS_LOG_ERROR(s_sentrelInfoLog, L"ProcessMessage: Update Sentrel info request is invalid.");
        return MessageSPtr();
    }
    QS_LOG_DEBUG(s_sentrelInfoLog, L"Processing UpdateSentrelInfoRequest ");
    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetSentrelInfoFile();

    // The record is read only to apply the same-user rule of a clearing
    // record; it is kept as sent.
    JSON_WRAPPER::CSentrelInfo incoming;
    std::string json;
    const bool isRecord =
        JSON_WRAPPER::CSentrelInfo::Decipher(request.m_sEncryptedInfo, json) && incoming.Parse(json);
    std::fill(json.begin(), json.end(), '\0');
    if (!isRecord) {
        QS_LOG_ERROR(s_sentrelInfoLog, L"ProcessMessage: Update Sentrel info content ("
                                           << request.m_sEncryptedInfo.size()
                                           << L" bytes) is not a stored-credentials record. Not written.");
        return MessageSPtr();
    }
    if (incoming.m_sPassword.empty()) {
        JSON_WRAPPER::CSentrelInfo stored;
        std::string storedText;
        std::string storedJson;
        const bool storedRecord = JSON_WRAPPER::CSentrelInfo::ReadFile(path, storedText) &&
                                  JSON_WRAPPER::CSentrelInfo::Decipher(storedText, storedJson) &&
                                  stored.Parse(storedJson);
        std::fill(storedJson.begin(), storedJson.end(), '\0');
        if (!storedRecord || !StringUtils::caseIgnoreCmp(stored.m_sUserName, incoming.m_sUserName)) {
            QS_LOG_INFO(s_sentrelInfoLog, L"ProcessMessage: Not clearing Sentrel info for user - "
                                              << Widen(incoming.m_sUserName)
                                              << L" as it does not hold that user's credentials.");
            return MessageSPtr();
        }
    }
    QS_LOG_DEBUG(s_sentrelInfoLog, L"Writing the contents into Sentrel info file");
    if (JSON_WRAPPER::CSentrelInfo::WriteFile(path, request.m_sEncryptedInfo))
        QS_LOG_DEBUG(s_sentrelInfoLog, L"Successfully written configuration to Sentrel info file ");
    else
        QS_LOG_ERROR(s_sentrelInfoLog, L"Failed to open the Sentrel info file");
    return MessageSPtr();
}

} // namespace MAC_AGENT
