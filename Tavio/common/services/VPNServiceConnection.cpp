// The VPN service's connection lifecycle: connect requests, start and stop,
// the status and message callbacks of the running configuration, failover,
// reconnect and the session timer.
//
// Status handling, guarded by the bits of vpnAtomicState (every start clears
// them):
//
//   status 1 --(state != 1)--> state = 1, clean, report 1
//   status 2 --(bit 2 clear)-> timer, IPC requests, refresh, counters reset
//   status 3 --(bit 4 clear)-> report 3, clean
//   status 0 --(bit 8 clear)-> reason code: its handler, or failover
//                               (never connected) / reconnect (dropped)
//   status -1 ---------------> clean
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNConfigurationCalls.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "common/SystemUtils/Clock.h"
#include "platform/AppKit/NSTimer.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

// A full cycle stores 1, then 3, 7 and 15 as the later handlers or in their bits. Connecting is
// assigned instead, so it drops the other three bits and arms their handlers again.
constexpr int32_t kConnectingSeen = 1;
constexpr int32_t kConnectedHandled = 2;
constexpr int32_t kDisconnectingHandled = 4;
constexpr int32_t kDisconnectedHandled = 8;

// Reason codes that HandleVPNPluginDisconnect singles out by name. They come from the plug-in's
// message, from the pasteboard file or, for the last one, from handleMaxSessiontimeout.
constexpr int64_t kVPNTunnelDisconnectionFatalError = 1;
constexpr int64_t kErrCERT = -14994;
constexpr int64_t kErrIKETimeout = -14983;
constexpr int64_t kErrIKEXAUTHFailed = -14982;
constexpr int64_t kErrBannerDisconnect = -14973;
constexpr int64_t kErrMaxSessionTimeout = -14970;

// Longest pasteboard text read; anything longer is not a reason code.
constexpr std::size_t kReasonTextCap = 256;

// The returned pointer refers to a thread-local string that the next call on the same thread
// overwrites. Use it at once, and at most once in a single log statement.
const char* StatusName(int status)
{
    CFStringRef name = GetVPNConnectionStateInString(status);
    static thread_local std::string text;
    text = name ? Utf8Of(name) : std::to_string(status);
    return text.c_str();
}

// A missing key and an empty value both count as no text, so callers need no separate test for an
// empty password.
bool HasText(CFDictionaryRef dict, const char* key)
{
    const std::optional<std::string> text = TextValue(dict, key);
    return text && !text->empty();
}

// The comparison ignores case, and absent text matches nothing.
bool Same(const std::optional<std::string>& text, const char* value)
{
    return text && strcasecmp(text->c_str(), value) == 0;
}

