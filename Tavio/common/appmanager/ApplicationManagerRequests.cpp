// Connection requests, detection requests and the detector's events, the
// profile handlers, log collection, the gateway logo, certificate
// installation and the software-update requests and events.
#include <cstdio>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/Mac/FileExtensions.h"
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/ReachabilityDetails.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNDownloadConfig.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/LogonBannerSetting.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Posix/Posix.h"

namespace Tavio {

namespace {

// Compared with the code of a failed logo download in downloadAndSaveLogo, where it selects which
// line is logged.
constexpr long kCancelledCode = -999;
constexpr long kCertificateRefusedCode = -1012;

// A null profile and a profile without a name both give an empty string. Handlers that test
// NameOf(profile).empty() therefore reject the two cases together, and log calls need no null
// check of their own.
std::string NameOf(const TavioProfilePtr& profile)
{
    return profile ? profile->name().value_or("") : std::string();
}

std::string ControllerText(const ControllerPtr& controller)
{
    return controller ? controller->description() : std::string();
}

// Wraps a profile in the input object handed to the next screen. The profile is shared, not
// cloned, so the screen and the store work on the same object.
UIInputPtr ProfileInput(TavioProfilePtr profile)
{
    auto input = std::make_shared<UIInput>();
    input->profile = std::move(profile);
    return input;
}

} // namespace

// Connection requests.

void ApplicationManager::startVPNConnectionWithDefaultProfile()
{
    // The store may have no default profile. The null is passed on, because
    // startVPNConnectionWithDefaults turns it into a message for the user.
    const TavioProfilePtr profile = store().defaultProfile();
    TAVIO_LOG(kTavioLogEvent, "== User Event: Request to start vpn connection with default profile - %s",
              NameOf(profile).c_str());
    startVPNConnectionWithDefaults(profile);
}

void ApplicationManager::startVPNConnection(TavioProfilePtr profile)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Request to start vpn connection for profile - %s",
              NameOf(profile).c_str());
    startVPNConnectionWithDefaults(profile);
}

// Connects with the profile's default controller and authentication profile.
void ApplicationManager::startVPNConnectionWithDefaults(const TavioProfilePtr& profile)
{
    // The default objects are reduced to strings here and looked up again by
    // startVPNConnectionForTavioProfile. A missing controller or authentication profile becomes an
    // empty string, which the callee reads as "use the default"; that lookup gives null again and
    // ends in its "Invalid VPN profile" message.
    if (profile && profile->isInititalized()) {
        const ControllerPtr controller = profile->defaultController();
        const AuthProfilePtr auth = profile->defaultAuthProfile();
        startVPNConnectionForTavioProfile(NameOf(profile), controller ? controller->external_ip() : "",
                                          auth ? auth->name() : "");
        return;
    }
    // The same code goes to the log and into the error whose userInfo serves as the message body.
    // If no error object comes back, the message is shown with its title alone.
    logEntry(-12);
    const TavioErrorPtr error = KNError::errorWithCode(-12);
    showMessageWithType(1, Localized("Failed to start VPN connection"),
                        error ? error->userInfo.get() : nullptr);
}

