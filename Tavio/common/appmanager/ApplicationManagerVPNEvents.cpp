// The VPN service's events and the answers that carry the user's input back
// to it.
#include "Tavio/Mac/CertificateUtils.h"
#include "Tavio/common/appmanager/ApplicationManager.h"
#include "Tavio/common/appmanager/ApplicationManagerText.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/services/VPNService.h"
#include "Tavio/common/tavioprofile/TavioProfileManager.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/LogonBannerSetting.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/VPNConfiguration/VPNConfiguration.h"

namespace Tavio {

namespace {

std::string ProfileName(const ProfilePtr& profile)
{
    return profile ? profile->name().value_or("") : std::string();
}

std::string ControllerText(const ControllerPtr& controller)
{
    return controller ? controller->description() : std::string();
}

} // namespace

void ApplicationManager::vpnStateDidChange(const std::string& service, int32_t status)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN State changed - %s", service.c_str(),
              VPNStatusName(status).c_str());
    if (status == VPNStatusConnected)
        logEntry(2);
    else if (status == VPNStatusDisconnected)
        logEntry(3);
    updateApplicationUI();
    dispatch_async(dispatch_get_main_queue(), [this, status] {
        Message change = Message::messageWithType("VPNConnectionChange");
        const bool byUser = m_appState && m_appState->isVPNDisconnectedByUser();
        change.setItem(byUser ? kCFBooleanTrue : kCFBooleanFalse,
                       CFSTR("UserDisconnectedConnectionParameter"));
        change.setItem(NumberOf(status).get(), CFSTR("VPNConnectStatus"));
        Service::sendMsgToAllServices(change);
    });
    if (status == VPNStatusConnected) {
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_main_queue(), [this] {
            if (m_appState && m_appState->isVPNConnected())
                hideApplicationWindow();
        });
        downloadAndSaveLogo();
    }
}

void ApplicationManager::vpnConfigurationDidChange(const std::string& service, ProfilePtr profile)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN configuration changed - %s", service.c_str(),
              ProfileName(profile).c_str());
    logEntry(12);
    updateApplicationUI();
}

void ApplicationManager::vpnSessionInfoDidUpdate(const std::string&, KNVPNSessionInfo)
{
    refreshWhenTopNeedsIt();
}

void ApplicationManager::vpnSessionStatisticsDidUpdate(const std::string&, KNVPNSessionStats)
{
    refreshWhenTopNeedsIt();
}

void ApplicationManager::vpnDisconnectedWithError(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN connection disconnected. Error - %s",
              service.c_str(), DescribeError(error).c_str());
    if (error && error->userInfo) {
        addConnectionLog(error->userInfo.get());
        showMessageWithType(1, Localized("VPN disconnected"), error->userInfo.get());
    }
    updateApplicationUI();
}

void ApplicationManager::vpnConfigRefreshDidFail(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN configuration update failed - %s",
              service.c_str(), DescribeError(error).c_str());
    logEntry(-7);
    if (m_appState && m_appState->isVPNConnected())
        showMessageWithType(1, Localized("VPN configuration update failed"),
                            error ? error->userInfo.get() : nullptr);
    updateApplicationUI();
}

void ApplicationManager::vpnConfigRefreshDidSuccess(const std::string& service, ProfilePtr profile)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN configuration refresh successful - %s",
              service.c_str(), ProfileName(profile).c_str());
    logEntry(9);
    if (profile) {
        store().setDefaultProfile(std::const_pointer_cast<TavioProfile>(profile));
        store().saveProfilesToConfigStore();
    }
    updateApplicationUI();
}

void ApplicationManager::vpnConfigurationFailed(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN failed to configure vpn connection. Error - %s",
              service.c_str(), DescribeError(error).c_str());
    CFDictionaryRef info = error ? error->userInfo.get() : nullptr;
    if (info)
        addConnectionLog(info);
    showMessageWithType(1, Localized("VPN configuration update failed"), info);
}

void ApplicationManager::vpnFailedToStartConnection(const std::string& service, int32_t authenticationType,
                                                    TavioErrorPtr error)
{
    TAVIO_LOG(
        kTavioLogEvent,
        "== VPN Event: Service - %s VPN failed to start vpn connection for authentication type - %d Error "
        "- %s",
        service.c_str(), authenticationType, DescribeError(error).c_str());
    CFDictionaryRef info = error ? error->userInfo.get() : nullptr;
    if (info)
        addConnectionLog(info);
    showMessageWithType(1, Localized("Failed to start VPN connection"), info);
}

