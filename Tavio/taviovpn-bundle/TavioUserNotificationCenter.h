// User notifications of the VPN client: through the system's notification
// centre from AppKit 1187 on, through the client's own panel before; a click
// on a notification whose user information names a bus message type and a
// component sends that message, with the whole user information as items.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tavio/taviovpn-bundle/CustomUserNotificationPanel.h"
#include "platform/AppKit/NSUserNotification.h"

namespace Tavio {

// User-information keys of a notification that asks for an action.
#define kTavioUserNotificationTypeKey CFSTR("TavioUserNotificationTypeKey")
#define kTavioUserNotificationActionListner CFSTR("TavioUserNotificationActionListner")

class TavioUserNotificationCenter : public NSUserNotificationCenterDelegate,
                                    public CustomUserNotificationDelegate {
public:
    static TavioUserNotificationCenter& defaultCenter();

    void postUserNotificationWithTitle(const std::string& title, const std::string& subTitle,
                                       const std::string& informativeText, CFDictionaryRef userInfo);
    void postUserNotification(std::shared_ptr<NSUserNotification> notification);
    void postCustomUserNotification(std::shared_ptr<CustomUserNotificationPanel> panel);
    // Queues the bus message on the main queue when both action keys are there.
    void handleNotificationActivation(CFDictionaryRef userInfo);

    bool userNotificationCenterShouldPresentNotification(NSUserNotificationCenter&,
                                                         NSUserNotification&) override;
    void userNotificationCenterDidDeliverNotification(NSUserNotificationCenter&,
                                                      NSUserNotification&) override;
    void userNotificationCenterDidActivateNotification(NSUserNotificationCenter&,
                                                       NSUserNotification&) override;

    bool customUserNotificationShouldPresent(CustomUserNotificationPanel& panel) override;
    void customUserNotificationDidDelivered(CustomUserNotificationPanel& panel) override;
    void customUserNotificationDidActivate(CustomUserNotificationPanel& panel) override;
    void customUserNotificationDidHide(CustomUserNotificationPanel& panel) override;

    // The panels posted and not yet hidden.
    std::vector<std::shared_ptr<CustomUserNotificationPanel>> customUserNotifications() const;
    // (Re)makes the centre the system centre's delegate and empties the list.
    void initialize();

private:
    TavioUserNotificationCenter();

    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<CustomUserNotificationPanel>> m_customUserNotifications;
};

} // namespace Tavio