// Resolves three strings to objects, with an empty string meaning the default. For example, ("",
// "", "") takes the store's default profile with its default controller and authentication
// profile, while ("Office", "", "") takes the profile named Office with that profile's defaults. A
// non-empty value that finds nothing is not replaced by a default; it stops the request.
void ApplicationManager::startVPNConnectionForTavioProfile(const std::string& profileName,
                                                           const std::string& controllerIP,
                                                           const std::string& authProfile)
{
    TAVIO_LOG(kTavioLogEvent,
              "== User Event: Start VPN connection request. TAVIO Profile - %s Controller IP - %s Auth "
              "Profile - %s",
              profileName.c_str(), controllerIP.c_str(), authProfile.c_str());
    const TavioProfilePtr profile =
        profileName.empty() ? store().defaultProfile() : store().getProfileWithName(profileName);
    AuthProfilePtr auth;
    ControllerPtr controller;
    if (profile) {
        auth =
            authProfile.empty() ? profile->defaultAuthProfile() : profile->getAuthProfileForName(authProfile);
        controller = controllerIP.empty() ? profile->defaultController()
                                          : profile->getControllerWithAddress(controllerIP);
    }
    // All three lookups are checked before anything is changed, so a refused request leaves the
    // stored defaults and the banner settings as they were and sends no message.
    if (!profile || !auth || !controller) {
        showMessageWithType(
            1, Localized("Failed to initiate VPN connection"),
            MessageBody(Localized("Invalid VPN profile"), Localized("Download the VPN profile again")).get());
        return;
    }
    // The chosen pair becomes the profile's default and the profile becomes the store's default,
    // so the next connection with defaults repeats this choice. The save comes after all three
    // setters, so one write covers them.
    profile->setDefaultAuthProfile(auth);
    profile->setDefaultController(controller);
    store().setDefaultProfile(profile);
    store().saveProfilesToConfigStore();
    LogonBannerSetting::initializeWithTavioProfile(*profile);
    TAVIO_LOG(kTavioLogEvent, "Sending vpn connect message to vpn service");
    // The message carries names and an address rather than objects, so the receiver has to find
    // the profile by name. That is why the store is updated and saved before the message goes out.
    Message connect = Message::messageWithType("VPNConnect");
    SetTextItem(connect, "TavioProfileNameParameter", NameOf(profile));
    SetTextItem(connect, "AuthProfileNameParameter", auth->name());
    SetTextItem(connect, "ControllerParameter", controller->external_ip());
    sendToService(kVPNServiceName, connect);
}

void ApplicationManager::stopVPNConnection()
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Request to stop vpn connection");
    // Without an application state the status counts as invalid, and the request is dropped. Only
    // a connection that is up or being set up gets a disconnect message, so callers such as
    // willStartSoftwareUpdateWithInstaller need not check the status first.
    const int32_t status = m_appState ? m_appState->vpnStatus() : VPNStatusInvalidState;
    if (status != VPNStatusConnecting && status != VPNStatusConnected)
        return;
    Message stop = Message::messageWithType("VPNDisconnect");
    // The parameter is true for each caller of this method, including the start of a software
    // update.
    stop.setItem(kCFBooleanTrue, CFSTR("UserDisconnectedConnectionParameter"));
    sendToService(kVPNServiceName, stop);
}

// Makes the profile the stored default and asks the VPN service to prepare for it, without
// starting a connection. A null profile is ignored, which lets handleDefaultTavioProfileChange
// pass its argument on unchecked.
void ApplicationManager::configureVPNServiceWithProfile(TavioProfilePtr profile)
{
    if (!profile)
        return;
    store().setDefaultProfile(profile);
    store().saveProfilesToConfigStore();
    Message prepare = Message::messageWithType("VPNPrepareForConnect");
    SetTextItem(prepare, "TavioProfileNameParameter", NameOf(profile));
    // False here, because choosing another profile, controller or authentication profile does not
    // ask for the configuration to be recreated. handleConnectOnDemand sends the same message with
    // true.
    prepare.setItem(kCFBooleanFalse, CFSTR("RecreateVPNConfigurationParameter"));
    sendToService(kVPNServiceName, prepare);
}

// The bool argument is not used. Where startVPNConnectionWithDefaultProfile answers an
// uninitialized profile with an error message, this entry point checks first and opens the
// connection screen instead.
void ApplicationManager::checkProfileAndStartVPNConnection(bool)
{
    const TavioProfilePtr profile = store().defaultProfile();
    if (profile && profile->isInititalized()) {
        TAVIO_LOG(kTavioLogTrace, "Default tavio profile is initialized. Starting tavio connection");
        startVPNConnectionWithDefaultProfile();
        return;
    }
    TAVIO_LOG(kTavioLogWarning, "Default tavio profile is not initialized. Profile Name - %s",
              NameOf(profile).c_str());
    pushViewController("VPNConnectionViewController", nullptr, kCATransitionFromRight);
}

// Detection.

void ApplicationManager::startNetworkDetectionForController(ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogTrace, "Starting network detection for controller - %s",
              ControllerText(controller).c_str());
    // The controller is optional. With a null controller, or one that yields no dictionary, the
    // message is still sent, just without ControllerParameter.
    Message start = Message::messageWithType("NTStartDetection");
    if (controller) {
        // The reference owns the dictionary until the end of this block, so the pointer given to
        // setItem is valid during the call.
        const CFRef<CFDictionaryRef> form = controller->toDictionary();
        if (form)
            start.setItem(form.get(), CFSTR("ControllerParameter"));
    }
    sendToService("ConnectionManager", start);
}

