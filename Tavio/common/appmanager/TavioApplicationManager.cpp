/*
 * Adapts the general application manager to the bundle: it supplies the navigator, a short service
 * loading, the browser for captive portals and the reconnect after a server change. The navigator
 * source is shared by the whole process under its own lock, while the initialization state and the
 * log collection belong to the instance.
 */
#include "Tavio/common/appmanager/TavioApplicationManager.h"

#include <mutex>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/AppKit/NSWorkspaceLaunch.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

std::mutex s_sourceLock;
TavioApplicationManager::NavigatorSource s_source;

} // namespace

// The lambda asks for the application state at the time of a collection, not now. The base is
// given the address of the member, not a copy.
TavioApplicationManager::TavioApplicationManager(TavioProfileManager* store)
    : ApplicationManager(store), m_logs([this] { return appState(); })
{
    setLogCollection(&m_logs);
}

ApplicationManager* TavioApplicationManager::sharedManager()
{
    return sharedManagerOf("TavioApplicationManager",
                           [] { return std::make_unique<TavioApplicationManager>(); });
}

void TavioApplicationManager::setNavigatorSource(NavigatorSource source)
{
    std::lock_guard<std::mutex> lock(s_sourceLock);
    s_source = std::move(source);
}

UINavigatorPtr TavioApplicationManager::createUINavigator()
{
    // The source is copied under the lock and called after it is released, so it may itself call
    // setNavigatorSource() without a deadlock.
    NavigatorSource source;
    {
        std::lock_guard<std::mutex> lock(s_sourceLock);
        source = s_source;
    }
    return source ? source() : nullptr;
}

void TavioApplicationManager::loadServices()
{
    // The state is already 2 when this method returns, while the block on the main queue may still
    // be waiting. The login screen is pushed only when an application state exists and reports no
    // profile.
    setInitializationState(2);
    dispatch_async(dispatch_get_main_queue(), [this] {
        handleServicesDidLoad();
        if (applicationState() && !applicationState()->isTavioProfileAvailable())
            pushViewController("LoginViewController", nullptr, "");
    });
}

bool OpenURLWithWorkspace(const std::string& url)
{
    if (url.empty())
        return false;
    return QSStartDetached({VELMAR_COMMON::ToolPaths::Get(VELMAR_COMMON::Tool::OPEN), url}) == 0;
}

void TavioApplicationManager::detectedCaptivePortal(const std::string& service, const std::string& address)
{
    ApplicationManager::detectedCaptivePortal(service, address);
    if (!openURL(address))
        TAVIO_LOG(kTavioLogWarning, "Failed to open captive url");
}

void TavioApplicationManager::handleDefaultControllerChange(ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Default controller changed to - %s",
              controller ? controller->description().c_str() : "");
    const TavioProfilePtr profile = store().defaultProfile();
    if (!controller || !profile || !profile->getControllerWithAddress(controller->external_ip()))
        return;
    // The order matters: the profile takes the new controller first, then the VPN service is
    // configured from that profile, and only then is the connection started. A controller whose
    // external address is not in the default profile never gets this far.
    profile->setDefaultController(controller);
    configureVPNServiceWithProfile(profile);
    startVPNConnectionWithDefaultProfile();
}

} // namespace Tavio
