// keeperd's functions for the product's distributed notification. keeperd
// itself neither posts nor observes through them.
#pragma once

#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"

namespace keeperd {

#define kTavioNotificationName "com.korvelnetworks.tavio.notificationcenter.tavioNetworkd"

// Posts the product notification with object and userInfo to every session,
// then releases userInfo (the caller hands its reference over).
void SendNotificationDict(CFStringRef object, CFDictionaryRef userInfo);
// Registers observer for the product notification from object, replacing an
// earlier registration; deliveries go to ProcessNotification.
void AddTavioNotificationObserver(const void* observer, CFStringRef object);
void RemoveObserverForObserver(const void* observer);

// What a delivery of the product notification does: nothing.
void ProcessNotification(const void* observer, CFDictionaryRef userInfo);

} // namespace keeperd