void ApplicationManager::stopNetworkDetection()
{
    TAVIO_LOG(kTavioLogTrace, "Stopping network detection");
    Message stop = Message::messageWithType("NTStopDetection");
    sendToService("ConnectionManager", stop);
}

void ApplicationManager::startCaptivePortalDetection()
{
    TAVIO_LOG(kTavioLogTrace, "Sending request for captive portal detection");
    Message start = Message::messageWithType("NTStartCaptivePortalDetection");
    sendToService("ConnectionManager", start);
}

bool ApplicationManager::shouldStartCaptiveDetection()
{
    // A missing application state counts as not connected, so detection is allowed. It is refused
    // only while the VPN is up.
    return !(m_appState && m_appState->isVPNConnected());
}

// Turns a change of network type into a numbered log entry, then tells the services and refreshes
// the interface. Trusted gives entry 6, untrusted 7, unknown 8 and a captive portal -17.
void ApplicationManager::didChangeReachability(const std::string& service, const ReachabilityDetails& details)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Reachability Changed - %s", service.c_str(),
              DescribeReachabilityDetails(details).c_str());
    switch (details.networkType) {
    case NetworkTypeUnknown:
        logEntry(8);
        break;
    case NetworkTypeTrusted:
        logEntry(6);
        break;
    case NetworkTypeUntrusted:
        logEntry(7);
        break;
    case NetworkTypeCaptivePortal:
        logEntry(-17);
        break;
    // A type outside the four above writes no numbered entry, but the broadcast and the refresh
    // below still happen.
    default:
        break;
    }
    // The message has no items. It tells the services that the network status changed, not what it
    // changed to.
    Message status = Message::messageWithType("NTNetwrokStatus");
    Service::sendMsgToAllServices(status);
    updateApplicationUI();
}

void ApplicationManager::willStartNetworkReachabilityTestForController(const std::string& service,
                                                                       ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Will start reachability test - %s",
              service.c_str(), ControllerText(controller).c_str());
    // The refresh takes no arguments, so the service and controller named in the event reach the
    // log but are not handed to the interface through this call. The other detector events below
    // follow the same pattern.
    updateApplicationUI();
}

// The last argument is unnamed because the result of the test is neither logged nor stored here.
// Network type changes are handled in didChangeReachability.
void ApplicationManager::didFinishNetworkReachabilityTestForController(const std::string& service,
                                                                       ControllerPtr controller,
                                                                       CFRef<CFTypeRef>)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Finished reachability test - %s",
              service.c_str(), ControllerText(controller).c_str());
    updateApplicationUI();
}

void ApplicationManager::didStopNetworkReachabilityForController(const std::string& service,
                                                                 ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Stopped reachability test - %s",
              service.c_str(), ControllerText(controller).c_str());
    updateApplicationUI();
}

void ApplicationManager::willStartTrustDetectionForController(const std::string& service,
                                                              ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Will start trust detection - %s",
              service.c_str(), ControllerText(controller).c_str());
    updateApplicationUI();
}

// As with the reachability test, the result argument is ignored and the event leads to a log line
// and a refresh.
void ApplicationManager::didFinishTrustDetectionForController(const std::string& service,
                                                              ControllerPtr controller, CFRef<CFTypeRef>)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Finished trust detection - %s", service.c_str(),
              ControllerText(controller).c_str());
    updateApplicationUI();
}

void ApplicationManager::willStartCaptivePortalDetectionWithAddress(const std::string& service,
                                                                    const std::string& address)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Will start captive portal detection - %s",
              service.c_str(), address.c_str());
    updateApplicationUI();
}

// Writes a text line with the address but no numbered entry; entry -17 for a captive portal comes
// from didChangeReachability.
void ApplicationManager::detectedCaptivePortal(const std::string& service, const std::string& address)
{
    TAVIO_LOG(kTavioLogEvent, "== Network Event: Service - %s Detected captive portal detection - %s",
              service.c_str(), address.c_str());
    updateApplicationUI();
}

// Profiles.