std::string Dotted(uint64_t address)
{
    const auto ip = static_cast<uint32_t>(address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

// The info pointer is the service that installCallbacks put into the context, which is how a plain
// C callback finds its object.
void vpnServiceConfigurationCallBack(VPNConfigurationRef configuration, int notificationType,
                                     CFDataRef information, void* info)
{
    if (auto* service = static_cast<VPNService*>(info))
        service->HandleConfigurationCallback(configuration, notificationType, information);
}

void vpnServiceConfigurationIPCMessageCallBack(VPNConfigurationRef, int, CFDataRef message, void* info)
{
    auto* service = static_cast<VPNService*>(info);
    if (!service)
        return;
    // Must come before the CFData calls below, which cannot take a null reference.
    if (!message) {
        TAVIO_LOG(kTavioLogError, "Received IPC message. Error - NULL IPC Message");
        return;
    }
    service->handleIPCMessage(CFDataGetBytePtr(message), static_cast<std::size_t>(CFDataGetLength(message)));
}

// The service outlives its configurations' callbacks: the destructor removes
// them, so the context holds no reference.
const void* RetainInfo(const void* info)
{
    return info;
}
void ReleaseInfo(const void*) {}
// The string is created here and passes to the caller, who has to release it, as CoreFoundation
// expects of a context's describe function.
CFStringRef DescribeInfo(const void*)
{
    return CFStringCreateWithCString(nullptr, kVPNServiceName, kCFStringEncodingUTF8);
}

} // namespace

// Zero stands for no profile, a missing attribute and text that does not begin with a number, so
// callers treat it as "not configured". Parsing stops at the first non-digit: "30m" gives 30.
long long VPNService::loginAttributeInteger(const char* key) const
{
    if (!m_profile)
        return 0;
    const std::optional<std::string> text = TextValue(m_profile->loginAttributes(), key);
    return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

// The clamp has to happen before the cast, since -1 cast directly would become the largest 64-bit
// value and allow practically endless attempts.
uint64_t VPNService::maxReconnectAttempts() const
{
    // A negative maximum from the gateway allows no attempt.
    return static_cast<uint64_t>(std::max(0LL, loginAttributeInteger("tavio_max_reconnect_attempts")));
}

// The code tells the delegate which step failed: -12 for an uninitialized profile, -1 for a null
// running configuration, -26 for callbacks that could not be installed. Without a delegate the
// report is dropped.
void VPNService::reportFailedToStart(int code)
{
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnFailedToStartConnection(kVPNServiceName, vpnAuthenticationType(), KNError::errorWithCode(code));
}

// A null running configuration counts as a failed send. Passing null as the failure text makes a
// failure silent. Nothing is returned; messages of the requested types are taken in by
// handleIPCMessage.
void VPNService::sendIPCRequest(uint32_t type, const char* failure)
{
    const bool sent =
        m_runningVPNConfigRef && VPNConfigurationSendMessage(m_runningVPNConfigRef.get(), type, nullptr);
    if (!sent && failure)
        TAVIO_LOG(kTavioLogError, "%s", failure);
}

// Algorithm of a connect or disconnect request.
void VPNService::HandleConnect(Message& message)
{
    TAVIO_LOG(kTavioLogEvent, "VPN Service Request for Message - %s", message.description().c_str());
    const std::optional<std::string> name = TextValue(message.items(), "TavioProfileNameParameter");
    TavioProfilePtr profile;
    if (name && !name->empty()) {
        // A request that names a profile starts counting attempts afresh. The message built by
        // handleVPNReconnect sets no name, so the count it has just raised survives this step.
        m_retryAttempt = 0;
        profile = profileStore().getProfileWithName(*name);
    } else {
        profile = profileStore().defaultProfile();
    }
    if (!profile || !profile->isInititalized()) {
        TAVIO_LOG(kTavioLogError,
                  "Tavio Profile is not initialized. Not starting connection. Tavio Prfile - %s",
                  profile ? profile->name().value_or("").c_str() : "");
        reportFailedToStart(-12);
        return;
    }
    // A name that the profile does not know is ignored, and the profile keeps the default it had.
    // The same holds for the controller address below.
    if (const std::optional<std::string> auth = TextValue(message.items(), "AuthProfileNameParameter")) {
        if (AuthProfilePtr found = profile->getAuthProfileForName(*auth))
            profile->setDefaultAuthProfile(found);
    }
    if (const std::optional<std::string> address = TextValue(message.items(), "ControllerParameter")) {
        if (ControllerPtr found = profile->getControllerWithAddress(*address))
            profile->setDefaultController(found);
    }
    // Set after the two overrides, so the profile already carries the requested authentication and
    // controller when it becomes the connection profile.
    setTavioConnectionProfile(profile);
    if (!m_vpnData)
        configureVPNConnection();

    // Tested after the profile and configuration are set up, so both are in place although this
    // request ends here without starting anything.
    ApplicationStateQueries* state = appState();
    if (state && state->isNetworksDetectionInProgress()) {
        TAVIO_LOG(kTavioLogEvent, "Network detection is in progress, VPN connection will automatically start "
                                  "based on network trust result");
        // Kept for the detection's result; a disconnect request drops it.
        if (message.isSameMessage("VPNConnect"))
            m_connectAfterDetection = profile->name().value_or("");
        else
            m_connectAfterDetection.reset();
        return;
    }
    if (!m_runningVPNConfigRef) {
        TAVIO_LOG(kTavioLogError, "Failed to start connection. NULL running vpn configuration");
        reportFailedToStart(-1);
        return;
    }
    const int status = statusOfRunningConfig();
    // Must be set before the start or stop below, because HandleVPNPluginDisconnect reads it to
    // decide against failover and reconnect. A connect request clears it again, which re-enables
    // both.
    m_userDisconnectedVPN = message.isSameMessage("VPNDisconnect");
    TAVIO_LOG(kTavioLogEvent, "Current VPN Status - %s", StatusName(status));
    // The status picks the action, while the message type has only set the flag above.
    // Disconnected and invalid start a connection; the rest go to StopConnection, which in turn
    // acts on connecting and connected alone.
    if (status == VPNStatusDisconnected || status == VPNStatusInvalidState)
        StartConnection();
    else
        StopConnection();
}

// Fetches the current configuration object and registers both callbacks on it with this service as
// context. On failure it has already informed the delegate, so StartConnection simply returns.
bool VPNService::installCallbacks()
{
    // Holds its own reference, so the old object stays valid for the comparison and the callback
    // reset even when the update replaces the member.
    CFRef<VPNConfigurationRef> previous = m_runningVPNConfigRef;
    updateRunningVPNConfigRef();
    // An earlier object of the configuration that someone still holds would
    // hand every status over a second time.
    if (previous && previous.get() != m_runningVPNConfigRef.get())
        reset_vpn_callbacks(previous.get());
    VPNConfigurationContext context = {0, this, RetainInfo, ReleaseInfo, DescribeInfo};
    if (set_vpn_callbacks(m_runningVPNConfigRef.get(), vpnServiceConfigurationCallBack,
                          vpnServiceConfigurationIPCMessageCallBack, &context))
        return true;
    TAVIO_LOG(kTavioLogError, "Failed to install vpn callback methods");
    reportFailedToStart(-26);
    return false;
}

// Clears the status bits, installs the callbacks and then picks the path by IKE version. Versions
// 1 and 2 share one path and differ in the log line.
void VPNService::StartConnection()
{
    TAVIO_LOG(kTavioLogEvent, "Starting vpn connection");
    // A new attempt: the handlers of an earlier cycle must not stay armed.
    m_vpnAtomicState = 0;
    // The callbacks have to be in place before the connection starts, or its first status changes
    // would reach nobody.
    if (!installCallbacks())
        return;
    // Zero matches neither supported version, so a call that writes nothing ends in the
    // unsupported branch.
    int version = 0;
    get_ike_version(m_runningVPNConfigRef.get(), &version);
    if (version == 1) {
        TAVIO_LOG(kTavioLogEvent, "Starting IKEv1 connection");
        initiateVPNConnection();
    } else if (version == 2) {
        TAVIO_LOG(kTavioLogEvent, "Starting IKEv2 connection");
        initiateVPNConnection();
    } else {
        TAVIO_LOG(kTavioLogError, "Unsupported IKE version %d. Not starting connection", version);
    }
}

void VPNService::initiateVPNConnection()
{
    TAVIO_LOG(kTavioLogEvent, "Initiating vpn connection");
    // The start is suspended here while the delegate asks for agreement to the banner. Nothing
    // below runs until this method is called again with no banner left to display.
    if (logonBanner().canDisplayLogonBanner()) {
        if (VPNServiceDelegate* d = vpnDelegate())
            d->vpnNeedLogonBannerAgreement(kVPNServiceName, m_profile);
        return;
    }
    switch (vpnAuthenticationType()) {
    case 2:
        certStartVPNConnecton();
        break;
    case 1:
        passwordStartVPNConnection();
        break;
    default:
        TAVIO_LOG(kTavioLogError, "Unknown auth method");
        break;
    }
}

// Starts the tunnel if a password is in the vendor data or the profile may save one; otherwise it
// hands over to handleXAuthError to ask for credentials. The stored configuration must also
// contain a user name.
void VPNService::passwordStartVPNConnection()
{
    const bool savesPassword = m_profile && m_profile->isSavePasswordEnabled();
    if (!HasText(m_vpnData.get(), "xauthpassword") && !savesPassword) {
        TAVIO_LOG(
            kTavioLogEvent,
            "Xauth password is not available and save password is not enabled. Asking xauth credentials");
        handleXAuthError(m_runningVPNConfigRef.get());
        return;
    }
    CFStringRef user = nullptr;
    CFStringRef password = nullptr;
    const int read =
        m_runningVPNConfigRef ? get_user_usernam_password(m_runningVPNConfigRef.get(), &user, &password) : 0;
    // Both strings come back owned by this method. Adopting them at once releases them on each
    // return path, including the one below where the user name is missing or empty.
    CFRef<CFStringRef> userName = CFRef<CFStringRef>::Adopt(user);
    CFRef<CFStringRef> stored = CFRef<CFStringRef>::Adopt(password);
    if (!read || !userName || CFStringGetLength(userName.get()) == 0) {
        TAVIO_LOG(kTavioLogError, "User name not found in vpn configuration.");
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "Starting password based VPN connection");
    // The vendor data can contain the xauth password, so the values of the secret keys are
    // replaced by "***" before the text reaches the log.
    TAVIO_LOG(kTavioLogTrace, "VPN vendor data - %s",
              MaskedDescription(m_vpnData.get(), kVPNVendorDataSecretKeys, "***").c_str());
    CFStringRef name = VPNConfigurationGetName(m_runningVPNConfigRef.get());
    if (shouldUpdateVNPConfigWithVendorData(m_vpnData.get()) &&
        !setVendorDataForAdaptor(m_vpnData.get(), name))
        TAVIO_LOG(kTavioLogError, "Failed to start vpn connection. Failed to update vendor data");
    const int result = startConnectionForAdaptor(name);
    if (result != 0)
        TAVIO_LOG(kTavioLogError, "VPN Connection starting failed... error code %d", result);
}

// Asks the adaptor to stop the tunnel and returns its answer. False is also returned when there is
// no configuration or nothing to stop; the cleanup itself follows from the status callbacks.
bool VPNService::StopConnection()
{
    TAVIO_LOG(kTavioLogEvent, "Stopping vpn connection");
    if (!m_runningVPNConfigRef) {
        TAVIO_LOG(kTavioLogError, "Can't stop VPN connection. Running VPN config is NULL");
        return false;
    }
    const int status = statusOfRunningConfig();
    TAVIO_LOG(kTavioLogEvent, "VPN connection status - %s", StatusName(status));
    // A tunnel that is already disconnecting or disconnected is left alone, so repeated stop
    // requests do not reach the adaptor.
    if (status != VPNStatusConnecting && status != VPNStatusConnected)
        return false;
    const bool stopped = stopConnectionForAdaptor(VPNConfigurationGetName(m_runningVPNConfigRef.get()));
    TAVIO_LOG(kTavioLogEvent, "VPN stop result - %d", stopped ? 1 : 0);
    return stopped;
}

// Status callbacks.

void VPNService::HandleConfigurationCallback(VPNConfigurationRef configuration, int notificationType,
                                             CFDataRef /*information*/)
{
    if (!configuration)
        return;
    // The object that raised the callback becomes the running one, so the status read next belongs
    // to it. The new reference is taken before the old one goes, which matters when
    // handleVPNConnectedExternally passes the member's own pointer.
    m_runningVPNConfigRef = CFRef<VPNConfigurationRef>::Retain(configuration);
    const int status = statusOfRunningConfig();
    CFRef<CFStringRef> address = CFRef<CFStringRef>::Adopt(get_remote_address(configuration));
    TAVIO_LOG(kTavioLogEvent, "== NotificationType-%s\tAddress-%s\tConnectionState-%s ==",
              notificationType == 1 ? "kVPNConfigurationChanged" : "kVPNConnectionChanged",
              Utf8Of(address.get()).c_str(), StatusName(status));
    // The error is read for the log alone. Both notification types go on to the status switch, so
    // a configuration change can also trigger a status handler.
    if (notificationType == 1) {
        CFRef<CFErrorRef> error =
            CFRef<CFErrorRef>::Adopt(VPNConfigurationCopyLastConnectionError(configuration));
        if (error) {
            CFRef<CFStringRef> text = CFRef<CFStringRef>::Adopt(CFErrorCopyDescription(error.get()));
            TAVIO_LOG(kTavioLogEvent, "Config change notification error: %s", Utf8Of(text.get()).c_str());
        }
    }
    // The same status may be delivered many times. Apart from the invalid case, the handlers
    // filter repeats themselves through m_vpnAtomicState; a status not listed here is ignored.
    switch (status) {
    case VPNStatusDisconnected:
        HandleVPNPluginDisconnect(configuration);
        break;
    case VPNStatusConnecting:
        handleVPNPluginConnecting(configuration);
        break;
    case VPNStatusConnected:
        handleVPNPluginConnect(configuration);
        break;
    case VPNStatusDisconnecting:
        handleVPNPluginDisconnecting(configuration);
        break;
    case VPNStatusInvalidState:
        handleVPNPluginInvalid(configuration);
        break;
    default:
        break;
    }
}

void VPNService::handleVPNPluginConnecting(VPNConfigurationRef /*configuration*/)
{
    // This tests the whole value, not a bit. After a finished cycle the state is 15, which differs
    // from 1, so a new connecting status passes and a repeated one does not.
    if (m_vpnAtomicState.load() == kConnectingSeen)
        return;
    m_vpnAtomicState = kConnectingSeen;
    // Clears the old session before the delegate hears of the new one, so nothing left from the
    // previous tunnel can be shown for it.
    CleanVPNState();
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnStateDidChange(kVPNServiceName, VPNStatusConnecting);
}

// Works without a preceding connecting status, since it tests its own bit alone. That is what lets
// handleVPNConnectedExternally bring the service into step with a tunnel that is already up.
void VPNService::handleVPNPluginConnect(VPNConfigurationRef configuration)
{
    if (m_vpnAtomicState.load() & kConnectedHandled)
        return;
    // Set before the delegate and the plug-in are called, so a second connected status arriving
    // during those calls is dropped.
    m_vpnAtomicState |= kConnectedHandled;
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnStateDidChange(kVPNServiceName, VPNStatusConnected);
    sendIPCRequest(kKorvelVPNSessionInfoAndTunnelType, nullptr);
    // The base for the elapsed minutes in handleMaxSessiontimeout. The flag is cleared along with
    // it, so each new session can reach its limit once.
    m_connctionStartTime = VELMAR_COMMON::GetClock().SteadyNow();
    m_maxSessionHandled = false;
    // A repeating one-second timer drives updateTime. The check keeps a second timer from running
    // beside an existing one. The callback captures the service without a reference, so the timer
    // has to be invalidated before the service goes away.
    if (!m_connectionTimer)
        m_connectionTimer =
            NSTimer::scheduledTimerWithTimeInterval(1.0, true, [this](NSTimer&) { updateTime(); });
    sendIPCRequest(kKorvelVPNSessionInfo, "Failed to send kKorvelVPNSessionInfo IPC message");
    sendIPCRequest(kKorvelVPNTunnelType, "Failed to send kKorvelVPNTunnelType IPC message");
    forwardUserNameToComponents(configuration);

    // The queued block outlives this call, and the captured reference keeps the configuration
    // valid until configRefresh has finished with it. The refresh may run in parallel with the
    // lines below.
    CFRef<VPNConfigurationRef> keep = CFRef<VPNConfigurationRef>::Retain(configuration);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [this, keep] { configRefresh(keep.get()); });

    // A successful connection gives the next drop its full number of attempts and lets failover
    // consider every controller again. The status stored here sends a later general disconnect to
    // reconnect instead of failover.
    m_retryAttempt = 0;
    m_lastVPNConnectionStatus = VPNStatusConnected;
    m_connectionFailoverAttemptedControllers.clear();
    if (m_profile && !m_profile->isSavePasswordEnabled() && m_vpnData &&
        StringValue(m_vpnData.get(), "xauthpassword")) {
        TAVIO_LOG(kTavioLogEvent, "Save password is disabled. Removing xauth password from vpndict.");
        // The extra reference keeps the string alive after its removal from the dictionary, so its
        // contents can still be wiped. Without a stored password, the next
        // passwordStartVPNConnection asks for credentials again.
        CFRef<CFStringRef> removed =
            CFRef<CFStringRef>::Retain(StringValue(m_vpnData.get(), "xauthpassword"));
        RemoveValue(m_vpnData.get(), "xauthpassword");
        QSCFStringWipeUnshared(removed.get());
    }
}

// The delegate is told before the cleanup here, so the session's last statistics and info are
// still held while it handles the change.
void VPNService::handleVPNPluginDisconnecting(VPNConfigurationRef /*configuration*/)
{
    if (m_vpnAtomicState.load() & kDisconnectingHandled)
        return;
    m_vpnAtomicState |= kDisconnectingHandled;
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnStateDidChange(kVPNServiceName, VPNStatusDisconnecting);
    CleanVPNState();
}

// Sets no bit and tells the delegate nothing. Repeated calls do no harm, as the cleanup then
// resets values that are already empty.
void VPNService::handleVPNPluginInvalid(VPNConfigurationRef /*configuration*/)
{
    TAVIO_LOG(kTavioLogError, "VPN is at invalid state.");
    CleanVPNState();
}

// The two empty-handed results differ: no value leaves a code received by message in force, while
// 0 replaces it. An absent or empty file gives no value; text over the cap gives 0.
std::optional<int64_t> VPNService::takePasteboardReasonCode()
{
    const std::string path =
        qs_platform::vpn::PasteboardPath(AppConfigurationInfo::GetTavioPasteboardIdentifier());
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            // One byte more than the cap is requested, so an overlong file can be told from one
            // that just fits: 256 bytes read are accepted, 257 are rejected.
            text.resize(kReasonTextCap + 1);
            in.read(&text[0], static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<std::size_t>(in.gcount()));
        }
    }
    // The file is removed whether or not it could be read, so an old code cannot explain a later
    // disconnect. Its absence is normal, hence the ignored error. The inner block has closed the
    // stream by now.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (text.empty())
        return std::nullopt;
    if (text.size() > kReasonTextCap) {
        TAVIO_LOG(kTavioLogError, "Disconnect reason longer than %zu bytes; taken as 0", kReasonTextCap);
        return 0;
    }
    return ParseKNVPNReasonCode(text);
}

