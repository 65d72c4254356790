#include "keeperd/TavioNotifications.h"

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"

namespace keeperd {
namespace {

void OnTavioNotification(CFNotificationCenterRef, void* observer, CFNotificationName name, const void*,
                         CFDictionaryRef userInfo)
{
    if (name != nullptr && CFStringCompare(name, CFSTR(kTavioNotificationName), 0) == kCFCompareEqualTo)
        ProcessNotification(observer, userInfo);
}

} // namespace

void SendNotificationDict(CFStringRef object, CFDictionaryRef userInfo)
{
    CFNotificationCenterPostNotificationWithOptions(
        CFNotificationCenterGetDistributedCenter(), CFSTR(kTavioNotificationName), object, userInfo,
        kCFNotificationDeliverImmediately | kCFNotificationPostToAllSessions);
    CFQRelease(userInfo);
}

void AddTavioNotificationObserver(const void* observer, CFStringRef object)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    CFNotificationCenterRemoveObserver(center, observer, CFSTR(kTavioNotificationName), object);
    CFNotificationCenterAddObserver(center, observer, OnTavioNotification, CFSTR(kTavioNotificationName),
                                    object, CFNotificationSuspensionBehaviorDeliverImmediately);
}

void RemoveObserverForObserver(const void* observer)
{
    CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), observer);
}

void ProcessNotification(const void*, CFDictionaryRef) {}

} // namespace keeperd
