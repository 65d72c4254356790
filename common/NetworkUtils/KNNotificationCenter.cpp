#include "common/NetworkUtils/KNNotificationCenter.h"

#include "common/CoreFoundationUtils/MoreCFQ.h"

const char* const KN_EXTERNAL_VPN_NOTIFICATION = "com.korvelnetworks.externaleventmanager.vpn";
const char* const KN_EXTERNAL_MESSAGE_TYPE_KEY = "KnExternalMessageType";

C_KNNotificationCenter::C_KNNotificationCenter() : m_center(CFNotificationCenterGetDistributedCenter()) {}

C_KNNotificationCenter::~C_KNNotificationCenter()
{
    if (m_registered)
        CFNotificationCenterRemoveEveryObserver(m_center, this);
    CFQRelease(m_componentName);
}

void C_KNNotificationCenter::SetComponentName(CFStringRef name)
{
    if (name == nullptr)
        return;
    CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, name);
    CFQRelease(m_componentName);
    m_componentName = copy;
}

void C_KNNotificationCenter::SetComponentName(const char* name)
{
    if (name == nullptr)
        return;
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    if (text == nullptr)
        return;
    CFQRelease(m_componentName);
    m_componentName = text;
}

int32_t C_KNNotificationCenter::RegisterNotification(CFStringRef name, void* userPointer,
                                                     AppNotificationCallback callback)
{
    m_userPointer.store(userPointer);
    CFNotificationCenterAddObserver(m_center, this, NotificationCallback, name, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    m_registered = true;
    SetComponentName(name);
    if (callback == nullptr)
        return -1;
    m_callback.store(callback);
    return 0;
}

int32_t C_KNNotificationCenter::RegisterNotification(const char* name, void* userPointer,
                                                     AppNotificationCallback callback)
{
    if (callback == nullptr)
        return -1;
    CFStringRef cfName = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    const int32_t result = RegisterNotification(cfName, userPointer, callback);
    CFQRelease(cfName);
    return result;
}

int32_t C_KNNotificationCenter::SendMessage(CFStringRef name, CFDictionaryRef userInfo)
{
    CFNotificationCenterPostNotificationWithOptions(m_center, name, m_componentName, userInfo,
                                                    kCFNotificationPostToAllSessions);
    return 0;
}

int32_t C_KNNotificationCenter::SendMessage(const char* name, CFDictionaryRef userInfo)
{
    CFStringRef cfName = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    const int32_t result = SendMessage(cfName, userInfo);
    CFQRelease(cfName);
    return result;
}

void C_KNNotificationCenter::HandleNotification(void* observer, CFStringRef name, const void* object,
                                                CFDictionaryRef userInfo)
{
    const AppNotificationCallback callback = m_callback.load();
    if (observer == nullptr || name == nullptr || userInfo == nullptr || callback == nullptr)
        return;
    callback(m_userPointer.load(), name, object, userInfo);
}

void NotificationCallback(CFNotificationCenterRef, void* observer, CFStringRef name, const void* object,
                          CFDictionaryRef userInfo)
{
    if (observer == nullptr)
        return;
    static_cast<C_KNNotificationCenter*>(observer)->HandleNotification(observer, name, object, userInfo);
}

bool KNExternalVPNConnectDisconnect(const char* object)
{
    CFMutableDictionaryRef userInfo = nullptr;
    if (CFQDictionaryCreateMutable(&userInfo) != kCFQNoErr)
        return false;
    C_KNNotificationCenter center;
    center.SetComponentName(object);
    CFStringRef key =
        CFStringCreateWithCString(kCFAllocatorDefault, KN_EXTERNAL_MESSAGE_TYPE_KEY, kCFStringEncodingUTF8);
    CFQDictionarySetNumber(userInfo, key, 0);
    CFQRelease(key);
    center.SendMessage(KN_EXTERNAL_VPN_NOTIFICATION, userInfo);
    CFQRelease(userInfo);
    return true;
}
