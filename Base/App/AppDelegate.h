// The menu-bar application's delegate: start-up, single instance, loading
// and starting the components, the hidden window that stacks their views,
// the quit item, the status-item picture driven by tray states, power
// events, the bus messages it answers, and termination. Main thread only.
//
// What later parts of the application supply (credential component,
// launch-request handler, download window, diagnostics component) stands
// behind the hooks; each has a harmless default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Commom/ComponentBaseViewController.h"
#include "Base/Commom/KNMessageHandler.h"
#include "Base/UI/KNTrayMenuExtra.h"
#include "Base/UI/MacSentrelPrefereces.h"
#include "platform/AppKit/NSMenu.h"
#include "platform/AppKit/NSWindow.h"

typedef unsigned long NSApplicationTerminateReply;
enum : NSApplicationTerminateReply { NSTerminateCancel = 0, NSTerminateNow = 1 };

class AppDelegate : public KNMessageHandler, public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* kBusName = "AppDelegate";
    static constexpr const char* kBundleIdentifier = "com.korvelnetworks.quillgatesentrel";
    static constexpr const char* kAgentBundle = "Sentrel.bundle";
    static constexpr const char* kAgentNib = "SentrelView";
    static constexpr const char* kDiagnosticsNib = "DiagnosticsView";
    static constexpr const char* kHideQuitOption = "HideQuitOption";
    static constexpr const char* kRestartSessions = "RestartSentrelSessions";
    static constexpr const char* kRestartNotification = "com.korvelnetworks.sentrel.notificationcenter";

    using Component = std::shared_ptr<ComponentBaseViewController>;

    struct Hooks {
        // The component of a bundle of the application's Contents/PlugIns
        // (bundle name, nib, main window); null when it is skipped.
        std::function<Component(const std::string&, const std::string&, const std::shared_ptr<NSWindow>&)>
            loadBundle;
        // The diagnostics component.
        std::function<Component()> makeDiagnostics;
        // The credential component, given the main window.
        std::function<void(const std::shared_ptr<NSWindow>&)> loadAuthManager;
        std::function<void()> registerLaunchHandler;
        std::function<void()> unregisterLaunchHandler;
        std::function<void()> createDownloadController;
        // True while the download window reports a download in progress.
        std::function<bool()> downloadInProgress;
        // The application mode (SystemUtils::GetSentrelApplicationMode).
        std::function<int32_t()> applicationMode;
        // Ends the application loop once termination is granted.
        std::function<void()> terminate;
    };

    // menu, quitItem and preferences come from the main interface
    // description; hooks left empty get their defaults.
    AppDelegate(std::shared_ptr<KNTrayMenuExtra> menu, std::shared_ptr<NSMenuItem> quitItem,
                std::shared_ptr<MacSentrelPrefereces> preferences, std::vector<std::string> arguments,
                Hooks hooks = Hooks());
    ~AppDelegate() override;

    // Platform delegate calls.
    void applicationDidFinishLaunching(NSObject* notification);
    NSApplicationTerminateReply applicationShouldTerminate(NSObject* sender);
    bool applicationShouldHandleReopen(NSObject* sender, bool hasVisibleWindows);
    bool applicationShouldOpenUntitledFile(NSObject* sender);

    bool loadAvailableBundles();
    Component loadBundle(const std::string& bundleName, const std::string& nibName);
    void addToBundleArray(const Component& component);
    std::shared_ptr<NSView> loadViewFroBaseClassObject(const Component& component);
    void startLoadedBundle();
    void loadViewsFromArray(const std::vector<std::shared_ptr<NSView>>& views);
    void resizeWindowForContentSize(NSSize size);
    void getMenuExtraStatusBar();
    void LoadAuthManager();

    void updateTrayQuitOption(bool hide);
    void handleUpdateTrayStatusMessage(const KNOCMessage& message);

    KNItem MessageHandler(const char* sender, const KNOCMessage& message, bool broadcast) override;

    // name: the workspace notification's name.
    void systemPowerChange(const std::string& name);
    void computerWillPowerOff(const std::string& name);
    void performQuit();
    void TermiateApplication(NSObject* sender);
    void ShowAboutWindow(NSObject* sender);
    void restoreApplication(NSObject* sender);
    long showAutoUpdateConfirmationDialog();

    // True when this instance found another one running and ended.
    bool isSecondInstance() const { return secondInstance_; }
    bool shouldTerminateApplication() const { return shouldTerminateApplication_; }
    const std::vector<Component>& components() const { return componentClassArray_; }
    const std::shared_ptr<NSWindow>& window() const { return window_; }
    const std::shared_ptr<NSStatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<KNTrayMenuExtra>& knTrayMenuExtra() const { return knTrayMenuExtra_; }
    const std::shared_ptr<NSMenuItem>& quitMenuItem() const { return quitMenuItem_; }

    // The tray states last received (both 0 at start).
    static int32_t agentTrayState();
    static int32_t vpnTrayState();
    static void resetTrayStates();

private:
    std::shared_ptr<KNTrayMenuExtra> knTrayMenuExtra_;
    std::shared_ptr<NSMenuItem> quitMenuItem_;
    std::shared_ptr<MacSentrelPrefereces> macQSPreferences_;
    std::vector<std::string> arguments_;
    Hooks hooks_;

    std::shared_ptr<NSStatusItem> statusItem_;
    std::vector<Component> componentClassArray_;
    std::vector<std::shared_ptr<NSView>> loadedViewArray_;
    bool shouldTerminateApplication_ = false;
    bool secondInstance_ = false;
    bool terminated_ = false;
    std::shared_ptr<NSWindow> window_;
};