void ApplicationManager::handleTavioProfileDownload(TavioProfilePtr profile)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: New TAVIO profile downloaded - %s", NameOf(profile).c_str());
    // The download is logged before this check, so a null or unnamed profile leaves a line with an
    // empty name and then changes nothing.
    if (!profile || NameOf(profile).empty())
        return;
    logEntry(1);
    const UIInputPtr input = ProfileInput(profile);
    // The profile is made the default and saved before the branch, so it is kept even if the user
    // leaves the list screen without choosing.
    store().setDefaultProfile(profile);
    store().saveProfilesToConfigStore();
    // With exactly one authentication profile there is nothing to choose, so the service is
    // prepared, detection starts and the connection screen opens. With none, or with two or more,
    // the list screen is presented and no prepare message is sent yet;
    // handleDefaultAuthProfileChange performs those same steps for a choice.
    if (profile->auth_profiles().size() == 1) {
        configureVPNServiceWithProfile(profile);
        startNetworkDetectionForController(profile->defaultController());
        pushViewController("VPNConnectionViewController", input, kCATransitionFromRight);
    } else {
        presentViewController("IKEAuthenticationListViewController", input, kCATransitionFromTop, nullptr);
    }
    // Has to come after setDefaultProfile, because the logo is fetched from the controller of the
    // store's default profile.
    downloadAndSaveLogo();
}

// Deletion goes by name, so a null or unnamed profile is ignored. The banner settings are reset
// whichever profile is deleted, without checking whether it was the default.
void ApplicationManager::handleTavioProfileDeleted(TavioProfilePtr profile)
{
    if (!profile || NameOf(profile).empty())
        return;
    store().deleteProfileWithName(NameOf(profile));
    store().saveProfilesToConfigStore();
    LogonBannerSetting::resetSettings();
}

void ApplicationManager::handleDefaultControllerChange(ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Default controller changed to - %s",
              ControllerText(controller).c_str());
    const TavioProfilePtr profile = store().defaultProfile();
    // The controller must belong to the default profile, judged by its external address. Otherwise
    // the request ends here, after the log line and before any change.
    if (!controller || !profile || !profile->getControllerWithAddress(controller->external_ip()))
        return;
    // Set before configureVPNServiceWithProfile, because that call saves the store and the new
    // default must be part of what is saved. Detection then restarts against the new controller.
    profile->setDefaultController(controller);
    configureVPNServiceWithProfile(profile);
    startNetworkDetectionForController(controller);
    pushViewController("VPNConnectionViewController", nullptr, kCATransitionFromRight);
}

void ApplicationManager::handleDefaultAuthProfileChange(AuthProfilePtr authProfile)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Default auth profile changed to - %s",
              authProfile ? authProfile->name().c_str() : "");
    const TavioProfilePtr profile = store().defaultProfile();
    // The same membership test as for a controller, but by authentication profile name.
    if (!authProfile || !profile || !profile->getAuthProfileForName(authProfile->name()))
        return;
    profile->setDefaultAuthProfile(authProfile);
    configureVPNServiceWithProfile(profile);
    // The user changed only how to authenticate, so detection runs against the profile's current
    // default controller.
    startNetworkDetectionForController(profile->defaultController());
    pushViewController("VPNConnectionViewController", nullptr, kCATransitionFromRight);
}

void ApplicationManager::handleDefaultTavioProfileChange(TavioProfilePtr profile)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Default tavio profile changed to - %s",
              NameOf(profile).c_str());
    configureVPNServiceWithProfile(std::move(profile));
}

void ApplicationManager::handleClearAllTavioProfiles()
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Clear all tavio profiles");
    // Profiles cannot be cleared under a running connection. The refusal goes to the log, and no
    // message is shown.
    if (m_appState && m_appState->isVPNConnected()) {
        TAVIO_LOG(kTavioLogWarning, "Can't clear profile. VPN is connected");
        return;
    }
    // Built and sent before deletion, because its name comes from the default profile, which can
    // no longer be read once the store is emptied. With no default profile the name is empty.
    Message cleared = Message::messageWithType("ConfigDidClear");
    SetTextItem(cleared, "TavioProfileNameParameter", NameOf(store().defaultProfile()));
    Service::sendMsgToAllServices(cleared);
    store().deleteAllProfiles();
    store().saveProfilesToConfigStore();
    LogonBannerSetting::resetSettings();
    // The stored logo was fetched for a profile that is now gone, so it is removed as well. A
    // missing file is normal, and a failed removal is logged without stopping the return to the
    // connection screen.
    const std::string logo = AppConfigurationInfo::GetOEMImageFilePath();
    if (FileExists(logo)) {
        TavioErrorPtr error;
        if (!RemoveFile(logo, &error))
            TAVIO_LOG(kTavioLogWarning, "Failed to remove oem logo from path - %s. Error - %s", logo.c_str(),
                      DescribeError(error).c_str());
    }
    pushViewController("VPNConnectionViewController", nullptr, kCATransitionFromRight);
}

