/*
 * Shows the VPN state in a window and a menu item, and turns clicks into calls on the application
 * manager. State flows in through updateView, whose helpers refresh the controls that exist and
 * skip the missing ones. The actions change no control themselves: they read the current state and
 * ask the manager to start, stop or switch controller. Log lines go through the shared storage,
 * which feeds both the text view and the table. The first instance to wake from its nib becomes
 * the shared one and starts the bundle.
 */
#include "Tavio/taviovpn-bundle/VPNViewController.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "Tavio/Mac/LocalizedText.h"
#include "Tavio/common/appmanager/ApplicationStateInfo.h"
#include "Tavio/common/appmanager/TavioApplicationManager.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/ConnectionLogStorage.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "Tavio/taviovpn-bundle/ConnectionLogFormat.h"
#include "Tavio/taviovpn-bundle/TavioBundle.h"
#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

// Guards the two pointers below, which awakeFromNib sets together. The weak one serves an instance
// owned by a shared_ptr, the raw one an instance that the host keeps in some other way.
std::mutex s_sharedLock;
std::weak_ptr<VPNViewController> s_shared;
VPNViewController* s_sharedRaw = nullptr;

// The bus receiver of the component name: no component sends it anything.
class ComponentReceiver : public KNMessageHandler {
public:
    CFRef<CFTypeRef> MessageHandler(const void*, Message& message, bool) override
    {
        TAVIO_LOG(kTavioLogTrace, "Message %s for %s ignored", message.description().c_str(),
                  VPNViewController::kComponentName);
        return CFRef<CFTypeRef>();
    }
};

std::string L(const char* key)
{
    return LocalizedText(key);
}

// Both values count as disconnected: the connect action starts a connection for either, and the
// controller list can be changed only then.
bool Disconnected(int32_t status)
{
    return status == -1 || status == 0;
}

} // namespace

VPNViewController::VPNViewController(const std::string& nibName, CFBundleRef bundle)
    : ComponentBaseViewController(nibName, bundle)
{
    RegisterVPNViewControllerNib();
    declareNibConnections();
}

VPNViewController::VPNViewController(const std::string& nibName, CFBundleRef bundle,
                                     const std::shared_ptr<NSWindow>& window)
    : ComponentBaseViewController(nibName, bundle, window)
{
    RegisterVPNViewControllerNib();
    declareNibConnections();
}

VPNViewController::~VPNViewController()
{
    // The host's menu may outlive the component.
    if (m_menuItem)
        m_menuItem->setAction(nullptr);
    std::lock_guard<std::mutex> lock(s_sharedLock);
    // Only the registered instance clears the pointer; the end of another one leaves it. s_shared
    // needs no reset, since a weak pointer to a destroyed object locks to null.
    if (s_sharedRaw == this)
        s_sharedRaw = nullptr;
}

std::shared_ptr<VPNViewController> VPNViewController::sharedInstance()
{
    std::lock_guard<std::mutex> lock(s_sharedLock);
    // An owning reference is preferred, as it keeps the instance alive while the caller uses it.
    if (const auto shared = s_shared.lock())
        return shared;
    // An instance that no shared reference owns is handed out without
    // ownership: the host keeps it for the life of the process.
    return s_sharedRaw ? std::shared_ptr<VPNViewController>(s_sharedRaw, [](VPNViewController*) {}) : nullptr;
}

void VPNViewController::awakeFromNib()
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(s_sharedLock);
        // Later instances leave the pointers alone. Once the registered one is destroyed, the next
        // to wake takes its place and the start steps run again.
        if (!s_sharedRaw) {
            s_sharedRaw = this;
            // Empty when no shared_ptr owns this instance; sharedInstance then falls back to the
            // raw pointer.
            s_shared = weak_from_this();
            first = true;
        }
    }
    // Done after the lock is released: anything called from here that asks for sharedInstance
    // takes the same non-recursive mutex and would deadlock.
    if (first) {
        StartTavioBundle();
        initialize();
    }
    // After the nib has finished loading: the manager's creation starts the
    // application.
    dispatch_async(dispatch_get_main_queue(), [] { TavioApplicationManager::sharedManager(); });
}

void VPNViewController::initialize()
{
    ServiceDelegate::getServiceDelegate().registerMessageHandler(kComponentName,
                                                                 std::make_shared<ComponentReceiver>());
}

ApplicationManager* VPNViewController::manager() const
{
    // Asked through the client's class: the base class's first request would
    // give no manager for good.
    return TavioApplicationManager::sharedManager();
}

// The pointer is borrowed from the manager, so callers ask again for each action instead of
// keeping it. Null without a manager or a state.
ApplicationStateInfo* VPNViewController::appState() const
{
    ApplicationManager* shared = manager();
    return shared ? shared->applicationState().get() : nullptr;
}