// Settles on one reason code, reports it to the delegate and then acts on it. Named codes end in
// the switch; a general one leads to failover, reconnect or nothing, depending on how far the last
// attempt got.
void VPNService::HandleVPNPluginDisconnect(VPNConfigurationRef configuration)
{
    if (m_vpnAtomicState.load() & kDisconnectedHandled)
        return;
    m_vpnAtomicState |= kDisconnectedHandled;
    VPNServiceDelegate* d = vpnDelegate();
    if (d)
        d->vpnStateDidChange(kVPNServiceName, VPNStatusDisconnected);

    // Read for the general case further down: behind a captive portal, neither failover nor
    // reconnect is tried.
    ApplicationStateQueries* state = appState();
    const bool captivePortal =
        state && state->networkReachabilityResult().networkType == NetworkTypeCaptivePortal;
    if (isConfigDownloadSuccessful())
        applyInternalIPDownloadConfig(configuration);

    // A code from the pasteboard wins over one stored by handleVPNConnectionError. If the message
    // brought -14983 and there is no file, -14983 stays in force.
    if (const std::optional<int64_t> fromPlugin = takePasteboardReasonCode())
        m_vpnDisconnectReasonCode = *fromPlugin;
    int64_t code = m_vpnDisconnectReasonCode;
    // Each code is acted on once: a disconnect without a new one is general.
    m_vpnDisconnectReasonCode = 0;
    TAVIO_LOG(kTavioLogEvent, "Disconnect reason code %lld", static_cast<long long>(code));

    // With password authentication and no saved password, a timeout is taken as a rejected login:
    // -14983 becomes -14982, and the switch below asks for credentials instead of failing over to
    // the next controller.
    const bool savesPassword = m_profile && m_profile->isSavePasswordEnabled();
    if (code == kErrIKETimeout && vpnAuthenticationType() == 1 && !savesPassword) {
        TAVIO_LOG(kTavioLogEvent,
                  "Controller timeout because of invalid xauth. So handling it as xauth failed");
        code = kErrIKEXAUTHFailed;
    }

    // The delegate is called in either case, but gets a null error when a certificate or password
    // failure merely means that none was available. This happens before the switch, so it precedes
    // the start of any new attempt.
    if (d) {
        bool silent = false;
        if (code == kErrCERT) {
            CFRef<CFDataRef> certificate = CFRef<CFDataRef>::Adopt(
                m_runningVPNConfigRef ? GetVPNConfigurationLocalCertificate(m_runningVPNConfigRef.get())
                                      : nullptr);
            silent = !certificate;
        } else if (code == kErrIKEXAUTHFailed) {
            silent = !HasText(m_vpnData.get(), "xauthpassword");
        }
        d->vpnDisconnectedWithError(kVPNServiceName, silent ? nullptr : KNError::errorWithIKECode(code));
    }

    // A case that returns skips the cleanup at the end and leaves m_lastVPNConnectionStatus as it
    // was. A session timer still running is then removed by updateTime, which sees the
    // disconnected bit.
    switch (code) {
    case kVPNTunnelDisconnectionFatalError:
        // Going to sleep is not the user's decision, so the flag is cleared. Otherwise it is set,
        // which marks the tunnel as ended on purpose until another connect request.
        if (m_computerWillSleep) {
            m_userDisconnectedVPN = false;
            TAVIO_LOG(kTavioLogEvent, "Computer going in sleep mode. disconnected tavio");
        } else {
            m_userDisconnectedVPN = true;
            TAVIO_LOG(kTavioLogEvent, "Reason Code=kVPNTunnelDisconnectionFatalError. Tavio disconnected "
                                      "externally. Connect manually");
        }
        return;
    case 2:
        TAVIO_LOG(kTavioLogError, "VPN tunnel configuration app required error");
        return;
    case 100:
        TAVIO_LOG(kTavioLogError, "VPN configuration error");
        return;
    // These codes and the similar groups below are logged and end here, without failover or
    // reconnect.
    case 103:
    case 105:
    case 106:
    case 107:
    case 108:
        TAVIO_LOG(kTavioLogError, "VPN tunnel connection error. code - %lu",
                  static_cast<unsigned long>(code));
        return;
    case 104:
        TAVIO_LOG(kTavioLogError, "VPN tunnel negotication error. code - %lu",
                  static_cast<unsigned long>(code));
        return;
    case 200:
    case 201:
        TAVIO_LOG(kTavioLogError, "VPN tunnel network error. code - %lu", static_cast<unsigned long>(code));
        return;
    case 300:
        TAVIO_LOG(kTavioLogError, "VPN tunnel user authentication error. code - %lu",
                  static_cast<unsigned long>(code));
        return;
    case 400:
    case 401:
    case 402:
    case 403:
        TAVIO_LOG(kTavioLogError, "VPN tunnel client certificate error. code - %lu",
                  static_cast<unsigned long>(code));
        return;
    case 500:
    case 501:
    case 502:
        TAVIO_LOG(kTavioLogError, "VPN tunnel server certificate error. code - %lu",
                  static_cast<unsigned long>(code));
        return;
    case kErrCERT:
        handleCertificateError(configuration);
        return;
    // A timeout goes straight to the next controller, even if an earlier connection had succeeded
    // and the general path would have chosen reconnect.
    case kErrIKETimeout:
        handleConnectionFailover(configuration);
        return;
    case kErrIKEXAUTHFailed:
        handleXAuthError(configuration);
        return;
    case kErrBannerDisconnect:
        TAVIO_LOG(kTavioLogEvent, "Reason Code=kErrBannerDisconnect. User does not accept logon banner");
        return;
    // Stored by handleMaxSessiontimeout. Returning here keeps a session that used up its time from
    // being reconnected.
    case kErrMaxSessionTimeout:
        TAVIO_LOG(kTavioLogEvent, "Reason Code=kErrMaxSessionTimeout.");
        return;
    default:
        break;
    }

    TAVIO_LOG(kTavioLogEvent, "Last vpn connect status - %s", StatusName(m_lastVPNConnectionStatus));
    if (m_userDisconnectedVPN || m_computerWillSleep || captivePortal) {
        TAVIO_LOG(kTavioLogEvent, "Not attempting connection failover or re-connect as user disconnected "
                                  "manually or computer going to sleep");
        // The next attempt then counts as never connected, so if it fails with a general code it
        // leads to failover, not to reconnect.
        m_lastVPNConnectionStatus = VPNStatusDisconnected;
    } else if (m_lastVPNConnectionStatus == VPNStatusDisconnected) {
        // The last status is still disconnected, so this attempt never came up and another
        // controller is tried.
        TAVIO_LOG(kTavioLogEvent, "Attempting connection failover");
        handleConnectionFailover(configuration);
    } else if (m_lastVPNConnectionStatus == VPNStatusConnected) {
        // Only a configured maximum that the attempts have used up is
        // reported; without one there is no reconnect to give up on.
        if (maxReconnectAttempts() > 0 && !shouldReconnect()) {
            // With a maximum of 3, the drop and the next two failures start attempts 1, 2 and 3.
            // The failure after that finds 3 < 3 false and is reported here with a count of 3. The
            // last status stays connected throughout, so failed retries keep coming to this
            // branch.
            TAVIO_LOG(kTavioLogEvent,
                      "VPN disconnected with unknown error and max re-connect attempt reached");
            if (d)
                d->vpnDisconnectedMaxReconnectAttempted(kVPNServiceName, m_retryAttempt, defaultController());
        } else {
            // Also reached with a maximum of 0, in which case handleVPNReconnect returns without
            // an attempt.
            TAVIO_LOG(kTavioLogEvent, "Attempting re-connect");
            handleVPNReconnect(configuration);
        }
    }
    CleanVPNState();
}

