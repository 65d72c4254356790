// The bundle's principal component: the main VPN screen (controller pop-up,
// connect button, network category with its indicator, connection status and
// log), the "VPN Connect" item of the host's status menu, the provider of the
// preferences screen, and the client's navigator: screens pushed in a window
// of their own, presented as sheets of that window or of the main view's.
// Everything shown is read from the application state; every user action
// goes to the application manager. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Commom/ComponentBaseViewController.h"
#include "Tavio/common/appmanager/UINavigator.h"
#include "Tavio/common/utils/Message.h"
#include "Tavio/taviovpn-bundle/BaseWindow.h"
#include "platform/AppKit/NSMenu.h"
#include "platform/AppKit/NSNib.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSTableView.h"

namespace Tavio {

class ApplicationManager;

class VPNViewController : public ComponentBaseViewController,
                          public QSNibOwner,
                          public UINavigator,
                          public UIController,
                          public NSTableViewDataSource,
                          public NSTableViewDelegate,
                          public std::enable_shared_from_this<VPNViewController> {
public:
    static constexpr const char* kNibName = "VPNViewController";
    static constexpr const char* kComponentName = "VPNViewController";

    VPNViewController(const std::string& nibName, CFBundleRef bundle);
    VPNViewController(const std::string& nibName, CFBundleRef bundle,
                      const std::shared_ptr<NSWindow>& window);
    ~VPNViewController() override;
    std::string className() const override { return "VPNViewController"; }

    // The first instance whose nib wakes while no other one lives; null
    // before. The navigator handed to the application manager.
    static std::shared_ptr<VPNViewController> sharedInstance();
    // Called by the nib: the first time the instance becomes the shared one,
    // the bundle starts and the instance registers on the bus; every time,
    // the shared application manager is asked for on the main queue.
    void awakeFromNib();
    void initialize();
    ApplicationStateInfo* appState() const;

    // Component operations.
    bool stopActivity() override;
    bool setMenuExtraTray(const std::shared_ptr<NSStatusItem>& statusItem) override;
    std::shared_ptr<NSViewController> getPreferenceViewController() override;

    // The screen.
    std::shared_ptr<NSView> contentView() { return view(); }
    bool viewNeedContiniousRefresh() override { return false; }
    void updateView(ApplicationStateInfo* state) override;
    void updateConnectButtonStatus(ApplicationStateInfo* state);
    void updateControllersButtonStatus(ApplicationStateInfo* state);
    void updateNetworkDectionStatus(ApplicationStateInfo* state);
    void updatePreferencesView(ApplicationStateInfo* state);
    void updateTrayMenuItemStatus(ApplicationStateInfo* state);
    void updateConnectionLog(ApplicationStateInfo*) {}

    // Actions of the connect button and the menu item, and of the pop-up.
    void vpnConnectButtonAction(NSObject* sender);
    void vpnServerChangeButtonAction(NSObject* sender);

    // Connection log: the entry is stored, then the newest stored entry is
    // appended to the text view as "<time> <text>".
    void addConnectionLog(CFDictionaryRef entry) override;
    // None without "EventTime".
    std::optional<NSAttributedString> getFormattedLogMessageString(CFDictionaryRef entry) const;
    void appendMessageAfter(const std::optional<NSAttributedString>& text);

    // The log table: one row per stored entry, none selectable.
    long numberOfRowsInTableView(NSTableView& table) override;
    std::shared_ptr<NSView> tableViewViewForColumn(NSTableView& table, NSTableColumn* column,
                                                   long row) override;
    bool tableViewShouldSelectRow(NSTableView&, long) override { return false; }

    // Navigator.
    void pushViewController(UIControllerPtr controller, UIInputPtr input,
                            const std::string& transition) override;
    // Refused while the pushed window has a sheet.
    void popViewController(UIInputPtr input, const std::string& transition) override;
    void presentViewController(UIControllerPtr controller, UIInputPtr input, const std::string& transition,
                               DismissCallback callback) override;
    void dismissViewControllerWithAnimation(const std::string& transition) override;
    // A sheet of the main view's window, begun on the main queue; the
    // application comes to the front first when it is in the background.
    void beginSheet(std::shared_ptr<BaseWindow> sheet, DismissCallback callback);
    void didEndSheet(NSWindow* sheet, NSModalResponse returnCode);
    // The pushed window's screen, else this navigator.
    std::shared_ptr<TavioObject> topViewController() override;
    void updateUI() override;
    void hideMessage() override {}
    void showMessageWithType(uint64_t, const std::string&, CFDictionaryRef) override {}
    void showDialogWithTitle(const std::string& title, CFDictionaryRef message,
                             DialogCallback callback) override;
    void closeDialog() override;
    void showMainWindow() override {}
    void hideMainWindow() override {}
    // True when the main view's window is visible.
    bool isApplicationForeground() override;
    void handleInputAction(uint64_t) override {}

    const std::shared_ptr<BaseWindow>& currentWindow() const { return m_currentWindow; }
    const std::shared_ptr<BaseWindow>& currentSheet() const { return m_currentSheet; }
    const std::shared_ptr<NSMenuItem>& vpnConnectMenuItem() const { return m_menuItem; }

    // Outlets.
    const std::shared_ptr<NSPopUpButton>& profileButton() const { return m_profileButton; }
    const std::shared_ptr<NSButton>& connectButton() const { return m_connectButton; }
    const std::shared_ptr<NSTextField>& networkStatus() const { return m_networkStatus; }
    const std::shared_ptr<NSImageView>& networkDetectionIndicator() const { return m_indicator; }
    const std::shared_ptr<NSTextField>& connectionStatus() const { return m_connectionStatus; }
    const std::shared_ptr<NSTextView>& connectionLogTextView() const { return m_logTextView; }
    const std::shared_ptr<NSTableView>& connectionLogTableView() const { return m_logTable; }

    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    ApplicationManager* manager() const;
    std::shared_ptr<VPNViewController> sharedSelf();
    void declareNibConnections();
    std::shared_ptr<NSImage> imageNamed(const std::string& name) const;
    std::shared_ptr<BaseWindow> windowFor(const UIControllerPtr& controller) const;

    std::shared_ptr<NSPopUpButton> m_profileButton;
    std::shared_ptr<NSButton> m_connectButton;
    std::shared_ptr<NSTextField> m_networkStatus;
    std::shared_ptr<NSImageView> m_indicator;
    std::shared_ptr<NSTextField> m_connectionStatus;
    std::shared_ptr<NSTextView> m_logTextView;
    std::shared_ptr<NSTableView> m_logTable;

    std::shared_ptr<BaseWindow> m_currentWindow;
    std::shared_ptr<BaseWindow> m_currentSheet;
    // Windows whose pop was refused, while they are on screen.
    std::vector<std::shared_ptr<BaseWindow>> m_leftOnScreen;
    UIControllerPtr m_preferences;
    std::shared_ptr<NSMenuItem> m_menuItem;
};

// Registers the main view's nib under its name (once).
void RegisterVPNViewControllerNib();

} // namespace Tavio
