// IAgentControl: how the local-service clients' message handlers reach the
// agent controller, on the clients' reader threads. The first group carries
// the posture service's notices, the Agent... group the state the headless
// agent service pushes to the plug-in, SetClientId follows either banner.
#pragma once

#include <string>

#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"
#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "SentrelPluginManager/auth/StatusUpdateInfo.h"

class IAgentControl {
public:
    virtual void DisplayMessage(const std::string& level, const std::string& message) = 0;
    virtual void HealthInfoChanged(bool force) = 0;
    virtual void InterfaceUp(const CClientNetworkInterface& iface) = 0;
    virtual void InterfaceDown(const std::wstring& ifName, bool flag) = 0;
    virtual void AgentHealthStatus(const std::wstring& ifName, const CHealthEvaluationResponse& response) = 0;
    virtual void AgentNotifyMessage(const std::wstring& ifName, const std::wstring& message,
                                    const std::string& url) = 0;
    virtual void AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                  const std::string& upgradeAction, const std::string& installerUrl) = 0;
    virtual void AgentButtonsState(const std::wstring& ifName, unsigned int state) = 0;
    virtual void AgentDiagnosticLogMessage(int level, const std::wstring& message) = 0;
    virtual void AgentUpdateAgentSettings(const std::wstring& ifName, const AgentSettings& settings) = 0;
    virtual void AgentUpdateStatus(const StatusUpdateInfo& info) = 0;
    virtual void ReloadSentrelPlugin(int waitSeconds) = 0;
    virtual void SetClientId(const std::string& serverName, const std::string& clientId) = 0;
    virtual ~IAgentControl() = default;
};
