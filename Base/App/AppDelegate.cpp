#include "Base/App/AppDelegate.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "Base/App/BundleLoader.h"
#include "Base/Commom/KNLocalizedString.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "Base/UI/AuthManager.h"
#include "Base/UI/DiagnosticsViewController.h"
#include "Base/UI/DownloadWindowController.h"
#include "Base/Utils/DiagLogGenerator.h"
#include "Base/Utils/MacAppUtil.h"
#include "Base/Utils/TrayStates.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/AppKit/NSAlert.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/AppKit/NSViewController.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

std::atomic<int32_t> s_agentTrayState{0};
std::atomic<int32_t> s_vpnTrayState{0};

constexpr NSWindowStyleMask kMainWindowStyle = 7; // titled, closable, miniaturizable

CFStringRef NewCFString(const std::string& text)
{
    bool ok = true;
    return C_STLCFAdapter::stringToCFString(text, ok);
}

bool StoredHideQuitOption()
{
    const CFStringRef key = NewCFString(AppDelegate::kHideQuitOption);
    const CFStringRef domain = NewCFString(AppDelegate::kBundleIdentifier);
    const CFPropertyListRef value = CFPreferencesCopyAppValue(key, domain);
    bool hide = false;
    if (value != nullptr && CFGetTypeID(value) == CFBooleanGetTypeID()) {
        hide = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    }
    if (value != nullptr) {
        CFRelease(value);
    }
    CFRelease(domain);
    CFRelease(key);
    return hide;
}

void StoreHideQuitOption(bool hide)
{
    const CFStringRef key = NewCFString(AppDelegate::kHideQuitOption);
    const CFStringRef domain = NewCFString(AppDelegate::kBundleIdentifier);
    CFPreferencesSetAppValue(key, hide ? kCFBooleanTrue : kCFBooleanFalse, domain);
    CFPreferencesAppSynchronize(domain);
    CFRelease(domain);
    CFRelease(key);
}

std::shared_ptr<NSMenuItem> LastItem(const NSMenu& menu)
{
    return menu.itemArray().empty() ? nullptr : menu.itemArray().back();
}

// The tray-state number of a message's item (its key is the type); false
// for an item that is not a number.
bool TrayStateItem(const KNOCMessage& message, int32_t* state)
{
    int64_t value = 0;
    if (!message.numberItem(value, message.messageType()) || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *state = static_cast<int32_t>(value);
    return true;
}

} // namespace

AppDelegate::AppDelegate(std::shared_ptr<KNTrayMenuExtra> menu, std::shared_ptr<NSMenuItem> quitItem,
                         std::shared_ptr<MacSentrelPrefereces> preferences,
                         std::vector<std::string> arguments, Hooks hooks)
    : knTrayMenuExtra_(std::move(menu)), quitMenuItem_(std::move(quitItem)),
      macQSPreferences_(std::move(preferences)), arguments_(std::move(arguments)), hooks_(std::move(hooks))
{
    if (!hooks_.loadBundle) {
        hooks_.loadBundle = [](const std::string& name, const std::string& nib,
                               const std::shared_ptr<NSWindow>& window) {
            return BundleLoader::loadPlugIn(name, nib, window);
        };
    }
    if (!hooks_.makeDiagnostics) {
        hooks_.makeDiagnostics = [] {
            DiagLogGenerator::sharedGenerator();
            return std::make_shared<DiagnosticsViewController>(kDiagnosticsNib, nullptr);
        };
    }
    if (!hooks_.createDownloadController) {
        hooks_.createDownloadController = [] { DownloadWindowController::downloadController(); };
    }
    if (!hooks_.downloadInProgress) {
        hooks_.downloadInProgress = [] {
            return DownloadWindowController::downloadController()->isDownloadInProgress();
        };
    }
    if (!hooks_.loadAuthManager) {
        hooks_.loadAuthManager = [](const std::shared_ptr<NSWindow>& window) {
            AuthManager::getAuthManager()->setParentWindow(window);
        };
    }
    if (!hooks_.applicationMode) {
        hooks_.applicationMode = [] {
            return static_cast<int32_t>(VELMAR_COMMON::SystemUtils::GetSentrelApplicationMode());
        };
    }
    if (!hooks_.terminate) {
        hooks_.terminate = [] { CFRunLoopStop(CFRunLoopGetMain()); };
    }
}

AppDelegate::~AppDelegate() = default;

int32_t AppDelegate::agentTrayState()
{
    return s_agentTrayState;
}

int32_t AppDelegate::vpnTrayState()
{
    return s_vpnTrayState;
}