// Failover and reconnect.

void VPNService::handleConnectionFailover(VPNConfigurationRef /*configuration*/)
{
    // With controllers A, B and C and A as default, a failure of A records A and picks B, and a
    // failure of B picks C. When C fails it is recorded too, no candidate is left and failover
    // ends. The list is emptied once a connection succeeds.
    ControllerPtr current = defaultController();
    if (!current) {
        TAVIO_LOG(kTavioLogError, "Error - Default controller is nil. Not performing connection failover");
        return;
    }
    std::string tried;
    for (const ControllerPtr& c : m_connectionFailoverAttemptedControllers)
        tried += (tried.empty() ? "" : ", ") + c->controller_description();
    TAVIO_LOG(kTavioLogEvent, "Default controller - %s. Failover controllers tried - [%s]",
              current->controller_description().c_str(), tried.c_str());
    const std::vector<ControllerPtr>& all = m_profile->controllers();
    auto& list = m_connectionFailoverAttemptedControllers;
    if (list.size() == all.size()) {
        TAVIO_LOG(kTavioLogEvent, "Tried all controllers. Not performing connection failover");
        return;
    }
    // Captures the list by reference, so the search for the next controller also sees the entry
    // added after this definition.
    auto holds = [&list](const ControllerPtr& c) {
        return std::find(list.begin(), list.end(), c) != list.end();
    };
    // Stops the service from circling among controllers that have already failed, for example when
    // the default was set back to one of them.
    if (holds(current)) {
        TAVIO_LOG(kTavioLogEvent,
                  "Default controller present in already tried connection failover controllers. "
                  "Not performing connection failover");
        return;
    }
    TAVIO_LOG(kTavioLogEvent, "Adding default controller to connection failover list. Controller - %s",
              current->controller_description().c_str());
    // Recorded before the search, or the loop could pick the controller that has just failed.
    list.push_back(current);
    TAVIO_LOG(kTavioLogEvent, "Selecting next controller");
    ControllerPtr next;
    for (const ControllerPtr& c : all) {
        if (!holds(c)) {
            next = c;
            break;
        }
    }
    if (!next)
        return;
    TAVIO_LOG(kTavioLogEvent, "Performing connection failover with controller - %s",
              next->controller_description().c_str());
    // The connect message below names no controller, so the choice is passed on through the
    // profile's default and has to be set before HandleConnect runs.
    m_profile->setDefaultController(next);
    if (VPNServiceDelegate* d = vpnDelegate())
        d->willFailoverTo(kVPNServiceName, next);
    Message connect = Message::messageWithType("VPNConnect");
    HandleConnect(connect);
}

