// IInterfaceStateListener: the agent core's per-interface event interface to
// its user interface, called from the core's threads. Every operation returns
// at once except ShowServerCertificateWarning, which waits for the user. The
// headless service's build keeps the whole interface; its listener answers
// the certificate warning with "do not proceed" and a log line.
#pragma once

#include <list>
#include <string>

#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"
#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/InterfaceActionListener.h"
#include "SentrelPluginManager/auth/StatusUpdateInfo.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/AgentConfTypes.h"

class IInterfaceStateListener {
public:
    virtual void NewInterface(const CClientNetworkInterface& iface,
                              IInterfaceActionListener* actionListener) = 0;
    virtual void RemoveInterface(const std::wstring& ifName) = 0;
    virtual void InterfaceUp(const std::wstring& ifName, const CClientNetworkInterface& iface) = 0;
    virtual void InterfaceDown(const std::wstring& ifName) = 0;
    virtual void SessionActive(const std::wstring& ifName) = 0;
    virtual void StartNewSession(const std::wstring& ifName) = 0;
    // server: UTF-8, empty when no server is available.
    virtual void AuthServerAvailable(const std::wstring& ifName, const std::string& server) = 0;
    virtual void ReadyForAuth(const std::wstring& ifName) = 0;
    virtual void WaitingForUserCredentials(const std::wstring& ifName) = 0;
    virtual void UpdateAgentSettings(const std::wstring& ifName, const tagAgentSettings& settings) = 0;
    virtual void AuthInProgress(const std::wstring& ifName) = 0;
    virtual void UpdateStatus(const tagStatusUpdateInfo& info) = 0;
    virtual void Notify(const std::wstring& source, const std::wstring& message, const std::wstring& url) = 0;
    virtual void AuthSuccess(const std::wstring& ifName, const std::list<std::wstring>& messages,
                             VELMAR_COMMON::tagHealthState health, const std::wstring& remediationUrl) = 0;
    virtual void AuthFail(const std::wstring& ifName, const std::wstring& message, bool isError) = 0;
    virtual void RemediationResult(const std::wstring& ifName, const std::list<std::wstring>& messages,
                                   VELMAR_COMMON::tagHealthState health,
                                   const std::wstring& remediationUrl) = 0;
    virtual void SetManagedState(const std::wstring& ifName, bool managed) = 0;
    virtual void ShowManagedAction(const std::wstring& ifName, bool show) = 0;
    virtual void InitiateLogout(const std::wstring& ifName) = 0;
    virtual void WaitForAuthServer(const std::wstring& ifName) = 0;
    // The password is never logged or shown.
    virtual void UsingCachedCredentials(const std::wstring& ifName, const std::string& user,
                                        const std::string& password) = 0;
    virtual void AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                                  const std::string& upgradeAction, const std::string& installerUrl) = 0;
    // Bit 0 hide the retry button, bit 1 the logout button, bit 2 the quit option.
    virtual void SetButtonStates(const std::wstring& ifName, unsigned int bits) = 0;
    virtual void DiagnosticLogMessage(const tagDiagnosticLogLevel& level, const std::wstring& message) = 0;
    virtual void ReloadSentrelPlugin(int waitSeconds) = 0;
    virtual void UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode& mode) = 0;
    // 1 proceed, 0 do not proceed, -1 when no dialog could be shown. The
    // pointer is ignored.
    virtual VELMAR_COMMON::ServerCertWarningSelection ShowServerCertificateWarning(const std::wstring& server,
                                                                                   const void* context) = 0;
    virtual ~IInterfaceStateListener() = default;
};
