// User-interface messages: numbered dictionaries posted as distributed
// notifications to the plug-in's user-interface controller. One builder per
// posted type (typed values in, the message dictionary out) and one typed
// reader; every poster and the reader use only these.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/CoreFoundationUtils/Message.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"

// ---- Notification names and the listener's object ----
#define kUINotificationAutoUpdate "sentrleAutoUpdateNotificationUI"
#define kUINotificationRestartSessions "com.korvelnetworks.sentrel.notificationcenter"
#define kUIListenerComponentName "CUIInterfaceStateListener"

// ---- Keys ----
#define kUIKeyMessageType CFSTR("MessageType")
#define kUIKeyInterfaceName CFSTR("InterfaceName")
#define kUIKeyHealthOnlyMode CFSTR("HealthOnlyMode")
#define kUIKeyOperationMode CFSTR("OperationMode")
#define kUIKeyCacheCredsForDays CFSTR("CacheCredsForDays")
#define kUIKeyApplicationMode CFSTR("ApplicationMode")
#define kUIKeySupportEmailAddress CFSTR("SupportEmailAddress")
#define kUIKeyUserNameLabel CFSTR("UserNameLabel")
#define kUIKeyPasswordLabel CFSTR("PasswordLabel")
#define kUIKeyAuthState CFSTR("AuthState")
#define kUIKeyMessageList CFSTR("ZARNMsgList")
#define kUIKeyMessageURL CFSTR("ZARNMsgURL")
#define kUIKeyMessage CFSTR("ZARNMsg")
#define kUIKeyHealthState CFSTR("HealthState")
#define kUIKeyDiagnosticMessage CFSTR("DiagnosticMessage")
#define kUIKeyDiagnosticMessageLevel CFSTR("DiagnosticMessageLevel")
#define kUIKeyHideLogOutButton CFSTR("HideLogOutButton")
#define kUIKeyHideRetryButton CFSTR("HideRetryButton")
#define kUIKeyHideQuitOption CFSTR("HideQuitOption")
#define kUIKeyInstallerVersion CFSTR("QSInstallerVersion")
#define kUIKeyDownloadError CFSTR("AutoUpdateFileDownloadError")
#define kUIKeyDownloadProgress CFSTR("AutoUpdateFileDownloadProgress")
#define kUIKeyUsername CFSTR("Username")
#define kUIKeyRunMode CFSTR("UpdateAgentRunMode")
#define kUIKeyReloadWaitTime CFSTR("ReloadWaitTime")
// The platform's error keys, inside the download-failure dictionary.
#define kUIKeyErrorDescription CFSTR("NSLocalizedDescription")
#define kUIKeyErrorFailureReason CFSTR("NSLocalizedFailureReason")
#define kUIKeyErrorRecoveryOptions CFSTR("NSLocalizedRecoveryOptions")

// ---- Message types ----
enum UIMessageType : int32_t {
    UI_MSG_NEW_INTERFACE = 1,
    UI_MSG_UNUSED = 2,
    UI_MSG_WAITING_FOR_CREDENTIALS = 3,
    UI_MSG_AGENT_SETTINGS = 4,
    UI_MSG_AUTH_STATE = 5,
    UI_MSG_INTERFACE_DOWN = 6,
    UI_MSG_AUTH_IN_PROGRESS = 7,
    UI_MSG_STATUS = 8,
    UI_MSG_READY_FOR_AUTH = 9,
    UI_MSG_REMOVE_INTERFACE = 10,
    UI_MSG_REMEDIATION_RESULT = 11,
    UI_MSG_NOTIFY = 12,
    UI_MSG_AUTH_SERVER_AVAILABLE = 13,
    UI_MSG_DIAGNOSTIC_LOG = 14,
    UI_MSG_BUTTON_STATES = 15,
    UI_MSG_UPGRADE_OFFER = 16,
    UI_MSG_DOWNLOAD_REQUEST = 17,
    UI_MSG_DOWNLOAD_FINISHED = 18,
    UI_MSG_DOWNLOAD_FAILED = 19,
    UI_MSG_DOWNLOAD_PROGRESS = 20,
    UI_MSG_VPN_USER_NAME = 21,
    UI_MSG_RUN_AS_MODE = 22,
    UI_MSG_RELOAD_PLUGIN = 23,
};