// The comparison is strict: a maximum of 3 allows counts 0, 1 and 2 to go on, and a maximum of 0
// allows none.
bool VPNService::shouldReconnect()
{
    const uint64_t maximum = maxReconnectAttempts();
    const bool answer = m_retryAttempt < maximum;
    TAVIO_LOG(kTavioLogTrace, "Retry Attempted-%d Max Attempts-%d", static_cast<int>(m_retryAttempt),
              static_cast<int>(maximum));
    TAVIO_LOG(kTavioLogTrace, "Should Reconnect - %d", answer ? 1 : 0);
    return answer;
}

void VPNService::handleVPNReconnect(VPNConfigurationRef /*configuration*/)
{
    TAVIO_LOG(kTavioLogEvent, "Handling reconnect reqest");
    const uint64_t maximum = maxReconnectAttempts();
    if (!shouldReconnect()) {
        TAVIO_LOG(kTavioLogEvent,
                  "Max re-connect attempt reached. Not trying re-connect attempt. Max - %llu Count - %llu",
                  static_cast<unsigned long long>(maximum), static_cast<unsigned long long>(m_retryAttempt));
        return;
    }
    // Raised before the start, so the delegate sees the first attempt as number 1. The attempt
    // counts even if the status check below ends it.
    ++m_retryAttempt;
    const int status = statusOfRunningConfig();
    // This check is needed because HandleConnect treats a connecting or connected tunnel as one to
    // stop, so a reconnect request would tear down a connection that is already coming up.
    if (status == VPNStatusConnected || status == VPNStatusConnecting) {
        TAVIO_LOG(kTavioLogEvent,
                  "VPN Status is already connecting or connected state. Not performing re-connect");
        return;
    }
    if (VPNServiceDelegate* d = vpnDelegate())
        d->reconnectAttempt(kVPNServiceName, m_retryAttempt, maximum, defaultController());
    TAVIO_LOG(kTavioLogEvent, "Starting vpn connection. Attempt Count - %d",
              static_cast<int>(m_retryAttempt));
    Message connect = Message::messageWithType("VPNConnect");
    HandleConnect(connect);
}