void ApplicationManager::vpnOperationFailedWitError(const std::string& service, TavioErrorPtr error)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s. VPN operation failed with error - %s",
              service.c_str(), DescribeError(error).c_str());
    if (error)
        showMessageWithType(1, Localized("This operation Failed"), error->userInfo.get());
}

void ApplicationManager::willFailoverTo(const std::string& service, ControllerPtr controller)
{
    TAVIO_LOG(kTavioLogWarning,
              "== VPN Event: Service - %s Performing connection failover with controller - %s",
              service.c_str(), ControllerText(controller).c_str());
    char text[512];
    std::snprintf(text, sizeof text, Localized("Failover: connecting to server %s").c_str(),
                  controller ? controller->external_ip().c_str() : "");
    addConnectionLog(ConnectionLogText(text).get());
}

void ApplicationManager::reconnectAttempt(const std::string& service, uint64_t attempt, uint64_t maxAttempt,
                                          ControllerPtr controller)
{
    TAVIO_LOG(
        kTavioLogWarning,
        "== VPN Event: Service - %s Performing re-connect attempt %ld maxAttempts - %ld with controller - %s",
        service.c_str(), static_cast<long>(attempt), static_cast<long>(maxAttempt),
        ControllerText(controller).c_str());
    char text[256];
    std::snprintf(text, sizeof text, "Reconnecting... attempt %ld out of %ld", static_cast<long>(attempt),
                  static_cast<long>(maxAttempt));
    addConnectionLog(ConnectionLogText(text).get());
}

void ApplicationManager::vpnDisconnectedMaxReconnectAttempted(const std::string& service, uint64_t attempts,
                                                              ControllerPtr controller)
{
    TAVIO_LOG(
        kTavioLogWarning,
        "== VPN Event: Service - %s VPN disconnected. Max reconnect attempt reached %ld with controller - %s",
        service.c_str(), static_cast<long>(attempts), ControllerText(controller).c_str());
    addConnectionLog(ConnectionLogText(Localized("Cannot reconnect- Maximum attempts reached")).get());
    if (m_uiNavigator)
        m_uiNavigator->dismissViewControllerWithAnimation(kCATransitionFromTop);
    showMessageWithType(1, Localized("VPN reconnect failed"),
                        MessageBody(Localized("Cannot reconnect- Maximum attempts reached."),
                                    Localized("Reconnect manually."))
                            .get());
}

void ApplicationManager::vpnConnectionMaxSessionTimeoutReached(const std::string& service, double minutes)
{
    TAVIO_LOG(kTavioLogWarning, "== VPN Event: Service - %s Max session timeout reached - %ld",
              service.c_str(), static_cast<long>(minutes));
    logEntry(10);
    CFRef<CFMutableDictionaryRef> attributes =
        MutableCopy(MessageBody(Localized("VPN Disconnected due to session timeout"),
                                Localized("Reconnect to establish VPN connection"))
                        .get());
    SetText(attributes.get(), kInputAttributeDialogButton1String, Localized("OK"));
    SetValue(attributes.get(), kInputAttributeDialogType, NumberOf(3).get());
    showDialogWithTitle(Localized("VPN disconnected"), attributes.get(), nullptr);
}

void ApplicationManager::vpnNeedXauthInput(const std::string& service, int32_t xauthType,
                                           CFDictionaryRef input)
{
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN need Xauth Type - %d Attributes - %s",
              service.c_str(), xauthType, DescribeDictionary(input).c_str());
    auto attributes = std::make_shared<UIInput>();
    attributes->attributes = CFRef<CFDictionaryRef>::Retain(input);
    presentViewController("XAuthViewController", input ? attributes : nullptr, kCATransitionFromTop, nullptr);
    if (!isApplicationForeground())
        showApplicationWindow();
}

