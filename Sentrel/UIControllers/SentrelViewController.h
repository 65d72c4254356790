// The agent bundle's principal class: the component the menu-bar
// application creates from the bundle. It owns the component's view (nib
// "SentrelView": status image, one-line field, message and health-log tabs,
// Login/Logout and Retry buttons, progress indicator), keeps the host's
// status item and menu, creates the plug-in user-interface controller and
// turns the two button actions into calls on it. SentrelPreference is its
// page in the host's preferences window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Commom/ComponentBaseViewController.h"
#include "Base/Commom/KNMessageHandler.h"
#include "Sentrel/UIControllers/SentrelPluginUIHook.h"
#include "platform/AppKit/NSControls.h"
#include "platform/AppKit/NSMenu.h"

class QSServiceDelegate;

class SentrelPreference : public NSViewController {
public:
    static constexpr const char* kNibName = "SentrelPreference";
    SentrelPreference(const std::string& nibName, CFBundleRef bundle);
    std::string className() const override { return "SentrelPreference"; }

    void awakeFromNib();
    void loadView() override;
    void saveCredSelected(NSObject* sender);

    std::shared_ptr<NSButton> saveCredButton_() const { return saveCredButton__.lock(); }
    void setSaveCredButton_(const std::shared_ptr<NSButton>& button) { saveCredButton__ = button; }

private:
    std::shared_ptr<QSServiceDelegate> sd_;
    std::weak_ptr<NSButton> saveCredButton__;
};

class SentrelViewController : public ComponentBaseViewController, public KNMessageHandler {
public:
    static constexpr const char* kNibName = "SentrelView";
    static constexpr int64_t kFooterHeight = 162;

    SentrelViewController(const std::string& nibName, CFBundleRef bundle,
                          const std::shared_ptr<NSWindow>& window);
    SentrelViewController(const std::string& nibName, CFBundleRef bundle);
    ~SentrelViewController() override;
    std::string className() const override { return "SentrelViewController"; }

    bool setMenuExtraTray(const std::shared_ptr<NSStatusItem>& statusItem) override;
    bool startActivity(const std::shared_ptr<QSServiceDelegate>& bus) override;
    bool stopActivity() override;
    std::shared_ptr<NSViewController> getPreferenceViewController() override;
    void updateLegacyStatusItemImage(int32_t trayState) override;
    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    // Called by the nib once its views are made.
    void awakeFromNib();

    void setStatusImage(int32_t trayState);
    void setUIStatusImage(const std::string& fileName);
    void setOneMessageField(const std::string& text);
    void showMsgAtTextView(const NSAttributedString& text);
    void appendMessageBefore(const NSAttributedString& text);
    void showHealthLogAtTextView(const NSAttributedString& text);
    void appendHealthLogAfter(const NSAttributedString& text);
    void setLoginButtonStatus(const std::string& title);
    void enableLoginButton(bool enable);
    void enableRetryButton(bool enable);
    void hideLoginOutButton(bool hide);
    void hideRetryButton(bool hide);
    void showHideLoginButton(bool hide);
    void startStopProgressIndicator(bool start);
    void restartSentrelSessions();
    void addLoginOutMenuItem();
    void addRetryMenuItem();

    void retryButton(NSObject* sender);
    void loginOutButton(NSObject* sender);

    // The status-image and menu-bar file names of a tray state (empty: left
    // unchanged).
    static std::string StatusImageName(int32_t trayState);
    static std::string MenuBarImageName(int32_t trayState);

    ISentrelPluginUI* sentrelPlugin() const { return sentrelPlugin_.get(); }
    std::shared_ptr<NSMenuItem> loginOutMenuItem() const { return loginOutMenuItem_; }
    std::shared_ptr<NSMenuItem> retryMenuItem() const { return retryMenuItem_; }

    // Outlets, not owned (the view holds them).
#define QS_OUTLET(Type, name, setter)                                                                        \
    std::shared_ptr<Type> name() const                                                                       \
    {                                                                                                        \
        return name##_.lock();                                                                               \
    }                                                                                                        \
    void setter(const std::shared_ptr<Type>& v)                                                              \
    {                                                                                                        \
        name##_ = v;                                                                                         \
    }
    QS_OUTLET(NSTextView, zarnMsgView, setZarnMsgView)
    QS_OUTLET(NSButton, loginButton, setLoginButton)
    QS_OUTLET(NSButton, retryButton, setRetryButton)
    QS_OUTLET(NSProgressIndicator, progressIndicator, setProgressIndicator)
    QS_OUTLET(NSTextField, headerMsgField, setHeaderMsgField)
    QS_OUTLET(NSImageView, statusImageView, setStatusImageView)
    QS_OUTLET(NSTextView, healthLogView, setHealthLogView)
    QS_OUTLET(NSTabView, logsTabView, setLogsTabView)
#undef QS_OUTLET

private:
    void Create();
    void initializeAgentLogger();
    std::shared_ptr<NSMenuItem> AddMenuItem(const std::string& key,
                                            void (SentrelViewController::*action)(NSObject*));

    std::unique_ptr<ISentrelPluginUI> sentrelPlugin_;
    std::shared_ptr<NSStatusItem> statusMenuItem_;
    std::shared_ptr<NSMenu> menu_;
    std::shared_ptr<NSMenuItem> loginOutMenuItem_;
    std::shared_ptr<NSMenuItem> retryMenuItem_;
    std::weak_ptr<NSWindow> mainWindowApp_;
    std::shared_ptr<SentrelPreference> sentrelPreference_;

    std::weak_ptr<NSTextView> zarnMsgView_;
    std::weak_ptr<NSButton> loginButton_;
    std::weak_ptr<NSButton> retryButton_;
    std::weak_ptr<NSProgressIndicator> progressIndicator_;
    std::weak_ptr<NSTextField> headerMsgField_;
    std::weak_ptr<NSImageView> statusImageView_;
    std::weak_ptr<NSTextView> healthLogView_;
    std::weak_ptr<NSTabView> logsTabView_;
};