// A tunnel that is already up may send no further status change, so the current status is fed
// through the normal callback path by hand. Type 0 skips the configuration error lookup there.
void VPNService::handleVPNConnectedExternally()
{
    TAVIO_LOG(kTavioLogEvent, "Tavio is already connected externally. Preparing UI to update");
    installCallbacks();
    sendIPCRequest(kKorvelVPNSessionInfoAndTunnelType, nullptr);
    if (m_runningVPNConfigRef)
        HandleConfigurationCallback(m_runningVPNConfigRef.get(), 0, nullptr);
}

void VPNService::handleWorkspaceSleep(Message& /*message*/)
{
    TAVIO_LOG(kTavioLogEvent, "VPN Service handleWorkspaceSleep");
    // Set before the stop, so the disconnect it causes is recognized as sleep and starts neither
    // failover nor reconnect.
    m_computerWillSleep = true;
    StopConnection();
}

// Clears the sleep flag, which permits failover and reconnect again, but starts no connection
// itself.
void VPNService::handleWorkspaceWake(Message& /*message*/)
{
    TAVIO_LOG(kTavioLogEvent, "VPN Service handleWorkspaceWake");
    m_computerWillSleep = false;
}

// Resets what belongs to one session: timer, start time, statistics and info. The status bits,
// reason code, attempt count and failover list are left alone because they span several attempts.
void VPNService::CleanVPNState()
{
    TAVIO_LOG(kTavioLogEvent, "Cleaning vpn state");
    if (m_connectionTimer) {
        // A scheduled repeating timer is also held by its run loop, so dropping the pointer
        // without invalidating it would leave updateTime being called.
        m_connectionTimer->invalidate();
        m_connectionTimer.reset();
    }
    m_connctionStartTime.reset();
    m_sessionStats = KNVPNSessionStats{};
    m_sessionInfo = KNVPNSessionInfo{};
}