void ApplicationManager::handleConnectOnDemand(bool onDemand)
{
    const TavioProfilePtr profile = store().defaultProfile();
    if (!profile)
        return;
    profile->setConnectOnDemand(onDemand);
    // The message below names the profile but does not carry the new setting, so the setting is
    // saved first.
    store().saveProfilesToConfigStore();
    Message prepare = Message::messageWithType("VPNPrepareForConnect");
    SetTextItem(prepare, "TavioProfileNameParameter", NameOf(profile));
    // True, unlike in configureVPNServiceWithProfile: a changed on-demand setting asks the service
    // to recreate the VPN configuration.
    prepare.setItem(kCFBooleanTrue, CFSTR("RecreateVPNConfigurationParameter"));
    sendToService(kVPNServiceName, prepare);
}

// Relays a message to the services unchanged. The pointer may be null; that case is logged with an
// empty description and goes no further.
void ApplicationManager::handleExternalEvent(Message* message)
{
    TAVIO_LOG(kTavioLogTrace, "== Custom Event: Event Info - %s",
              message ? message->description().c_str() : "");
    if (!message)
        return;
    Service::sendMsgToAllServices(*message);
    updateApplicationUI();
}

// Logs.

void ApplicationManager::handleGenerateLogsRequest(LogsSuccess success, LogsFailure failure)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Send logs request");
    // Returns at once and collects on a background queue. The callbacks are copied into the block,
    // but the manager is captured as a plain pointer, so it must outlive the queued work.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [this, success, failure] { performLogCollection(success, failure); });
}

void ApplicationManager::performLogCollection(LogsSuccess success, LogsFailure failure)
{
    // One collection at a time; the flag is released by the answer, on
    // whatever thread it comes.
    if (m_collectingLogs.exchange(true))
        return;
    // Queued before collection begins. The main queue runs its blocks in order, so entry 14 comes
    // before the closing entry, 15 or -28.
    dispatch_async(dispatch_get_main_queue(), [this] { logEntry(14); });
    // Both outcomes end here, so log entries and callbacks run on the main queue whatever thread
    // the answer came from. An error decides the branch, and the path is ignored in that case.
    auto finish = [this, success, failure](const std::string& path, TavioErrorPtr error) {
        dispatch_async(dispatch_get_main_queue(), [this, success, failure, path, error] {
            if (error) {
                logEntry(-28);
                if (failure)
                    failure(error);
            } else {
                logEntry(15);
                if (success)
                    success(path);
            }
            // Released after the callback has returned, so a collection attempted while the
            // callback is still running is turned away.
            m_collectingLogs.store(false);
        });
    };
    // Goes through finish rather than returning directly, so the caller gets its failure callback
    // and the flag is released.
    if (!m_logCollection) {
        finish(std::string(),
               MakeTavioErrorWithDescription("TavioErrorDomainLogs", -28, "No log collection available"));
        return;
    }
    // The collector has to call finish on each outcome. If it did not, the flag would stay set and
    // later requests would return early.
    m_logCollection->collectLogs(finish);
}

// Logo.

void ApplicationManager::setLogoClient(std::shared_ptr<KNDownloadConfig> client)
{
    // The lock covers the pointer, not the client's own work. A download already running keeps the
    // client it started with.
    std::lock_guard<std::mutex> lock(m_logoLock);
    m_logoClient = std::move(client);
}

std::shared_ptr<KNDownloadConfig> ApplicationManager::logoClient()
{
    std::lock_guard<std::mutex> lock(m_logoLock);
    // Creates a client on first use if none was set. Checking and creating under one lock keeps
    // two threads from each making their own.
    if (!m_logoClient)
        m_logoClient = std::make_shared<KNDownloadConfig>(nullptr, nullptr, "", "");
    return m_logoClient;
}

