// The eight pushes of the headless service to its connected agent plug-ins,
// shared by the service core (which forwards them) and the message processor
// (which sends them). A push answers true when it went out.
#pragma once

#include <string>

#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"

class IAgentServicePushes {
public:
    virtual ~IAgentServicePushes() = default;
    virtual void SendHealthCheckResultNotification() = 0;
    virtual bool SendAgentUpgradeInfoNotification(const std::wstring& ifName, const std::string& agentVersion,
                                                  const std::string& upgradeAction,
                                                  const std::string& installerUrl) = 0;
    virtual bool SendAgentNotifyNotification(const std::wstring& ifName, const std::wstring& message,
                                             const std::wstring& url) = 0;
    virtual bool SendDiagnosticLogMsgNotification(int level, const std::wstring& message) = 0;
    virtual bool SendUpdateAgentSettingsNotification(const std::wstring& ifName,
                                                     const tagAgentSettings& settings) = 0;
    virtual bool SendAgentButtonsStateNotification(const std::wstring& ifName, int bits) = 0;
    virtual bool SendInterfaceDownNotification(const std::wstring& ifName) = 0;
    virtual bool SendUpdateStatusNotification(const std::wstring& level, const std::wstring& status) = 0;
};