void AppDelegate::resetTrayStates()
{
    s_agentTrayState = 0;
    s_vpnTrayState = 0;
}

void AppDelegate::applicationDidFinishLaunching(NSObject*)
{
    // Single instance.
    size_t running = 0;
    for (const auto& app : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (app->bundleIdentifier() == kBundleIdentifier) {
            ++running;
        }
    }
    if (running > 1) {
        secondInstance_ = true;
        KNLOG(4, "Another instance of Sentrel Application (%s) is already running.", kBundleIdentifier);
        if (std::find(arguments_.begin(), arguments_.end(), kRestartSessions) != arguments_.end()) {
            KNLOG(4, "Sending restart sentrel sessions notification to another instance.");
            // An empty dictionary: the receiving wrapper drops deliveries without one.
            const CFMutableDictionaryRef info = CFDictionaryCreateMutable(
                nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            const CFStringRef name = NewCFString(kRestartNotification);
            const CFStringRef object = NewCFString(kRestartSessions);
            CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name, object,
                                                 info, true);
            CFRelease(object);
            CFRelease(name);
            CFRelease(info);
        }
        KNLOG(4, "Terminating this instance now.");
        performQuit();
        return;
    }

    window_ = std::make_shared<NSWindow>(NSRect(), kMainWindowStyle, NSBackingStoreBuffered, true);
    window_->setReleasedWhenClosed(false);

    if (hooks_.registerLaunchHandler) {
        hooks_.registerLaunchHandler();
    }
    componentClassArray_.clear();
    loadedViewArray_.clear();
    shouldTerminateApplication_ = false;

    if (quitMenuItem_) {
        quitMenuItem_->setTitle(KNLocalizedString("Quit"));
        quitMenuItem_->setHidden(true);
    }
    QSServiceDelegate::getServiceDelegate()->registerMessageHandler(kBusName, shared_from_this());
    getMenuExtraStatusBar();
    LoadAuthManager();
    if (knTrayMenuExtra_ && quitMenuItem_) {
        knTrayMenuExtra_->removeItem(quitMenuItem_);
    }
    loadAvailableBundles();
    updateTrayQuitOption(StoredHideQuitOption());
    if (hooks_.createDownloadController) {
        hooks_.createDownloadController();
    }

    // Centred on the main screen, hidden.
    if (const auto screen = NSScreen::mainScreen()) {
        const NSRect s = screen->frame();
        const NSRect f = window_->frame();
        window_->setFrameOrigin(NSMakePoint(s.origin.x + (s.size.width - f.size.width) / 2,
                                            s.origin.y + (s.size.height - f.size.height) / 2));
    }
    window_->orderOut(nullptr);
}

bool AppDelegate::loadAvailableBundles()
{
    const int32_t mode = hooks_.applicationMode();
    if (mode == VELMAR_COMMON::APPLICATION_MODE_VPN_ONLY) {
        KNLOG(4, "Not loading Tavio bundle.");
    } else if (mode == VELMAR_COMMON::APPLICATION_MODE_AGENT_ONLY) {
        addToBundleArray(loadBundle(kAgentBundle, kAgentNib));
    } else if (mode == VELMAR_COMMON::APPLICATION_MODE_AGENT_AND_VPN) {
        KNLOG(4, "Not loading Tavio bundle.");
        addToBundleArray(loadBundle(kAgentBundle, kAgentNib));
    }
    addToBundleArray(hooks_.makeDiagnostics());
    loadViewsFromArray(loadedViewArray_);
    startLoadedBundle();
    return true;
}

AppDelegate::Component AppDelegate::loadBundle(const std::string& bundleName, const std::string& nibName)
{
    return hooks_.loadBundle(bundleName, nibName, window_);
}

void AppDelegate::addToBundleArray(const Component& component)
{
    if (!component) {
        return;
    }
    std::shared_ptr<NSView> view = loadViewFroBaseClassObject(component);
    if (!view) {
        KNLOG(2, "AppDelegate: Component %s gives no view", component->nibName().c_str());
        view = std::make_shared<NSView>();
    }
    loadedViewArray_.push_back(view);
    componentClassArray_.push_back(component);
}

std::shared_ptr<NSView> AppDelegate::loadViewFroBaseClassObject(const Component& component)
{
    return component ? component->getView() : nullptr;
}

