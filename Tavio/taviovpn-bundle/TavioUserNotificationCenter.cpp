/*
 * Posts a notice along one of two paths, chosen by AppKit version, and turns a click on either
 * into a bus message. Both sets of delegate callbacks meet in handleNotificationActivation, which
 * builds and sends the message later on the main queue. Panels posted here are kept in a list
 * under m_lock until their hide callback removes them; system notifications are not kept. The
 * single instance makes itself the system centre's delegate when it is constructed.
 */
#include "Tavio/taviovpn-bundle/TavioUserNotificationCenter.h"

#include <algorithm>

#include "Tavio/Mac/AppConfigurationInfo.h"
#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/Message.h"
#include "Tavio/common/utils/ServiceDelegate.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/Dispatch/Dispatch.h"

namespace Tavio {

namespace {

// An AppKit version number, not a 10.x one; both posting methods compare with it.
const double kAppKitVersion10_8 = 1187.0;

// A missing value and one of another type both give the empty text, so a caller that must tell
// them from a real empty string asks HasText first.
std::string TextOf(CFDictionaryRef info, CFStringRef key)
{
    const void* value = info ? CFDictionaryGetValue(info, key) : nullptr;
    if (!value || CFGetTypeID(static_cast<CFTypeRef>(value)) != CFStringGetTypeID())
        return std::string();
    return Utf8Of(static_cast<CFStringRef>(value));
}

// Tests presence and type only: an empty string still counts as text.
bool HasText(CFDictionaryRef info, CFStringRef key)
{
    const void* value = info ? CFDictionaryGetValue(info, key) : nullptr;
    return value && CFGetTypeID(static_cast<CFTypeRef>(value)) == CFStringGetTypeID();
}

// The panel's title text for log lines.
std::string PanelText(const CustomUserNotificationPanel& panel)
{
    const auto owner = panel.notificationViewObject();
    return owner && owner->titleLabel ? owner->titleLabel->stringValue() : std::string();
}

} // namespace

TavioUserNotificationCenter& TavioUserNotificationCenter::defaultCenter()
{
    // Never deleted, because the system centre is given this object as its delegate and may call
    // it until the process ends.
    static TavioUserNotificationCenter* center = new TavioUserNotificationCenter();
    return *center;
}

TavioUserNotificationCenter::TavioUserNotificationCenter()
{
    initialize();
}

void TavioUserNotificationCenter::initialize()
{
    TAVIO_LOG(kTavioLogEvent, "Initializing Tavio user notification center");
    NSUserNotificationCenter::defaultUserNotificationCenter().setDelegate(this);
    std::lock_guard<std::mutex> lock(m_lock);
    // On a repeated call, panels still showing lose this list's reference. The reserve of 2 only
    // saves early reallocations; it is no limit on the number of panels.
    m_customUserNotifications.clear();
    m_customUserNotifications.reserve(2);
}

void TavioUserNotificationCenter::postUserNotificationWithTitle(const std::string& title,
                                                                const std::string& subTitle,
                                                                const std::string& informativeText,
                                                                CFDictionaryRef userInfo)
{
    // Only the system path uses subTitle; a panel is made from the title, the informative text and
    // the user information.
    if (AppConfigurationInfo::isMacOSXVersionAboveOrEqual(kAppKitVersion10_8)) {
        TAVIO_LOG(kTavioLogEvent, "Detected Mac OSX 10.8 or above. Posting user notification");
        auto notification = std::make_shared<NSUserNotification>();
        notification->title = title;
        notification->subtitle = subTitle;
        notification->informativeText = informativeText;
        notification->setUserInfo(userInfo);
        postUserNotification(notification);
    } else {
        TAVIO_LOG(kTavioLogEvent, "Detected Mac OSX 10.7 or lower. Posting custom user notification");
        postCustomUserNotification(
            CustomUserNotificationPanel::createPanelWithImage(nullptr, title, informativeText, userInfo));
    }
}

void TavioUserNotificationCenter::postUserNotification(std::shared_ptr<NSUserNotification> notification)
{
    if (!notification)
        return;
    // Checked again because this method is public and can be reached without the choice made in
    // postUserNotificationWithTitle.
    if (!AppConfigurationInfo::isMacOSXVersionAboveOrEqual(kAppKitVersion10_8)) {
        TAVIO_LOG(kTavioLogError,
                  "Can't post user notification. User notification requires Mac OSX 10.8 or above");
        return;
    }
    NSUserNotificationCenter& center = NSUserNotificationCenter::defaultUserNotificationCenter();
    // Earlier notifications are cleared first, so a new one replaces what was delivered before
    // instead of piling up beside it.
    center.removeAllDeliveredNotifications();
    TAVIO_LOG(kTavioLogEvent, "Posting user notification - %s", notification->description().c_str());
    center.scheduleNotification(notification);
}

void TavioUserNotificationCenter::postCustomUserNotification(
    std::shared_ptr<CustomUserNotificationPanel> panel)
{
    if (!panel)
        return;
    // The panel enters the list before it is shown, so that its hide callback finds it there. The
    // lock ends before showPanel: the mutex is not recursive, and a callback made from within
    // showPanel that takes it would deadlock.
    TAVIO_LOG(kTavioLogEvent, "Posting custom user notification - %s", PanelText(*panel).c_str());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_customUserNotifications.push_back(panel);
    }
    panel->showPanel();
}

