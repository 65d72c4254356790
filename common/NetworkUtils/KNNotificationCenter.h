// Wrapper of the distributed notification center for the deliverables that
// talk to each other by notifications: posts a notification with a
// dictionary to every login session, and observes one notification name,
// handing each delivery to a plain callback with a user pointer. Callbacks
// run on the platform's delivery thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFString.h"

// Receiver of deliveries: (user pointer, name, object, user info).
typedef void (*AppNotificationCallback)(void* userPointer, CFStringRef name, const void* object,
                                        CFDictionaryRef userInfo);

class C_KNNotificationCenter {
public:
    C_KNNotificationCenter();
    ~C_KNNotificationCenter();
    C_KNNotificationCenter(const C_KNNotificationCenter&) = delete;
    C_KNNotificationCenter& operator=(const C_KNNotificationCenter&) = delete;

    // A missing name changes nothing; otherwise the stored name is replaced
    // by a copy.
    void SetComponentName(CFStringRef name);
    void SetComponentName(const char* name);

    // Observes name from any object; the observed name becomes the component
    // name. -1 when the callback is missing (deliveries are then ignored).
    int32_t RegisterNotification(CFStringRef name, void* userPointer, AppNotificationCallback callback);
    // The same for a UTF-8 name; with a missing callback nothing is
    // registered.
    int32_t RegisterNotification(const char* name, void* userPointer, AppNotificationCallback callback);

    // Posts name with the component name as object and userInfo, to all
    // sessions. Always 0: the poster does not learn who receives it.
    int32_t SendMessage(CFStringRef name, CFDictionaryRef userInfo);
    int32_t SendMessage(const char* name, CFDictionaryRef userInfo);

    // Hands a delivery to the callback when observer, name and user info are
    // all present and a callback is stored.
    void HandleNotification(void* observer, CFStringRef name, const void* object, CFDictionaryRef userInfo);

private:
    CFNotificationCenterRef m_center;
    CFStringRef m_componentName = nullptr;
    // Written by the registering thread, read on the delivery thread.
    std::atomic<AppNotificationCallback> m_callback{nullptr};
    std::atomic<void*> m_userPointer{nullptr};
    bool m_registered = false;
};

// The function registered with the center; observer is the wrapper.
void NotificationCallback(CFNotificationCenterRef center, void* observer, CFStringRef name,
                          const void* object, CFDictionaryRef userInfo);

// The notification by which the posture service asks the VPN client to
// connect or disconnect, and its one user-info key.
extern const char* const KN_EXTERNAL_VPN_NOTIFICATION;
extern const char* const KN_EXTERNAL_MESSAGE_TYPE_KEY;

// Posts the external VPN notification with object as its object and
// {"KnExternalMessageType": 0} as user info. False only when the dictionary
// cannot be made; nobody needs to receive it.
bool KNExternalVPNConnectDisconnect(const char* object);