void ApplicationManager::downloadAndSaveLogo()
{
    const std::shared_ptr<KNDownloadConfig> client = logoClient();
    // The client is shared between downloads, so operations still running are cancelled before it
    // is pointed at another controller.
    client->cancelAllHTTPOperations();
    TAVIO_LOG(kTavioLogEvent, "Downloading OEM logo");
    const TavioProfilePtr profile = store().defaultProfile();
    client->setController(profile ? profile->defaultController() : nullptr);
    // Read before the switch to the background queue and captured by value, so the download uses
    // the VPN state from the time of the request even if it changes meanwhile.
    const bool internal = m_appState && m_appState->isVPNConnected();
    // The captured shared pointer keeps the client alive until the download ends, even if
    // setLogoClient replaces it. The manager is captured as a plain pointer and must outlive the
    // block.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this, client, internal] {
        TavioErrorPtr error;
        const std::optional<std::string> logo = client->downloadLogo(internal, &error);
        if (!error && logo) {
            const std::string path = AppConfigurationInfo::GetOEMImageFilePath();
            // A failed removal is only logged, and the write below is still attempted.
            if (FileExists(path)) {
                TavioErrorPtr removeError;
                if (!RemoveFile(path, &removeError))
                    TAVIO_LOG(kTavioLogWarning, "Failed to remove existing logo file at - %s. Error - %s",
                              path.c_str(), DescribeError(removeError).c_str());
            }
            qs_posix::AtomicWriteOptions options;
            // Octal 0644 lets the owner write the file and everyone else read it. The folders
            // below are created with 0700, for the owner alone.
            options.mode = 0644;
            // Takes the folder part of the path: "/a/b/logo.png" gives "/a/b". A path without a
            // slash has no folder to create.
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                qs_posix::CreateFolders(path.substr(0, slash), 0700);
            if (!qs_posix::WriteFileAtomic(path, *logo, options))
                TAVIO_LOG(kTavioLogWarning, "Failed to save logo file at - %s", path.c_str());
        } else if (error && error->code == kCancelledCode) {
            TAVIO_LOG(kTavioLogWarning, "User cancelled the logo download operation. Either vpn disconnected "
                                        "or user closed application");
        } else if (error && error->code == kCertificateRefusedCode) {
            TAVIO_LOG(kTavioLogWarning, "Logo download refused: the gateway's certificate is not trusted");
        } else if (error) {
            TAVIO_LOG(kTavioLogTrace, "Logo download failed - %s", DescribeError(error).c_str());
        }
        // Runs after success and failure alike, and on the main queue because the download block
        // is on a background one.
        dispatch_async(dispatch_get_main_queue(), [this] { updateApplicationUI(); });
    });
}

// Certificates and upgrade.

std::optional<std::string> ApplicationManager::installCertificateFromPath(const std::string& path,
                                                                          TavioErrorPtr* errorOut)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Install Certificate - %s", path.c_str());
    // The result and the error go back to the caller as they come; the rest of the method only
    // logs them.
    std::optional<std::string> output = CertificateUtils::installCertificateFromPath(path, errorOut);
    // The caller may pass no error pointer. It is dereferenced for the log, so the null case needs
    // its own line.
    if (errorOut)
        TAVIO_LOG(kTavioLogTrace, "Certificate install output - %s. Error - %s", output.value_or("").c_str(),
                  DescribeError(*errorOut).c_str());
    else
        TAVIO_LOG(kTavioLogTrace, "Certificate install output - %s. Error - %s", output.value_or("").c_str(),
                  "No output error object provided");
    return output;
}

// The input attributes are written to the log and are not added to the message. If no update
// service is found, nothing is sent.
void ApplicationManager::startApplicationUpgrade(CFDictionaryRef input)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Start application upgrade. Input Attributes - %s",
              DescribeDictionary(input).c_str());
    Message upgrade = Message::messageWithType("StartAutoUpgrade");
    if (const auto updater = service("AutoUpdateService"))
        updater->sendMsg(upgrade);
}

// Software-update events.

void ApplicationManager::willCheckAvailableSoftwareUpdateOnController(const std::string& service,
                                                                      ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Software Update Event: Service - %s Checking for available version on controller - %s",
              service.c_str(), ControllerText(controller).c_str());
    updateApplicationUI();
}

void ApplicationManager::softwareUpdateCheckFinishedWithResult(const std::string& service,
                                                               const std::string& version)
{
    TAVIO_LOG(kTavioLogEvent, "== Software Update Event: Service - %s Availalble version on controller - %s",
              service.c_str(), version.c_str());
    updateApplicationUI();
}

