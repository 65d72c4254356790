// The headless service's interface-state listener. It keeps what a plug-in
// connecting later must be shown (the last health result, a pending upgrade
// offer, the button visibility, the last notice, and each interface's status)
// and pushes every change to the connected plug-ins through the service core.
// Pushes and status answers happen only in run-as mode Service (2).
//
// Threads: the interface operations run on the agent controller's thread,
// which alone touches the three maps. The status queries also run on the
// local server's threads; the record lock guards the four records only and is
// never held while the service core is called (a health push reads the
// record back). The run-as mode is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"

namespace AGENT_SERVICE {

struct InterfaceStatus {
    bool authenticated = false;
    int32_t healthState = 0; // tagHealthState, 4 after an authentication failure
};

class CUIInterfaceStateListener : public IInterfaceStateListener {
public:
    static constexpr int32_t AUTH_FAILED_HEALTH_STATE = 4;

    // ops: the service core, not owned; null stores but pushes nothing.
    explicit CUIInterfaceStateListener(CAgentBackendOpsIf* ops);
    ~CUIInterfaceStateListener() override;
    CUIInterfaceStateListener(const CUIInterfaceStateListener&) = delete;
    CUIInterfaceStateListener& operator=(const CUIInterfaceStateListener&) = delete;

    void NewInterface(const CClientNetworkInterface& iface,
                      IInterfaceActionListener* actionListener) override;
    void RemoveInterface(const std::wstring& ifName) override;
    void InterfaceUp(const std::wstring& ifName, const CClientNetworkInterface& iface) override;
    void InterfaceDown(const std::wstring& ifName) override;
    void SessionActive(const std::wstring& ifName) override;
    void StartNewSession(const std::wstring& ifName) override;
    void AuthServerAvailable(const std::wstring& ifName, const std::string& server) override;
    void ReadyForAuth(const std::wstring& ifName) override;
    void WaitingForUserCredentials(const std::wstring& ifName) override;
    void UpdateAgentSettings(const std::wstring& ifName, const tagAgentSettings& settings) override;
    void AuthInProgress(const std::wstring& ifName) override;
    void UpdateStatus(const tagStatusUpdateInfo& info) override;
    void Notify(const std::wstring& source, const std::wstring& message, const std::wstring& url) override;
    void AuthSuccess(const std::wstring& ifName, const std::list<std::wstring>& messages,
                     VELMAR_COMMON::tagHealthState health, const std::wstring& remediationUrl) override;
    void AuthFail(const std::wstring& ifName, const std::wstring& message, bool isError) override;
    void RemediationResult(const std::wstring& ifName, const std::list<std::wstring>& messages,
                           VELMAR_COMMON::tagHealthState health, const std::wstring& remediationUrl) override;
    void SetManagedState(const std::wstring& ifName, bool managed) override;
    void ShowManagedAction(const std::wstring& ifName, bool show) override;
    void InitiateLogout(const std::wstring& ifName) override;
    void WaitForAuthServer(const std::wstring& ifName) override;
    void UsingCachedCredentials(const std::wstring& ifName, const std::string& user,
                                const std::string& password) override;
    void AgentUpgradeInfo(const std::wstring& ifName, const std::string& agentVersion,
                          const std::string& upgradeAction, const std::string& installerUrl) override;
    void SetButtonStates(const std::wstring& ifName, unsigned int bits) override;
    void DiagnosticLogMessage(const tagDiagnosticLogLevel& level, const std::wstring& message) override;
    void ReloadSentrelPlugin(int waitSeconds) override;
    void UpdateAgentRunAsMode(const VELMAR_COMMON::ApplicationRunTypeMode& mode) override;
    // Nobody is asked in the service: do not proceed (0), logged.
    VELMAR_COMMON::ServerCertWarningSelection ShowServerCertificateWarning(const std::wstring& server,
                                                                           const void* context) override;
    void RemoteDesktopSessionNotAllowed(const std::wstring& ifName);

    void SetAuthState(const std::wstring& ifName, bool authenticated, int32_t healthState);
    void ResetState(const std::wstring& ifName);
    IInterfaceActionListener* GetInterfaceActionListener(const std::wstring& ifName);
    bool IsAuthenticated(const std::wstring& ifName);
    int32_t GetHealthState(const std::wstring& ifName);
    VELMAR_COMMON::ApplicationRunTypeMode GetAgentRunAsMode() const
    {
        return static_cast<VELMAR_COMMON::ApplicationRunTypeMode>(m_iRunAsMode.load());
    }

    // Fill the status message of a new connection and the health message of
    // a health push; true when the health state is neither 0 nor 4. A pending
    // upgrade offer placed in a status message is dropped only when the
    // answer is true (the message then goes out).
    bool GetAgentServiceStatus(JSON_WRAPPER::CAgentServiceStatusMessage* message);
    bool GetLastHealthCheckResult(JSON_WRAPPER::CAgentHealthStatus* record);

private:
    // Whether a push may go out; logs the reason when not.
    bool CanPush(const wchar_t* operation, const wchar_t* what) const;
    bool IsKnown(const std::wstring& ifName) const;
    void StoreHealthResult(const wchar_t* operation, const std::wstring& ifName,
                           const std::list<std::wstring>& messages, VELMAR_COMMON::tagHealthState health,
                           const std::wstring& url, bool isError);

    std::map<std::wstring, IInterfaceActionListener*> m_mActionListeners;
    std::map<std::wstring, IInterfaceActionListener*> m_mActionListenersByDisplayName;
    std::map<std::wstring, InterfaceStatus> m_mInterfaceStatus;
    JSON_WRAPPER::CAgentHealthStatus m_lastHealthCheckResult;
    JSON_WRAPPER::CAgentUpgradeInfo m_upgradeInfo;
    JSON_WRAPPER::CAgentButtonsState m_buttonsState;
    JSON_WRAPPER::CAgentNotifyMessage m_notifyMessage;
    std::mutex m_recordLock;
    CAgentBackendOpsIf* m_pOps;
    std::atomic<int32_t> m_iRunAsMode{0};
};

} // namespace AGENT_SERVICE
