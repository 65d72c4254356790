// SentrelPluginUI: the bridge between the agent core in the plug-in and its
// user interface. It makes the process's interface-state listener, starts
// the agent core through the plug-in wrapper, observes the user-interface
// notifications through the broker and turns each numbered message into
// changes of the principal view; it asks the credential component for
// credentials over the component bus and carries the user's actions back to
// the listener and the wrapper. Main thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Base/Commom/KNMessageHandler.h"
#include "JSONWrapper/messaging/agentservice/AgentSettingsInfo.h"
#include "Sentrel/SentrelPlugin/src/UIInterfaceStateListener.h"
#include "Sentrel/UIControllers/PluginWrapperIf.h"
#include "Sentrel/UIControllers/ProcessSpawner.h"
#include "Sentrel/UIControllers/SentrelPluginUIHook.h"
#include "Sentrel/UIControllers/UINotificationBroker.h"
#include "platform/AppKit/NSAttributedString.h"
#include "platform/CoreFoundation/CFDictionary.h"

class SentrelViewController;

class SentrelPluginUI : public ISentrelPluginUI {
public:
    static constexpr const char* kBusName = "SentrelPluginUI";

    // What the controller is built over; empty members get the system's.
    struct Dependencies {
        // Null: no agent core is started (logged).
        MacSentrelPluginWrapperFactory makeWrapper;
        std::shared_ptr<IProcessSpawner> spawner;
        std::shared_ptr<INotificationSenderCheck> senderCheck;
        // The listener's poster; null posts user-interface notifications.
        std::shared_ptr<IUIMessagePoster> poster;
        std::shared_ptr<ICertificateWarningAlert> certificateAlert;
    };

    explicit SentrelPluginUI(Dependencies dependencies = Dependencies());
    ~SentrelPluginUI() override;
    SentrelPluginUI(const SentrelPluginUI&) = delete;
    SentrelPluginUI& operator=(const SentrelPluginUI&) = delete;

    void setControllerObject(SentrelViewController* controller) override;
    void resetAllInterfaces() override;
    void loginOutInterfaces() override;
    void StopPluginUI() override;
    void StartPluginUI();

    // One notification as the broker hands it over (object "" without one).
    void HandleNotification(const std::string& name, const std::string& object, CFDictionaryRef userInfo);
    void handleUIListnerMessage(CFDictionaryRef message);
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast);

    void enableButtons(const std::string& title, bool login, bool retry, bool hideLoginOut, bool hideRetry,
                       bool hideQuitOption);
    void enableButtons(const std::string& title, bool login, bool retry);
    void disableButtons(const std::string& title);
    void showMessageList(CFDictionaryRef message, const std::string& messageLabel);
    // The local time as "yyyy-MM-dd HH:mm:ss " on the process clock.
    static std::string currentTime();

    bool interfacesLogin() const { return interfacesLogin_; }
    const tagAgentSettings& agentSettings() const { return qsAgentServerSideSetting_; }
    // Messages handled so far (a handler that threw counts too).
    uint64_t handledMessages() const { return handled_; }

    // Process-wide state.
    static std::shared_ptr<CUIInterfaceStateListener> listener();
    static IMacSentrelPluginWrapper* wrapper();
    static int32_t runAsMode();
    // Back to the state at load: no listener, no wrapper, run-as mode 0.
    static void ResetProcessState();

    // True when text is an absolute http or https URL with a host.
    static bool IsWebURL(const std::string& text);

private:
    class BusReceiver;

    void handleWaitForCred(CFDictionaryRef message);
    void handleUpdateSetting(CFDictionaryRef message);
    void handleAuthState(CFDictionaryRef message);
    void handleAuthSuccess(CFDictionaryRef message);
    void handleAuthFailure(CFDictionaryRef message, int32_t state);
    void handleInterfaceDown();
    void handleAuthInProgress();
    void handleUpdateStatusMsg(CFDictionaryRef message);
    void handleReadyForAuthServer();
    void handleRemediationResult(CFDictionaryRef message);
    void handleNotifyMessage(CFDictionaryRef message);
    void handleNotifyHealthLog(CFDictionaryRef message);
    void handleSetButtonStates(CFDictionaryRef message);
    void handleVPNUserName(const std::optional<std::wstring>& name, bool fromBus);
    void handleUpdateAgentRunAsMode(CFDictionaryRef message);
    void handleSentrelPluginReload(CFDictionaryRef message);
    void handleHealthMode(CFDictionaryRef message);
    // The agent update relay (SentrelPluginUIUpdate.cpp).
    void handleAutoUpdate(CFDictionaryRef message);
    void handleDownloadDMGInstallerSuccess(CFDictionaryRef message);
    void handleDownloadDMGInstallerFailure(CFDictionaryRef message);
    void handleDownloadDMGInstallerProgress(CFDictionaryRef message);
    void handleCredFromUser(const KNOCMessage& message);
    void handleSystemPowerChange(const KNOCMessage& message);

    void sendCredRequestToAuthManager(bool force, bool clear);
    void sendSaveCredMessageToAuthManager();
    void sendNotificationMessage(const NSAttributedString& detail, const std::string& title);
    void setOneMessageField(const std::string& text);
    void setStatus(int32_t trayState);
    void showMessage(const NSAttributedString& text);
    void setLoginControlsEnabled(bool enabled);

    Dependencies deps_;
    SentrelViewController* sentrelViewController_ = nullptr;
    bool interfacesLogin_ = false;
    std::optional<std::string> userNameLabel_;
    std::optional<std::string> passwordLabel_;
    std::optional<std::string> supportEmailAddress_;
    tagAgentSettings qsAgentServerSideSetting_;
    bool hideLoginOutButton_ = false;
    bool hideRetryButton_ = false;
    uint64_t handled_ = 0;
    std::shared_ptr<BusReceiver> receiver_;
    std::unique_ptr<CUINotificationBroker> broker_;
};
