// Shared helpers of the VPN client's tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/Settings/Settings.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/tavio/RecordingLogSink.h"

namespace tavio_test {

// The throw-away key set of the run as 48 hex digits (TavioTestStart.cpp);
// empty in a child that has kVPNKeyUndecided in its environment.
const std::string& VPNTestKeyHex();
constexpr const char* kVPNKeyUndecided = "QS_TEST_VPN_KEY_UNDECIDED";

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

// A scratch root folder with the console user "a" (home root/Users/a) and
// an empty log record.
class ScratchUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qs_settings::Set("RootFolder", root.Path());
        VELMAR_COMMON::PinConsoleUser("a");
        qs_tavio::ClearLoggedLines();
    }
    void TearDown() override
    {
        VELMAR_COMMON::UnpinConsoleUser();
        qs_settings::Set("RootFolder", "");
    }

    qs_test::ScratchDir root;
};

} // namespace tavio_test
