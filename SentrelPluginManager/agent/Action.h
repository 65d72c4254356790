// CAction: one unit of work for the controller thread, shared as CActionSPtr
// by its producer, the queue and the controller. Getters return copies or new
// references, never the action's own storage.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "JSONWrapper/messaging/control/BounceRequest.h"
#include "JSONWrapper/messaging/control/NotificationRequest.h"
#include "JSONWrapper/messaging/control/RestartSessionRequest.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/StatusUpdateInfo.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"
#include "common/SystemUtils/AgentConfTypes.h"

// Values are fixed; 19 to 31 and 38 to 47 are unused.
enum tagActionType : int32_t {
    NO_OP = 0,
    USER_CREDENTIALS = 1,
    AUTH_SERVERS = 2,
    IF_UP = 3,
    IF_DOWN = 4,
    HEALTH_STATE_CHANGE = 5,
    NOTIFICATION = 6,
    BOUNCE = 7,
    LOGOUT = 8,
    RECONNECT = 9,
    CONTROL_CONNECTION_DOWN = 10,
    TOGGLE_STATE = 11,
    BACKEND_UP = 12,
    BACKEND_DOWN = 13,
    AGENT_OUTDATED = 14,
    POWER_STATE_CHANGE = 15,
    RESTARTSESSION = 16,
    REGISTER_ACK_RECEIVED = 17,
    KEEPALIVE_ACK_RECEIVED = 18,
    NEW_INTERFACE = 32,
    AUTH_IN_PROGRESS = 33,
    UPDATE_STATUS = 34,
    AUTH_RESULT = 35,
    DIAG_LOG_MSG = 36,
    AGENT_LIBRARY_OUTDATED = 37,
    START_HEALTH_CHECK = 48,
    STOP_HEALTH_CHECK = 49,
    AGENT_SERVICE_UP = 50,
    AGENT_SERVICE_DOWN = 51,
};

class CAction;
typedef std::shared_ptr<CAction> CActionSPtr;

class CAction {
public:
    CAction();
    CAction(tagActionType type, const std::wstring& ifName);
    CAction(const CAction&) = default;
    CAction& operator=(const CAction&) = default;
    virtual ~CAction();

    // Fills the type-name table once per process; safe under concurrent first use.
    static void BuildActionTypeMap();
    // "IF_UP (3)"; "Unknown Action Type (20)" for a value without a name.
    static std::string GetActionTypeAsString(int32_t type);
    std::string GetActionTypeAsString() const { return GetActionTypeAsString(m_eActionType); }

    void SetActionType(tagActionType type) { m_eActionType = type; }
    tagActionType GetActionType() const { return m_eActionType; }
    // Stamps the current wall-clock time in milliseconds.
    void SetCreateTimeMs();
    int64_t GetCreateTimeMs() const { return m_lCreateTimeMs; }
    void SetIfName(const std::wstring& name) { m_wsIfName = name; }
    std::wstring GetIfName() const { return m_wsIfName; }
    void SetClientNetworkInterface(const CClientNetworkInterface& iface) { m_NetworkInterface = iface; }
    CClientNetworkInterface GetClientNetworkInterface() const { return m_NetworkInterface; }
    void SetAuthServerList(const std::list<std::string>& servers) { m_lstAuthServers = servers; }
    std::list<std::string> GetAuthServerList() const { return m_lstAuthServers; }
    void SetServerCommunicationMode(VELMAR_COMMON::ServerCommunicationModeType mode) { m_eCommMode = mode; }
    VELMAR_COMMON::ServerCommunicationModeType GetServerCommunicationMode() const { return m_eCommMode; }
    void SetAuthInfo(const CUserAuthInfo& info) { m_AuthInfo = info; }
    CUserAuthInfo GetAuthInfo() const { return m_AuthInfo; }
    void SetBounceRequest(const CBounceRequestSPtr& request) { m_spBounceRequest = request; }
    CBounceRequestSPtr GetBounceRequest() const { return m_spBounceRequest; }
    void SetNotificationRequest(const CNotificationRequestSPtr& request)
    {
        m_spNotificationRequest = request;
    }
    CNotificationRequestSPtr GetNotificationRequest() const { return m_spNotificationRequest; }
    void SetRestartSessionRequest(const CRestartSessionRequestSPtr& request) { m_spRestartRequest = request; }
    CRestartSessionRequestSPtr GetRestartSessionRequest() const { return m_spRestartRequest; }
    void SetUpdateStatusInfo(const tagStatusUpdateInfo& info) { m_UpdateStatusInfo = info; }
    tagStatusUpdateInfo GetUpdateStatusInfo() const { return m_UpdateStatusInfo; }
    void SetPowerState(tagSystemPowerState state) { m_ePowerState = state; }
    tagSystemPowerState GetPowerState() const { return m_ePowerState; }
    void SetAuthResult(const CHealthEvaluationResponseSPtr& result) { m_spAuthResult = result; }
    CHealthEvaluationResponseSPtr GetAuthResult() const { return m_spAuthResult; }
    void SetAgentVersion(const std::string& version) { m_sAgentVersion = version; }
    std::string GetAgentVersion() const { return m_sAgentVersion; }
    void SetInstallerURL(const std::string& url) { m_sInstallerURL = url; }
    std::string GetInstallerURL() const { return m_sInstallerURL; }
    void SetUpgradeAction(const std::string& action) { m_sUpgradeAction = action; }
    std::string GetUpgradeAction() const { return m_sUpgradeAction; }
    void SetForceHealthCheck(bool force) { m_bForceHealthCheck = force; }
    bool GetForceHealthCheck() const { return m_bForceHealthCheck; }

private:
    static std::map<int32_t, std::string> m_mActionType;

    tagActionType m_eActionType = NO_OP;
    int64_t m_lCreateTimeMs = 0;
    std::wstring m_wsIfName;
    CClientNetworkInterface m_NetworkInterface;
    std::list<std::string> m_lstAuthServers;
    VELMAR_COMMON::ServerCommunicationModeType m_eCommMode = VELMAR_COMMON::SERVER_COMMUNICATION_MODE_UNKNOWN;
    CUserAuthInfo m_AuthInfo;
    CBounceRequestSPtr m_spBounceRequest;
    CNotificationRequestSPtr m_spNotificationRequest;
    CRestartSessionRequestSPtr m_spRestartRequest;
    tagStatusUpdateInfo m_UpdateStatusInfo;
    tagSystemPowerState m_ePowerState = SYSTEM_POWER_STATE_NONE;
    CHealthEvaluationResponseSPtr m_spAuthResult;
    std::string m_sAgentVersion;
    std::string m_sInstallerURL;
    std::string m_sUpgradeAction;
    bool m_bForceHealthCheck = false;
};
