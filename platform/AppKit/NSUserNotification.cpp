/*
 * Keeps notifications in one process-wide centre and passes their delivery and activation to an
 * optional delegate. Scheduling lists a notification first and then calls the delegate, while
 * activation calls only the delegate and leaves the list alone.
 */
#include "platform/AppKit/NSUserNotification.h"

#include <algorithm>

NSUserNotification::~NSUserNotification()
{
    if (m_userInfo)
        CFRelease(m_userInfo);
}

void NSUserNotification::setUserInfo(CFDictionaryRef info)
{
    if (info)
        CFRetain(info);
    // The old dictionary is released after the new one is retained, so setting the same dictionary
    // again cannot free it in between.
    if (m_userInfo)
        CFRelease(m_userInfo);
    m_userInfo = info;
}

void NSUserNotification::describe(std::vector<std::string>& lines, int depth) const
{
    lines.push_back(QSDescribeIndent(depth) + className() + " title \"" + title + "\" subtitle \"" +
                    subtitle + "\" text \"" + informativeText + "\"");
}

NSUserNotificationCenter& NSUserNotificationCenter::defaultUserNotificationCenter()
{
    static NSUserNotificationCenter center;
    return center;
}

void NSUserNotificationCenter::scheduleNotification(std::shared_ptr<NSUserNotification> notification)
{
    if (!notification)
        return;
    // Listed before the delegate is asked, so its callbacks already find the notification in
    // deliveredNotifications(). The by-value parameter keeps the object alive even if a callback
    // removes it from the list.
    m_delivered.push_back(notification);
    if (m_delegate && m_delegate->userNotificationCenterShouldPresentNotification(*this, *notification))
        ++m_presented;
    if (m_delegate)
        m_delegate->userNotificationCenterDidDeliverNotification(*this, *notification);
}

void NSUserNotificationCenter::removeDeliveredNotification(const NSUserNotification* notification)
{
    // Matches by address, not by content; null or an unlisted notification removes nothing.
    m_delivered.erase(std::remove_if(m_delivered.begin(), m_delivered.end(),
                                     [&](const auto& n) { return n.get() == notification; }),
                      m_delivered.end());
}

void NSUserNotificationCenter::removeAllDeliveredNotifications()
{
    m_delivered.clear();
}

void NSUserNotificationCenter::reset()
{
    m_delivered.clear();
    m_delegate = nullptr;
    m_presented = 0;
}

void QSActivateUserNotification(NSUserNotification& notification)
{
    NSUserNotificationCenter& center = NSUserNotificationCenter::defaultUserNotificationCenter();
    if (center.delegate())
        center.delegate()->userNotificationCenterDidActivateNotification(center, notification);
}