// Plug-in messages and session records.

void VPNService::handleIPCMessage(const uint8_t* bytes, std::size_t size)
{
    // Bytes that do not decode to a message are dropped without a log line, and no stored state
    // changes.
    const std::optional<KNVPNPluginMessage> message = DecodeKNVPNMessage(bytes, size);
    if (!message)
        return;
    switch (message->type) {
    case kKorvelVPNSessionInfo:
        TAVIO_LOG(kTavioLogEvent, "Received session info. Assigned address - %s Tunnel mode - %lld",
                  Dotted(message->sessionInfo.m_internal_ip).c_str(),
                  static_cast<long long>(message->sessionInfo.m_mode));
        updateTunnelSessionInfo(message->sessionInfo);
        break;
    case kKorvelVPNPacketStats:
        updateTunnelSessionStat(message->stats);
        break;
    case kKorvelVPNConnectionErrorMsg:
        handleVPNConnectionError(message->errorCode);
        break;
    case kKorvelVPNTunnelType:
        // Replaces the whole session info without notifying the delegate. updateTime passes the
        // stored value on if the delegate wants session updates.
        TAVIO_LOG(kTavioLogEvent, "Received tunnel type - %lld",
                  static_cast<long long>(message->sessionInfo.m_mode));
        m_sessionInfo = message->sessionInfo;
        break;
    default:
        break;
    }
}

