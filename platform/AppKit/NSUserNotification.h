// Headless stand-in for the system's user notifications: the default centre
// records what is scheduled as delivered and tells its delegate; a click is
// QSActivateUserNotification, which tests call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/AppKit/NSView.h"
#include "platform/CoreFoundation/CFDictionary.h"

class NSUserNotification : public NSObject {
public:
    NSUserNotification() = default;
    ~NSUserNotification() override;
    NSUserNotification(const NSUserNotification&) = delete;
    NSUserNotification& operator=(const NSUserNotification&) = delete;
    std::string className() const override { return "NSUserNotification"; }

    std::string title;
    std::string subtitle;
    std::string informativeText;
    // Retained; null when none.
    CFDictionaryRef userInfo() const { return m_userInfo; }
    void setUserInfo(CFDictionaryRef info);
    void describe(std::vector<std::string>& lines, int depth) const override;

private:
    CFDictionaryRef m_userInfo = nullptr;
};

class NSUserNotificationCenter;

class NSUserNotificationCenterDelegate {
public:
    virtual ~NSUserNotificationCenterDelegate() = default;
    virtual bool userNotificationCenterShouldPresentNotification(NSUserNotificationCenter&,
                                                                 NSUserNotification&)
    {
        return false;
    }
    virtual void userNotificationCenterDidDeliverNotification(NSUserNotificationCenter&, NSUserNotification&)
    {
    }
    virtual void userNotificationCenterDidActivateNotification(NSUserNotificationCenter&, NSUserNotification&)
    {
    }
};

class NSUserNotificationCenter : public NSObject {
public:
    static NSUserNotificationCenter& defaultUserNotificationCenter();
    std::string className() const override { return "NSUserNotificationCenter"; }

    // Not owned; null for none.
    void setDelegate(NSUserNotificationCenterDelegate* delegate) { m_delegate = delegate; }
    NSUserNotificationCenterDelegate* delegate() const { return m_delegate; }

    // Delivers at once (the model sets no delivery dates): the notification is
    // listed, the delegate is asked whether to present it and told of it.
    void scheduleNotification(std::shared_ptr<NSUserNotification> notification);
    void removeDeliveredNotification(const NSUserNotification* notification);
    void removeAllDeliveredNotifications();
    const std::vector<std::shared_ptr<NSUserNotification>>& deliveredNotifications() const
    {
        return m_delivered;
    }
    // How many were presented (the delegate answered yes).
    int presentedCount() const { return m_presented; }
    // Stand-in only: empties the centre and forgets the delegate.
    void reset();

private:
    NSUserNotificationCenterDelegate* m_delegate = nullptr;
    std::vector<std::shared_ptr<NSUserNotification>> m_delivered;
    int m_presented = 0;
};

// A click on the delivered notification: the delegate hears of it.
void QSActivateUserNotification(NSUserNotification& notification);
