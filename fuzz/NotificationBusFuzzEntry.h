// Entry function of the notification-bus fuzz target: one frame payload as
// any local process may write it to a receiving socket, decoded, encoded
// again (the codec has one form per message, so the bytes must come back),
// then read as the distributed center reads a delivery: name and object as
// UTF-8 texts, the user info through its decoder, every value walked. The
// libFuzzer target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzEntries.h"
#include "platform/Notifications/NotificationBus.h"

namespace qs_fuzz {

inline int FuzzNotificationBus(const uint8_t* data, size_t size)
{
    namespace notify = qs_platform::notify;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    notify::Message message;
    if (!notify::DecodePayload(payload, message))
        return 0;
    if (notify::EncodeFrame(message).substr(8) != payload)
        __builtin_trap();
    size_t sum = message.name.size() + message.object.size();
    for (const std::string* text : {&message.name, &message.object}) {
        if (CFStringRef s =
                CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text->data()),
                                        CFIndex(text->size()), kCFStringEncodingUTF8, false)) {
            sum += size_t(CFStringGetLength(s));
            CFRelease(s);
        }
    }
    if (message.hasUserInfo) {
        if (CFDictionaryRef info = QSCFNotificationCreateUserInfoFromBytes(message.userInfo)) {
            CFQPropertyListDeepApplyFunction(info, WalkCFNode, &sum);
            CFRelease(info);
        }
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