void AppDelegate::startLoadedBundle()
{
    const auto bus = QSServiceDelegate::getServiceDelegate();
    for (const Component& component : componentClassArray_) {
        const auto preferences = component->getPreferenceViewController();
        if (preferences && macQSPreferences_) {
            macQSPreferences_->addPreferencesViewController(preferences);
        }
        component->setMenuExtraTray(statusItem_);
        component->startActivity(bus);
    }
}

void AppDelegate::loadViewsFromArray(const std::vector<std::shared_ptr<NSView>>& views)
{
    if (views.empty() || !window_) {
        return;
    }
    resizeWindowForContentSize(views[0]->frame().size);
    window_->contentView()->addSubview(views[0]);
    for (size_t i = 1; i < views.size(); ++i) {
        const NSSize current = window_->contentView()->frame().size;
        const NSSize size = views[i]->frame().size;
        resizeWindowForContentSize(
            NSMakeSize(std::max(current.width, size.width), current.height + size.height));
        window_->contentView()->addSubview(views[i]);
    }
}

void AppDelegate::resizeWindowForContentSize(NSSize size)
{
    if (!window_) {
        return;
    }
    const NSRect old = window_->frame(); // the content covers the whole frame
    NSRect frame;
    frame.size = size;
    frame.origin.x = old.origin.x;
    frame.origin.y = old.origin.y + old.size.height - size.height;
    window_->setFrame(frame, true, window_->isVisible());
}

void AppDelegate::getMenuExtraStatusBar()
{
    statusItem_ = NSStatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
    if (knTrayMenuExtra_) {
        knTrayMenuExtra_->loadMenuExtra(statusItem_);
    }
}

void AppDelegate::LoadAuthManager()
{
    if (hooks_.loadAuthManager) {
        hooks_.loadAuthManager(window_);
    }
}

void AppDelegate::updateTrayQuitOption(bool hide)
{
    if (!knTrayMenuExtra_ || !quitMenuItem_) {
        return;
    }
    NSMenu& menu = *knTrayMenuExtra_;
    if (quitMenuItem_->isHidden() != hide) {
        const auto last = LastItem(menu);
        quitMenuItem_->setHidden(hide);
        if (hide) {
            menu.removeItem(quitMenuItem_);
        } else {
            if (!last || !last->isSeparatorItem()) {
                menu.addItem(NSMenuItem::separatorItem());
            }
            menu.addItem(quitMenuItem_);
        }
        StoreHideQuitOption(hide);
    }
    const auto last = LastItem(menu);
    if (last && last->isSeparatorItem()) {
        menu.removeItem(last);
    }
}

void AppDelegate::handleUpdateTrayStatusMessage(const KNOCMessage& message)
{
    int32_t state = 0;
    if (message.isSameMessage("MSG_UPDATE_SENTREL_STATUS_ITEM")) {
        if (!TrayStateItem(message, &state)) {
            KNLOG(2, "AppDelegate: Ignoring a tray state that is not a number");
            return;
        }
        s_agentTrayState = state;
    } else if (message.isSameMessage("MSG_UPDATE_TAVIO_STATUS_ITEM")) {
        if (!TrayStateItem(message, &state)) {
            KNLOG(2, "AppDelegate: Ignoring a tray state that is not a number");
            return;
        }
        s_vpnTrayState = state;
    }
    const int32_t agent = s_agentTrayState;
    const int32_t vpn = s_vpnTrayState;
    const bool spinning = agent == QsTrayStateSpin || vpn == TavioTrayStateSpin;
    const int32_t mode = hooks_.applicationMode();
    if (!knTrayMenuExtra_) {
        return;
    }
    if (mode == VELMAR_COMMON::APPLICATION_MODE_AGENT_AND_VPN ||
        mode == VELMAR_COMMON::APPLICATION_MODE_AGENT_ONLY) {
        KNLOG(4, "AppDelegate: Update status item with states. Sentrel - %s Tavio - %s",
              TrayStates::QsTrayState_ToString(agent).c_str(),
              TrayStates::TavioTrayState_ToString(vpn).c_str());
        if (spinning) {
            knTrayMenuExtra_->startAnimationStatus();
            return;
        }
        const std::string icon = TrayStates::ComputeTrayIconForUnifiedAgent(vpn, agent);
        const auto image = NSImage::imageNamed(icon + ".png");
        if (!image) {
            // The item keeps its picture (the menu refuses a missing one).
            KNLOG(2, "AppDelegate: Status image not found - %s", icon.c_str());
        }
        knTrayMenuExtra_->updateStatusMenuImage(image);
        return;
    }
    if (spinning) {
        knTrayMenuExtra_->startAnimationStatus();
        return;
    }
    knTrayMenuExtra_->stopAnimationStatus();
    const int32_t legacy = mode == VELMAR_COMMON::APPLICATION_MODE_VPN_ONLY ? vpn : agent;
    for (const Component& component : componentClassArray_) {
        component->updateLegacyStatusItemImage(legacy);
    }
}