// Stores the code and nothing more. It takes effect when HandleVPNPluginDisconnect runs, and a
// later message before that replaces it.
void VPNService::handleVPNConnectionError(int64_t code)
{
    TAVIO_LOG(kTavioLogEvent, "VPN connection error code %lld", static_cast<long long>(code));
    m_vpnDisconnectReasonCode = code;
}

// Polling brings the same numbers again and again, so the delegate is told about changes alone.
// The comparison is bytewise, so the structure must stay free of pointers and owning members.
// updateTunnelSessionInfo works the same way.
void VPNService::updateTunnelSessionStat(const KNVPNSessionStats& stats)
{
    if (std::memcmp(&stats, &m_sessionStats, sizeof stats) == 0)
        return;
    m_sessionStats = stats;
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnSessionStatisticsDidUpdate(kVPNServiceName, m_sessionStats);
}

void VPNService::updateTunnelSessionInfo(const KNVPNSessionInfo& info)
{
    if (std::memcmp(&info, &m_sessionInfo, sizeof info) == 0)
        return;
    m_sessionInfo = info;
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnSessionInfoDidUpdate(kVPNServiceName, m_sessionInfo);
}

// Picks the name by authentication method: the certificate's common name for "Certificate", the
// configured user for "Password". With another method, or an empty name, nothing is sent.
void VPNService::forwardUserNameToComponents(VPNConfigurationRef configuration)
{
    if (!configuration)
        return;
    CFRef<CFStringRef> method = CFRef<CFStringRef>::Adopt(get_auth_method(configuration));
    const std::optional<std::string> methodText =
        method ? std::optional<std::string>(Utf8Of(method.get())) : std::nullopt;
    CFRef<CFStringRef> name;
    if (Same(methodText, "Certificate")) {
        name = CFRef<CFStringRef>::Adopt(getCertCommonName(configuration));
    } else if (Same(methodText, "Password")) {
        CFStringRef user = nullptr;
        CFStringRef password = nullptr;
        get_user_usernam_password(configuration, &user, &password);
        name = CFRef<CFStringRef>::Adopt(user);
        // The call returns the password along with the user name. It is not needed here, but it is
        // owned and has to be released.
        CFRef<CFStringRef> dropped = CFRef<CFStringRef>::Adopt(password);
    }
    if (!name || CFStringGetLength(name.get()) == 0)
        return;
    CFRef<CFMutableDictionaryRef> message = NewDictionary();
    SetValue(message.get(), "Username", name.get());
    const int type = 21;
    CFRef<CFNumberRef> number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &type));
    SetValue(message.get(), "MessageType", number.get());
    sentrel().sendMessageToSentrel(message.get());
    TAVIO_LOG(kTavioLogEvent, "User name forwared to Sentrel %s", Utf8Of(name.get()).c_str());
}

// The session timer.

void VPNService::updateTime()
{
    // A tunnel that went down without passing through disconnecting keeps no
    // session timer.
    if (m_vpnAtomicState.load() & kDisconnectedHandled) {
        CleanVPNState();
        return;
    }
    // Without a start time there is no session to limit. The handled flag keeps later ticks from
    // ending the same session again while its disconnect is still under way.
    if (m_connctionStartTime) {
        const long long maximum = loginAttributeInteger("tavio_max_timeout");
        if (maximum > 0 && !m_maxSessionHandled)
            handleMaxSessiontimeout();
    }
    VPNServiceDelegate* d = vpnDelegate();
    // Polling depends on the delegate wanting updates. It is handed the values stored at this
    // moment; answers to the two requests come in through handleIPCMessage and are stored there.
    if (d && d->applicationNeedSessionUpdates()) {
        sendIPCRequest(kKorvelVPNPacketStats, "Failed to send kKorvelVPNPacketStats IPC message to Plugin");
        sendIPCRequest(kKorvelVPNSessionInfo, "Failed to send kKorvelVPNSessionInfo IPC message to Plugin");
        d->vpnSessionInfoDidUpdate(kVPNServiceName, m_sessionInfo);
        d->vpnSessionStatisticsDidUpdate(kVPNServiceName, m_sessionStats);
    }
}

void VPNService::handleMaxSessiontimeout()
{
    if (!m_connctionStartTime)
        return;
    // Elapsed time is cut to whole minutes. With a limit of 60, a session of 59 minutes 59 seconds
    // yields 59 and continues, while one of 60 minutes ends.
    const long long maximum = loginAttributeInteger("tavio_max_timeout");
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(
                             VELMAR_COMMON::GetClock().SteadyNow() - *m_connctionStartTime)
                             .count();
    // Reached, not equal: a tick that comes late still ends the session.
    if (maximum <= 0 || minutes < maximum)
        return;
    TAVIO_LOG(kTavioLogEvent, "Max session time out reached. MaxSessionTimeout - %ld minutes",
              static_cast<long>(maximum));
    // Both flags are set before the delegate call and the stop: the first keeps the next tick from
    // repeating this, the second keeps the resulting disconnect from being followed by a
    // reconnect.
    m_maxSessionHandled = true;
    m_userDisconnectedVPN = true;
    if (VPNServiceDelegate* d = vpnDelegate())
        d->vpnConnectionMaxSessionTimeoutReached(kVPNServiceName, static_cast<double>(maximum));
    StopConnection();
    // HandleVPNPluginDisconnect picks this up when the tunnel reports that it is down, unless a
    // pasteboard code replaces it, and passes it to the delegate as the error.
    m_vpnDisconnectReasonCode = kErrMaxSessionTimeout;
}

} // namespace Tavio