void ApplicationManager::softwareUpdateCheckFailedWithError(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(
        kTavioLogEvent,
        "== Software Update Event: Service - %s Failed to get available version on controller. Error - %s",
        service.c_str(), DescribeError(error).c_str());
    // The user sees a failed check only while the VPN is connected. At other times it is logged
    // and the interface is refreshed.
    if (m_appState && m_appState->isVPNConnected())
        showMessageWithType(1, Localized("Software upgrade check failed"),
                            error ? error->userInfo.get() : nullptr);
    updateApplicationUI();
}

void ApplicationManager::willStartNewSoftwareDownloadFromController(const std::string& service,
                                                                    ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Software Update Event: Service - %s Downloading software update from controller - %s",
              service.c_str(), ControllerText(controller).c_str());
    updateApplicationUI();
}

// Unlike a failed check, a failed download shows no message even when the VPN is connected.
void ApplicationManager::softwareDownloadFailedWithError(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Software Update Event: Service - %s Failed to download software update. Error - %s",
              service.c_str(), DescribeError(error).c_str());
    updateApplicationUI();
}

void ApplicationManager::softwareDownloadFinishedSuccessfully(const std::string& service,
                                                              const std::string& installerPath)
{
    TAVIO_LOG(
        kTavioLogEvent,
        "== Software Update Event: Service - %s Software update downloaded successfylly. Installer path - %s",
        service.c_str(), installerPath.c_str());
    updateApplicationUI();
}

// Asks before an installation. The user's answer goes to the callback passed on to the dialog;
// nothing is installed from here.
void ApplicationManager::softwareUpdateNeedUserConfirmation(const std::string& service,
                                                            const std::string& version,
                                                            DialogCallback callback)
{
    TAVIO_LOG(
        kTavioLogEvent,
        "== Software Update Event: Service - %s Need user confirmation to proceed for installation of new "
        "version - %s",
        service.c_str(), version.c_str());
    // The window is shown first, so the question does not open behind a hidden application.
    showApplicationWindow();
    // The localized text is itself the format, so a translation must keep exactly one %s. With
    // version 5.1 the English text becomes "Installing version 5.1". Longer text is cut to 511
    // characters plus the terminator.
    char description[512];
    std::snprintf(description, sizeof description, Localized("Installing version %s").c_str(),
                  version.c_str());
    // A mutable copy is needed because the button texts and the dialog type are added to the same
    // dictionary as the message.
    CFRef<CFMutableDictionaryRef> attributes = MutableCopy(
        MessageBody(description,
                    Localized("Installation requires admin credentials and will take a while to complete"))
            .get());
    SetText(attributes.get(), kInputAttributeDialogButton1String, Localized("OK"));
    SetText(attributes.get(), kInputAttributeDialogButton2String, "");
    SetValue(attributes.get(), kInputAttributeDialogType, NumberOf(3).get());
    showDialogWithTitle(Localized("Software upgrade"), attributes.get(), std::move(callback));
}

void ApplicationManager::willStartSoftwareUpdateWithInstaller(const std::string& service,
                                                              const std::string& installerPath)
{
    // Detection and the VPN are asked to stop as the installation begins. If no connection is up
    // or being set up, the second call sends nothing.
    stopNetworkDetection();
    stopVPNConnection();
    TAVIO_LOG(kTavioLogEvent,
              "== Software Update Event: Service - %s Installing software update from path - %s",
              service.c_str(), installerPath.c_str());
    updateApplicationUI();
}

void ApplicationManager::softwareUpdateFailedWithError(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(kTavioLogEvent, "== Software Update Event: Service - %s Installation failed with error - %s",
              service.c_str(), DescribeError(error).c_str());
    updateApplicationUI();
}

void ApplicationManager::softwareUpdateWasSuccessful(const std::string& service, const std::string& version)
{
    TAVIO_LOG(kTavioLogEvent,
              "== Software Update Event: Service - %s Software upgraded successfully to version - %s",
              service.c_str(), version.c_str());
    char description[512];
    std::snprintf(description, sizeof description, Localized("Upgraded to version %s").c_str(),
                  version.c_str());
    // The text is stored under the key that error userInfo dictionaries use for their description,
    // so this success message has the same shape as the failure messages built from errors.
    CFRef<CFMutableDictionaryRef> body = NewDictionary();
    SetText(body.get(), "NSLocalizedDescription", description);
    showMessageWithType(4, Localized("Software upgrade successful"), body.get());
}

} // namespace Tavio
