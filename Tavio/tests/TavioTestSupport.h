// Shared helpers of the VPN client's tests.
#pragma once

#include <string>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "testsupport/tavio/RecordingLogSink.h"

namespace tavio_test {

// The text under key, empty when missing.
inline std::string Text(CFDictionaryRef dict, CFStringRef key)
{
    const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
    return value ? Tavio::Utf8Of(static_cast<CFStringRef>(value)) : std::string();
}

inline long long Number(CFDictionaryRef dict, CFStringRef key)
{
    long long n = -999999;
    const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
    if (value)
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
    return n;
}

} // namespace tavio_test