bool VPNViewController::stopActivity()
{
    if (ApplicationManager* shared = manager())
        shared->stopVPNConnection();
    // True even when there was no manager to ask.
    return true;
}

bool VPNViewController::setMenuExtraTray(const std::shared_ptr<NSStatusItem>& statusItem)
{
    // The action holds a plain this, which is why the destructor clears it. It runs the same
    // method as the window's button, so both act alike in each state. The item is made even
    // without a status menu to hold it.
    m_menuItem = std::make_shared<NSMenuItem>(
        L("VPN Connect"), [this](NSMenuItem& item) { vpnConnectButtonAction(&item); }, "");
    if (statusItem && statusItem->menu())
        statusItem->menu()->addItem(m_menuItem);
    return true;
}

std::shared_ptr<NSViewController> VPNViewController::getPreferenceViewController()
{
    // Made on the first request and then reused. The client factory's viewcontrollerOfType gives
    // null for this class, hence the other method. A null result is not remembered: the next
    // request tries again.
    if (!m_preferences)
        m_preferences = UIFactory::sharedFactory().createNewViewcontrollerOfType("PreferencesViewController");
    return std::dynamic_pointer_cast<NSViewController>(m_preferences);
}

std::shared_ptr<NSImage> VPNViewController::imageNamed(const std::string& name) const
{
    // Looked up in the bundle of the nib, since the component can run inside a host whose main
    // bundle is another.
    return NSImage::imageForResource(nibBundle(), name);
}

void VPNViewController::updateView(ApplicationStateInfo* state)
{
    // Without a state the controls keep what they last showed.
    if (!state)
        return;
    updateConnectButtonStatus(state);
    updateControllersButtonStatus(state);
    updateNetworkDectionStatus(state);
    updatePreferencesView(state);
    updateTrayMenuItemStatus(state);
}

void VPNViewController::updateConnectButtonStatus(ApplicationStateInfo* state)
{
    if (!state || !m_connectButton)
        return;
    m_connectButton->setEnabled(true);
    const bool available = state->isTavioProfileAvailable();
    // Without a profile the VPN status is not consulted: even at status 2 the button reads
    // "Connect" and is disabled.
    if (!available) {
        m_connectButton->setTitle(L("Connect"));
        m_connectButton->setEnabled(false);
        if (m_connectionStatus)
            m_connectionStatus->setStringValue(L("Not Connected"));
        return;
    }
    const int32_t status = state->vpnStatus();
    // Left unset for a status outside -1 to 3: the button then keeps its title and the label its
    // text, while the button is enabled.
    std::optional<std::string> title;
    std::optional<std::string> text;
    bool enabled = true;
    switch (status) {
    case -1:
    case 0:
        title = L("Connect");
        // A profile is known to be there at this point, so network detection alone decides: at
        // status 0 the button is disabled while detection runs and enabled once it ends.
        enabled = !state->isNetworksDetectionInProgress() && available;
        text = L("VPN Disconnected");
        break;
    case 1:
        // Stays enabled while connecting, because vpnConnectButtonAction stops the attempt at
        // status 1 just as it stops a connection at status 2.
        title = L("Cancel");
        text = L("VPN Connecting...");
        break;
    case 2:
        title = L("Disconnect");
        text = L("VPN Connected");
        break;
    case 3:
        // Nothing can be started or stopped during the teardown, and vpnConnectButtonAction
        // ignores status 3 as well.
        title = L("Disconnecting");
        enabled = false;
        text = L("VPN Disconnecting...");
        break;
    default:
        break;
    }
    if (title)
        m_connectButton->setTitle(*title);
    m_connectButton->setEnabled(enabled);
    if (text && m_connectionStatus)
        m_connectionStatus->setStringValue(*text);
}

void VPNViewController::updateControllersButtonStatus(ApplicationStateInfo* state)
{
    if (!state || !m_profileButton)
        return;
    try {
        // Disabled and emptied first, so that the early return below, or an exception, leaves a
        // disabled button and not the choices of an earlier profile.
        m_profileButton->setEnabled(false);
        m_profileButton->removeAllItems();
        if (!state->isTavioProfileAvailable())
            return;
        const ProfilePtr profile = state->currentConnectionProfile();
        if (profile) {
            const std::vector<ControllerPtr>& controllers = profile->controllers();
            // A null controller still gets an item, with an empty title, because positions in this
            // menu serve as indexes into the controllers.
            for (const ControllerPtr& controller : controllers)
                m_profileButton->addItemWithTitle(controller ? controller->external_ip() : std::string());
            // The first controller equal to the default one (same address).
            const ControllerPtr current = profile->defaultController();
            // -1 selects nothing and stays when there is no default controller or none equals it.
            // With controllers A, B and C and B as the default, the loop stops at 1.
            long index = -1;
            for (size_t i = 0; current && i < controllers.size(); ++i) {
                if (controllers[i] && current->isEqual(controllers[i].get())) {
                    index = static_cast<long>(i);
                    break;
                }
            }
            m_profileButton->selectItemAtIndex(index);
        }
        // The choice is open only at status -1 or 0, so the controller cannot be switched here
        // under a running connection.
        m_profileButton->setEnabled(Disconnected(state->vpnStatus()));
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Exception caught - Failed to update controllers list. Exception - %s",
                  e.what());
    }
}