void ApplicationManager::vpnNeedLogonBannerAgreement(const std::string& service, ProfilePtr profile)
{
    std::string banner;
    if (profile) {
        const CFRef<CFTypeRef> value = profile->getAttributeForKey("tavio_banner_message");
        if (value && CFGetTypeID(value.get()) == CFStringGetTypeID())
            banner = Utf8Of(static_cast<CFStringRef>(value.get()));
    }
    TAVIO_LOG(kTavioLogEvent, "== VPN Event: Service - %s VPN need logon banner agreement. Message - %s",
              service.c_str(), banner.c_str());
    if (banner.empty()) {
        handleLogonBannerUserAgreementResult(kLogonBannerNoBanner);
        return;
    }
    if (!LogonBannerSetting::canDisplayLogonBanner()) {
        handleLogonBannerUserAgreementResult(kLogonBannerNotDue);
        return;
    }
    if (!isApplicationForeground())
        showApplicationWindow();
    auto input = std::make_shared<UIInput>();
    input->profile = std::const_pointer_cast<TavioProfile>(profile);
    presentViewController("LogonBannerViewController", input, kCATransitionFromTop, [this](CFTypeRef result) {
        handleLogonBannerUserAgreementResult(static_cast<uint64_t>(IntegerValueOf(result)));
    });
}

bool ApplicationManager::applicationNeedSessionUpdates()
{
    return isApplicationForeground();
}

void ApplicationManager::connectAfterAgreement()
{
    // The agreement was just recorded: the banner check of this connect would
    // ask again whenever the time-out is shorter than the way there.
    m_skipBannerCheck.store(true);
    startVPNConnectionWithDefaultProfile();
    // A start that waits for detection checks the banner later.
    if (!(m_appState && m_appState->isNetworksDetectionInProgress()))
        m_skipBannerCheck.store(false);
}

void ApplicationManager::handleLogonBannerUserAgreementResult(uint64_t result)
{
    switch (result) {
    case kLogonBannerAccepted:
        TAVIO_LOG(kTavioLogEvent, "== User Event: User accepted logon banner agreement");
        logEntry(11);
        LogonBannerSetting::updateUserAgreement();
        connectAfterAgreement();
        break;
    case kLogonBannerNoBanner:
        LogonBannerSetting::updateUserAgreement();
        connectAfterAgreement();
        break;
    case kLogonBannerNotDue:
        TAVIO_LOG(kTavioLogEvent, "== User Event: Banner re-appearance time not reached");
        startVPNConnectionWithDefaultProfile();
        break;
    case kLogonBannerDeclined:
        TAVIO_LOG(kTavioLogEvent, "== User Event: User not accepted logon banner agreement");
        logEntry(-19);
        stopVPNConnection();
        break;
    default:
        break;
    }
}

void ApplicationManager::handleNewXAuthUserCredentials(const std::string& userName,
                                                       const std::string& password)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: User Provided Xauth. Username - %s", userName.c_str());
    Message message = Message::messageWithType("XAuthProcessing");
    SetTextItem(message, "UsernameParameter", userName);
    SetTextItem(message, "PasswordParameter", password);
    sendToService(kVPNServiceName, message);
}

void ApplicationManager::handleNewXAuthCertificate(CFTypeRef certificate)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: User Provided new certificate");
    Message message = Message::messageWithType("CertificateSelected");
    if (certificate)
        message.setItem(certificate, CFSTR("CertificateSelected"));
    sendToService(kVPNServiceName, message);
}

void ApplicationManager::updateVPNConfigurationCertificate(CFDictionaryRef certificate)
{
    TAVIO_LOG(kTavioLogEvent, "== User Event: Updating vpn certificate. Certificate - %s",
              DescribeDictionary(certificate).c_str());
    Message message = Message::messageWithType("CertificateUpdate");
    if (certificate) {
        const auto ref =
            static_cast<CFTypeRef>(CFDictionaryGetValue(certificate, kVPNConfigurationKeyCertificateRef));
        CFRef<CFDictionaryRef> info;
        if (ref && CFGetTypeID(ref) == SecCertificateGetTypeID())
            info = CertificateUtils::getCertificationInfo(static_cast<SecCertificateRef>(ref));
        TAVIO_LOG(kTavioLogEvent, "Updating VPN configuration to use certificate - %s",
                  DescribeDictionary(info.get()).c_str());
        message.setItem(certificate, CFSTR("CertificateUpdate"));
    } else {
        TAVIO_LOG(kTavioLogEvent, "Removing existing vpn certificate reference from VPN configuration");
    }
    sendToService(kVPNServiceName, message);
}

} // namespace Tavio
