// CUIInterfaceStateListener: the plug-in's interface-state listener. Turns the
// agent core's per-interface events into user-interface messages, keeps a
// small state map per interface, hands credentials to the core (cached ones,
// or empty ones in health-only mode) or asks the user for them, and runs the
// server-certificate warning on the main loop.
//
// Thread safety: the core calls the slots from its own threads, the plug-in
// controller calls the login, logout, reset and power operations from the
// main thread. One re-entrant lock guards the map, the cached credentials,
// the session state, the health-only and sleeping flags and the run-as mode;
// it is held for each operation and released before an action listener is
// called or the certificate warning is shown. No operation throws.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/UIMessages/UIMessagePoster.h"
#include "platform/CoreFoundation/CFString.h"

// The texts of the server-certificate warning.
struct CertificateWarningTexts {
    std::wstring messageText;
    std::wstring informativeText;
    std::wstring yesButton; // the first button, the default
    std::wstring noButton;
};

// Shows the certificate warning modally, on the main loop.
class ICertificateWarningAlert {
public:
    virtual ~ICertificateWarningAlert() = default;
    // 1 the first button was chosen, 0 any other answer, -1 when no alert
    // could be made.
    virtual int Run(const CertificateWarningTexts& texts) = 0;
};

enum tagInterfaceState : int32_t {
    IF_STATE_IDLE = 0,
    IF_STATE_AUTH_IN_PROGRESS = 2,
    IF_STATE_WAITING_FOR_CREDENTIALS = 5,
    IF_STATE_AUTH_SERVER_AVAILABLE = 6,
    IF_STATE_AUTHENTICATED = 7,
    IF_STATE_READY_FOR_AUTH = 8,
    IF_STATE_CREDENTIALS_SUBMITTED = 9,
};

enum QS_SESSION_AUTH_STATE : int32_t {
    QS_SESSION_NONE = 0,
    QS_SESSION_CREDENTIALS_SUBMITTED = 1,
    QS_SESSION_AUTH_SUCCESS = 2,
    QS_SESSION_AUTH_FAILED = 4,
    QS_SESSION_LOGGED_OUT = 8,
    QS_SESSION_RESET = 16,
};

struct InterfaceInfo {
    bool authenticated = false;
    tagInterfaceState state = IF_STATE_IDLE;
    IInterfaceActionListener* actionListener = nullptr; // not owned
    std::wstring displayName;
    std::wstring interfaceName;
    int32_t upCount = 1; // changed under the listener's lock
};

class CUIInterfaceStateListener : public IInterfaceStateListener {
public:
    using Version = std::array<int, 4>;
    // The build's own version numbers.
    static Version BuildVersion();

    // poster: null posts through a notification center whose object is
    // "CUIInterfaceStateListener". alert: null shows no certificate warning
    // (answers -1).
    explicit CUIInterfaceStateListener(std::shared_ptr<IUIMessagePoster> poster = nullptr,
                                       std::shared_ptr<ICertificateWarningAlert> alert = nullptr,
                                       Version runningVersion = BuildVersion());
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
    // Blocks the calling core thread until the user answers on the main loop,
    // or until StopCertificateWarnings.
    VELMAR_COMMON::ServerCertWarningSelection ShowServerCertificateWarning(const std::wstring& server,
                                                                           const void* context) override;

    // The plug-in controller's operations (main thread). Either text may be
    // absent.
    void LoginAllAvailableInterfaces(CFStringRef userName, CFStringRef password);
    void LogoutAllConnectedInterfaces();
    void ResetAllConnectedInterfaces();
    void SetSystemPowerState(tagSystemPowerState state);
    VELMAR_COMMON::ApplicationRunTypeMode GetAgentRunAsMode() const;

    void LoginInterface(CFStringRef ifName, CFStringRef userName, CFStringRef password);
    void SendAuthStatus(QS_SESSION_AUTH_STATE state);
    bool IsAnyInterfaceActive() const;
    bool IsAnyInterfaceForInterfaceState(tagInterfaceState state) const;
    bool IsAuthenticated(const std::wstring& ifName) const;
    tagInterfaceState GetInterfaceState(const std::wstring& ifName) const;
    QS_SESSION_AUTH_STATE GetSessionAuthState() const;
    int32_t GetUpCount(const std::wstring& ifName) const;

    // Ends every pending certificate warning with -1 and answers later ones
    // with -1 at once. Called before the core is stopped, since the main
    // thread then joins the very thread that waits.
    void StopCertificateWarnings();

    // The process-wide counters of suppressed interface-down events and of
    // upgrade offers, back to their values at load.
    static void ResetProcessCounters();

private:
    struct WarningState;

    void SetInterfaceState(const std::wstring& ifName, bool authenticated, tagInterfaceState state);
    void ResetState(const std::wstring& ifName) { SetInterfaceState(ifName, false, IF_STATE_IDLE); }
    IInterfaceActionListener* GetInterfaceActionListener(const std::wstring& ifName) const;
    bool HasCachedCredentials() const;
    void ClearCachedCredentials();
    void Post(std::unique_ptr<C_Message> message);

    std::shared_ptr<IUIMessagePoster> m_poster;
    std::shared_ptr<ICertificateWarningAlert> m_alert;
    const Version m_runningVersion;

    mutable std::recursive_mutex m_mutex;
    bool m_bIsHealthOnly = false;
    QS_SESSION_AUTH_STATE m_sessionAuthState = QS_SESSION_NONE;
    std::string m_cachedUserName;
    std::string m_cachedPassword; // never logged
    std::map<std::wstring, InterfaceInfo> m_interfaces;
    VELMAR_COMMON::ApplicationRunTypeMode m_runAsMode = VELMAR_COMMON::RUN_TYPE_MODE_UNKNOWN;
    bool m_bSleeping = false;

    std::shared_ptr<WarningState> m_warnings;
};