void VPNViewController::updateNetworkDectionStatus(ApplicationStateInfo* state)
{
    if (!state)
        return;
    const int type = static_cast<int>(state->networkReachabilityResult().networkType);
    std::string text;
    switch (type) {
    case 1:
        text = L("Detected Trusted Network");
        break;
    case 2:
        text = L("Detected Untrusted Network");
        break;
    case 4:
        text = L("Detecting Network Type...");
        break;
    default:
        text = L("Network Category Not Determined");
        break;
    }
    // A missing profile overrides both the text chosen above and the image, whatever the network
    // type.
    if (!state->isTavioProfileAvailable()) {
        if (m_indicator)
            m_indicator->setImage(imageNamed("vpn_disconnected.png"));
        text = L("Network Category Not Determined");
    } else if (m_indicator) {
        const int32_t status = state->vpnStatus();
        // The spinner comes first: with detection running (type 4) it shows even at status 2, when
        // the VPN is connected. A status outside -1 to 3 with another type leaves the image as it
        // was.
        if (type == 4 || status == 1 || status == 3)
            m_indicator->setImage(imageNamed("spinner.gif"));
        else if (Disconnected(status))
            m_indicator->setImage(imageNamed("vpn_disconnected.png"));
        else if (status == 2)
            m_indicator->setImage(imageNamed("vpn_connected.png"));
    }
    if (m_networkStatus)
        m_networkStatus->setStringValue(text);
}

void VPNViewController::updatePreferencesView(ApplicationStateInfo* state)
{
    // There is nothing to refresh until getPreferenceViewController has made the screen.
    if (m_preferences)
        m_preferences->updateView(state);
}

void VPNViewController::updateTrayMenuItemStatus(ApplicationStateInfo* state)
{
    if (!state || !m_menuItem)
        return;
    if (!state->isTavioProfileAvailable()) {
        m_menuItem->setTitle(L("VPN Profile Not Available"));
        m_menuItem->setEnabled(false);
        return;
    }
    // The titles name what a click will do, following the same status values as
    // vpnConnectButtonAction. The last branch takes -1, 0 and any value not tested before it;
    // network detection is not looked at here.
    const int32_t status = state->vpnStatus();
    if (status == 1) {
        m_menuItem->setTitle(L("VPN Connecting Cancel"));
        m_menuItem->setEnabled(true);
    } else if (status == 2) {
        m_menuItem->setTitle(L("VPN Disconnect"));
        m_menuItem->setEnabled(true);
    } else if (status == 3) {
        m_menuItem->setTitle(L("VPN Disconnecting..."));
        m_menuItem->setEnabled(false);
    } else {
        m_menuItem->setTitle(L("VPN Connect"));
        m_menuItem->setEnabled(true);
    }
}

void VPNViewController::vpnConnectButtonAction(NSObject*)
{
    ApplicationManager* shared = manager();
    ApplicationStateInfo* state = appState();
    if (!shared || !state)
        return;
    // The status is read at the click, not taken from the title shown, which may be older. -1 and
    // 0 start, 1 and 2 stop, and anything else does nothing.
    const int32_t status = state->vpnStatus();
    if (Disconnected(status))
        shared->startVPNConnectionWithDefaultProfile();
    else if (status == 1 || status == 2)
        shared->stopVPNConnection();
}

void VPNViewController::vpnServerChangeButtonAction(NSObject*)
{
    if (!m_profileButton)
        return;
    const std::string title = m_profileButton->titleOfSelectedItem();
    const long index = m_profileButton->indexOfItemWithTitle(title);
    try {
        ApplicationStateInfo* state = appState();
        const ProfilePtr profile = state ? state->currentConnectionProfile() : nullptr;
        // The order matters: the profile is tested before it is used, and the index is checked for
        // range before the element is read. With three controllers, index 3 fails, as does -1 for
        // a title not found. The throw brings these cases to the same log lines as an exception
        // from the calls, and none reaches the caller.
        if (!profile || index < 0 || static_cast<size_t>(index) >= profile->controllers().size() ||
            !profile->controllers()[static_cast<size_t>(index)])
            throw std::out_of_range("no controller at the index");
        const ControllerPtr controller = profile->controllers()[static_cast<size_t>(index)];
        if (ApplicationManager* shared = manager())
            shared->handleDefaultControllerChange(controller);
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError, "Exception caught. Failed to find controller - %s at index - %d",
                  title.c_str(), static_cast<int>(index));
        TAVIO_LOG(kTavioLogError, "Exception - %s", e.what());
    }
}