void TavioUserNotificationCenter::handleNotificationActivation(CFDictionaryRef userInfo)
{
    // Most notices only inform: without both keys as strings, a click sends nothing.
    if (!HasText(userInfo, kTavioUserNotificationTypeKey) ||
        !HasText(userInfo, kTavioUserNotificationActionListner))
        return;
    // The caller's dictionary may be gone when the queued block runs, so the block captures its
    // own reference.
    const auto info = CFRef<CFDictionaryRef>::Retain(userInfo);
    dispatch_async(dispatch_get_main_queue(), [info] {
        const std::string type = TextOf(info.get(), kTavioUserNotificationTypeKey);
        const std::string listener = TextOf(info.get(), kTavioUserNotificationActionListner);
        TAVIO_LOG(kTavioLogEvent, "Sending user notification action [%s] to listner [%s]", type.c_str(),
                  listener.c_str());
        // The two action keys become items too. For example, a dictionary with type "T", listener
        // "L" and one more key "x" gives a message of type "T" with three items, sent to "L".
        Message message;
        const CFIndex count = CFDictionaryGetCount(info.get());
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(info.get(), keys.data(), values.data());
        for (CFIndex i = 0; i < count; ++i)
            message.setItem(static_cast<CFTypeRef>(values[size_t(i)]),
                            static_cast<CFTypeRef>(keys[size_t(i)]));
        // The cast relies on HasText having found a string under this key before the block was
        // queued.
        message.setMessageType(
            static_cast<CFStringRef>(CFDictionaryGetValue(info.get(), kTavioUserNotificationTypeKey)));
        ServiceDelegate::getServiceDelegate().sendMessageToCompnent(listener, message, nullptr);
    });
}

bool TavioUserNotificationCenter::userNotificationCenterShouldPresentNotification(NSUserNotificationCenter&,
                                                                                  NSUserNotification&)
{
    // Without this answer the system centre shows no banner while the application is frontmost.
    return true;
}

void TavioUserNotificationCenter::userNotificationCenterDidDeliverNotification(
    NSUserNotificationCenter&, NSUserNotification& notification)
{
    TAVIO_LOG(kTavioLogEvent, "User notification delivered - %s", notification.description().c_str());
}

void TavioUserNotificationCenter::userNotificationCenterDidActivateNotification(
    NSUserNotificationCenter& center, NSUserNotification& notification)
{
    TAVIO_LOG(kTavioLogEvent, "User notification activated - %s", notification.description().c_str());
    // Retained before the notification is removed, since the removal could release the last
    // reference to it and its user information.
    const auto info = CFRef<CFDictionaryRef>::Retain(notification.userInfo());
    center.removeDeliveredNotification(&notification);
    handleNotificationActivation(info.get());
}

bool TavioUserNotificationCenter::customUserNotificationShouldPresent(CustomUserNotificationPanel&)
{
    return true;
}

void TavioUserNotificationCenter::customUserNotificationDidDelivered(CustomUserNotificationPanel& panel)
{
    TAVIO_LOG(kTavioLogEvent, "Custom user notification delivered - %s", PanelText(panel).c_str());
}

void TavioUserNotificationCenter::customUserNotificationDidActivate(CustomUserNotificationPanel& panel)
{
    TAVIO_LOG(kTavioLogEvent, "Custom user notification activated - %s", PanelText(panel).c_str());
    // A click on the client's own panel does not by itself bring the application forward, so this
    // is done before the action is queued.
    NSApplication::sharedApplication().activateIgnoringOtherApps(true);
    handleNotificationActivation(panel.userInfo());
}

void TavioUserNotificationCenter::customUserNotificationDidHide(CustomUserNotificationPanel& panel)
{
    // The title is read before the erase: the list may hold the last reference, so the panel must
    // not be used afterwards.
    TAVIO_LOG(kTavioLogEvent, "Custom user notification did hide - %s", PanelText(panel).c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    // Matched by address, so a panel with the same title stays and one that is not in the list
    // changes nothing.
    m_customUserNotifications.erase(std::remove_if(m_customUserNotifications.begin(),
                                                   m_customUserNotifications.end(),
                                                   [&](const auto& p) { return p.get() == &panel; }),
                                    m_customUserNotifications.end());
}

std::vector<std::shared_ptr<CustomUserNotificationPanel>>
TavioUserNotificationCenter::customUserNotifications() const
{
    // A copy made under the lock: the caller can walk it while panels come and go, and its
    // references keep those panels alive.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_customUserNotifications;
}

} // namespace Tavio