// ---- Value sets ----
enum UIAuthState : int64_t {
    UI_AUTH_SUCCESS = 1,
    UI_AUTH_FAILED = 2,
    UI_AUTH_FAILED_WITH_ERROR = 3,
    UI_AUTH_NO_DISPLAY = 4,
};
enum UIHealthState : int64_t {
    UI_HEALTH_NOT_SET = 0,
    UI_HEALTH_HEALTHY = 1,
    UI_HEALTH_PENDING = 2,
    UI_HEALTH_QUARANTINE = 3,
};
enum UIOperationMode : int64_t {
    UI_OPERATION_NOT_SET = 0,
    UI_OPERATION_AUTH_ONLY = 1,
    UI_OPERATION_HEALTH_ONLY = 2,
    UI_OPERATION_AUTH_AND_HEALTH = 3,
};
enum UIApplicationMode : int64_t {
    UI_APPLICATION_VPN_ONLY = 1,
    UI_APPLICATION_AGENT_ONLY = 2,
    UI_APPLICATION_AGENT_AND_VPN = 3,
};
enum UIRunMode : int64_t {
    UI_RUN_AGENT = 1,
    UI_RUN_SERVICE = 2,
    UI_RUN_BOTH = 3,
};
// Diagnostic levels as the agent numbers them: 2 error, 1 warning, any
// other information.
const char* UIDiagnosticLevelText(int level);

// A text item: wide text is read as UTF-32, narrow text as UTF-8.
class UIText {
public:
    UIText(const std::string& text) : m_narrow(text), m_wide(false) {}
    UIText(const char* text) : m_narrow(text ? text : ""), m_wide(false) {}
    UIText(const std::wstring& text) : m_wideText(text), m_wide(true) {}
    UIText(const wchar_t* text) : m_wideText(text ? text : L""), m_wide(true) {}
    // A new platform string, or null when the text does not convert.
    CFStringRef Create() const;

private:
    std::string m_narrow;
    std::wstring m_wideText;
    bool m_wide;
};

namespace UIMessages {

using Built = std::unique_ptr<C_Message>;

struct AgentSettings {
    bool healthOnlyMode = false;
    int64_t operationMode = UI_OPERATION_NOT_SET;
    int64_t cacheCredsForDays = 15;
    int64_t applicationMode = UI_APPLICATION_AGENT_ONLY;
    UIText supportEmailAddress = std::string();
    UIText userNameLabel = std::string();
    UIText passwordLabel = std::string();
};

// Each builder gives the whole message; a text that does not convert is
// left out. Only NewInterface gives null ("not built") for such a text, and
// null from any builder means the dictionary itself could not be made.
Built NewInterface(const UIText& displayName);
Built WaitingForCredentials(const UIText& interfaceName);
Built AgentSettingsMessage(const AgentSettings& settings);
Built AuthSuccess(int64_t authState, const std::vector<UIText>& messages, const UIText& url,
                  int64_t healthState);
Built AuthFailure(int64_t authState, const UIText& message);
// Type 5 with "AuthState" alone.
Built AuthStatus(int64_t authState);
Built InterfaceDown();
Built AuthInProgress();
Built Status(const UIText& message, int64_t textId);
Built ReadyForAuth();
Built RemoveInterface();
Built RemediationResult(const std::vector<UIText>& messages, const UIText& url, int64_t healthState);
Built Notice(const UIText& message, const UIText& url);
Built AuthServerAvailable();
Built DiagnosticLog(const UIText& message, int level);
Built ButtonStates(bool hideLogOut, bool hideRetry, bool hideQuit);
Built UpgradeOffer(const UIText& url, const UIText& version);
Built DownloadRequest(const UIText& url, const UIText& version);
Built DownloadFinished(const UIText& path);
Built DownloadFailed(const UIText& description, const UIText& failureReason, const UIText& recovery);
// The same with the error's texts in that order, as many as the error has
// (the nested dictionary holds only those).
Built DownloadFailed(const std::vector<UIText>& errorTexts);
Built DownloadProgress(int64_t percent);
Built VPNUserName(const UIText& name);
Built RunAsMode(int64_t mode);
Built ReloadPlugin(int64_t waitSeconds);
// The restart request of a second instance: an empty dictionary, since a
// delivery without user info is dropped.
Built RestartRequest();

} // namespace UIMessages

// A number item: present only when the item is a number; its low 32 bits.
struct UINumber {
    bool present = false;
    int32_t value = 0;
};

struct UIDownloadError {
    std::optional<std::wstring> description;
    std::optional<std::wstring> failureReason;
    std::optional<std::wstring> recovery;
};

// Reads a received message. Nothing here throws: a missing item or one of
// another kind reads absent (numbers as 0).
class UIMessageReader {
public:
    explicit UIMessageReader(CFDictionaryRef message) : m_message(message) {}

    // "MessageType"; 0 and absent without one.
    UINumber Type() const { return Number(kUIKeyMessageType); }
    UINumber Number(CFStringRef key) const;
    std::optional<std::wstring> Text(CFStringRef key) const;
    // Absent unless every element is a text.
    std::optional<std::vector<std::wstring>> TextList(CFStringRef key) const;
    // The nested dictionary of a download failure.
    std::optional<UIDownloadError> DownloadError() const;

private:
    static std::optional<std::wstring> TextOf(CFDictionaryRef dict, CFStringRef key);
    CFDictionaryRef m_message;
};

namespace KNStaticUtilities {
// "SentrelPluginUI.<pid>", formed once per process.
const char* GetSentrelPluginId();
} // namespace KNStaticUtilities