void VPNViewController::addConnectionLog(CFDictionaryRef entry)
{
    if (!entry)
        return;
    ConnectionLogStorage& storage = ConnectionLogStorage::sharedStorage();
    storage.addLog(entry);
    // The entry is read back from the storage, and the front one is appended to the text view;
    // this counts on the storage listing its newest entry first.
    const std::vector<CFRef<CFDictionaryRef>> logs = storage.allLogs();
    if (!logs.empty())
        appendMessageAfter(getFormattedLogMessageString(logs.front().get()));
    // The table holds no rows of its own, so it is reloaded from the storage, whereas the text
    // view only grows by the new line.
    if (m_logTable)
        m_logTable->reloadData();
}

std::optional<NSAttributedString> VPNViewController::getFormattedLogMessageString(CFDictionaryRef entry) const
{
    const std::optional<std::string> time = ConnectionLogEntryTime(entry);
    // An entry without a time gives no line at all; appendMessageAfter then does nothing.
    if (!time)
        return std::nullopt;
    NSTextAttributes coloured;
    coloured.foregroundColor = ConnectionLogEntryColor(entry);
    // Only the entry's text takes the colour. With the time "10:15" and the text "Connected", the
    // line is "10:15 Connected" and the colour starts at offset 6.
    NSAttributedString line(*time + " ");
    const NSAttributedString text(ConnectionLogEntryText(entry));
    line.append(text.characters(), coloured);
    return line;
}

void VPNViewController::appendMessageAfter(const std::optional<NSAttributedString>& text)
{
    if (!text || !m_logTextView)
        return;
    // Copied because the argument is const and the line break is added to the line itself.
    NSAttributedString line = *text;
    line.append(u"\n", NSTextAttributes());
    m_logTextView->appendAttributedString(line);
    // An empty range at the very end, taken after the append so that the length includes the new
    // line; the view thus follows the newest entry.
    m_logTextView->scrollRangeToVisible(NSRange{m_logTextView->textStorage().length(), 0});
}

long VPNViewController::numberOfRowsInTableView(NSTableView&)
{
    // Counted afresh at each call. The storage can change before the cells are requested, which is
    // why tableViewViewForColumn checks the row again.
    return static_cast<long>(ConnectionLogStorage::sharedStorage().allLogs().size());
}

std::shared_ptr<NSView> VPNViewController::tableViewViewForColumn(NSTableView& table, NSTableColumn*,
                                                                  long row)
{
    const std::vector<CFRef<CFDictionaryRef>> logs = ConnectionLogStorage::sharedStorage().allLogs();
    // The negative test comes first, since the cast would turn -1 into a huge unsigned number.
    if (row < 0 || static_cast<size_t>(row) >= logs.size()) {
        TAVIO_LOG(kTavioLogError, "Table class [%s] row %ld is out of content array count %ld",
                  table.className().c_str(), row, static_cast<long>(logs.size()));
        return nullptr;
    }
    const std::shared_ptr<NSView> view =
        table.makeViewWithIdentifier(TwoColumnCellView::cellIdentifier(), nullptr);
    // A failure while filling the cell must not pass into the table: it is logged and the view is
    // returned as far as it was filled. A view of another class, or null, is returned undecorated.
    try {
        if (auto* cell = dynamic_cast<TwoColumnCellView*>(view.get()))
            cell->decorateCell(logs[static_cast<size_t>(row)].get());
    } catch (const std::exception& e) {
        TAVIO_LOG(kTavioLogError,
                  "Exception caught - %s. Table class [%s] failed to decorate table cell for row %ld",
                  e.what(), table.className().c_str(), row);
    }
    return view;
}

void VPNViewController::describe(std::vector<std::string>& lines, int depth) const
{
    // The base class writes its lines first; those added here are indented one level deeper than
    // depth.
    ComponentBaseViewController::describe(lines, depth);
    const std::string indent = QSDescribeIndent(depth + 1);
    // "none" stands both for no window and for a window without a view controller; the sheet line
    // follows the same rule.
    lines.push_back(indent + "current window " +
                    (m_currentWindow && m_currentWindow->viewController()
                         ? m_currentWindow->viewController()->className()
                         : std::string("none")));
    lines.push_back(indent + "current sheet " +
                    (m_currentSheet && m_currentSheet->viewController()
                         ? m_currentSheet->viewController()->className()
                         : std::string("none")));
    if (m_menuItem)
        m_menuItem->describe(lines, depth + 1);
}

} // namespace Tavio