KNItem AppDelegate::MessageHandler(const char* sender, const KNOCMessage& message, bool)
{
    const std::string& type = message.messageType();
    KNLOG(4, "AppDelegate::MessageHandler: Message=%s Sender=%s", type.c_str(), sender ? sender : "(null)");
    if (type == "UITerminate") {
        performQuit();
    } else if (type == "UIPrepareForRelaunch") {
        shouldTerminateApplication_ = true;
    } else if (type == kHideQuitOption) {
        int64_t value = 0;
        if (message.numberItem(value, kHideQuitOption)) {
            updateTrayQuitOption(value != 0);
        }
    } else if (type == "ShowAutoUpdateDialog") {
        if (hooks_.downloadInProgress && hooks_.downloadInProgress()) {
            return KNItem();
        }
        return KNItem::Number(showAutoUpdateConfirmationDialog() == NSAlertFirstButtonReturn ? 1 : 0);
    } else if (type == "MSG_UPDATE_SENTREL_STATUS_ITEM" || type == "MSG_UPDATE_TAVIO_STATUS_ITEM") {
        handleUpdateTrayStatusMessage(message);
    }
    return KNItem();
}

void AppDelegate::systemPowerChange(const std::string& name)
{
    KNLOG(4, "AppDelegate::systemPowerChange - Notification Received - %s", name.c_str());
    KNOCMessage message("SystemPowerChange");
    message.setItem(KNItem::Text(name), "SystemPowerState");
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("SentrelPluginUI", message, kBusName);
}

void AppDelegate::computerWillPowerOff(const std::string&)
{
    shouldTerminateApplication_ = true;
}

void AppDelegate::performQuit()
{
    shouldTerminateApplication_ = true;
    if (hooks_.unregisterLaunchHandler) {
        hooks_.unregisterLaunchHandler();
    }
    if (applicationShouldTerminate(nullptr) == NSTerminateNow) {
        hooks_.terminate();
    }
}

void AppDelegate::TermiateApplication(NSObject*)
{
    performQuit();
}

NSApplicationTerminateReply AppDelegate::applicationShouldTerminate(NSObject*)
{
    if (!shouldTerminateApplication_) {
        MakeAppBackground();
        MakeAppUIElement();
        return NSTerminateCancel;
    }
    if (terminated_) {
        return NSTerminateNow;
    }
    terminated_ = true;
    MakeAppBackground();
    for (const Component& component : componentClassArray_) {
        component->stopActivity();
    }
    componentClassArray_.clear();
    return NSTerminateNow;
}

bool AppDelegate::applicationShouldHandleReopen(NSObject* sender, bool)
{
    restoreApplication(sender);
    return true;
}

bool AppDelegate::applicationShouldOpenUntitledFile(NSObject*)
{
    return false;
}

void AppDelegate::restoreApplication(NSObject*)
{
    ActivateAnyAgentApplication();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 2), dispatch_get_main_queue(), [weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        MakeAppForeground();
        NSApplication::sharedApplication().activateIgnoringOtherApps(true);
        if (self->window_) {
            self->window_->makeKeyAndOrderFront(nullptr);
        }
    });
}

void AppDelegate::ShowAboutWindow(NSObject*)
{
    NSApplication::sharedApplication().activateIgnoringOtherApps(true);
    NSAlert about;
    about.setMessageText(KNLocalizedString("about_title"));
    about.setAlertStyle(NSAlertStyleInformational);
    about.addButtonWithTitle(KNLocalizedString("OK"));
    about.runModal();
}

long AppDelegate::showAutoUpdateConfirmationDialog()
{
    NSAlert alert;
    alert.setAlertStyle(NSAlertStyleInformational);
    alert.setMessageText(KNLocalizedString("update_text"));
    alert.addButtonWithTitle(KNLocalizedString("OK"));
    alert.addButtonWithTitle(KNLocalizedString("Cancel"));
    const std::string format = KNLocalizedString("auto_update_confirmation");
    std::string informative;
    const size_t at = format.find("%s");
    const size_t atObject = format.find("%@");
    const size_t place = std::min(at, atObject);
    informative =
        place == std::string::npos ? format : format.substr(0, place) + "Sentrel" + format.substr(place + 2);
    alert.setInformativeText(informative);
    return alert.runModal();
}
