#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Base/Utils/KNUtils.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/Settings/Settings.h"

namespace {

// Sets a setting for one test and puts the default back.
class ScopedSetting {
public:
    ScopedSetting(const char* name, const std::string& value) : m_name(name)
    {
        qs_settings::Set(m_name, value);
    }
    ~ScopedSetting() { qs_settings::Set(m_name, ""); }

private:
    const char* m_name;
};

// The point in time of a local wall-clock time at the given UTC offset.
CFAbsoluteTime At(int year, int month, int day, int hour, int minute, int offsetHours)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<double>(timegm(&tm)) - offsetHours * 3600.0 - kCFAbsoluteTimeIntervalSince1970;
}

struct Dummy : KNObject {};

} // namespace

TEST(KNUtils, StrEscapeKeepsOnlyAsciiLettersAndDigits)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {" ", "%20"},
        {"\t", "%09"},
        {"\xc3\xa9", "%c3%a9"},
        {"AZaz09", "AZaz09"},
        {"a-b_c.d~e@f", "a%2db%5fc%2ed%7ee%40f"},
        {"", ""},
        {std::string(5000, '/'),
         [] {
             std::string s;
             for (int i = 0; i < 5000; ++i)
                 s += "%2f";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 20));
        EXPECT_EQ(KNUtils::strEscape(c.in.c_str()), c.out);
    }
    EXPECT_FALSE(KNUtils::strEscape(nullptr));
}

TEST(KNUtils, EncryptedStringRoundTripsThroughPlainString)
{
    const KorvelKeySet other = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6}};
    for (const std::string text : {"", "p\xc3\xa4ss word", "twenty-four characters.."}) {
        SCOPED_TRACE(text);
        const auto scrambled = KNUtils::encryptedString(text);
        ASSERT_TRUE(scrambled);
        EXPECT_EQ(KNUtils::plainString(scrambled->c_str()), text);
        const auto underOther = KNUtils::encryptedString(text, other);
        ASSERT_TRUE(underOther);
        EXPECT_EQ(KNUtils::plainString(underOther->c_str(), other), text);
    }
    EXPECT_FALSE(KNUtils::plainString(nullptr));
    EXPECT_FALSE(KNUtils::plainString("abc"));
    EXPECT_FALSE(KNUtils::encryptedString(std::string("a\0b", 3)));
}

TEST(KNUtils, InstantiatesRegisteredClassesByName)
{
    KNUtils::registerClass("DiagLogController", [] { return std::make_unique<Dummy>(); });
    const auto object = KNUtils::instantiateWithClassName("DiagLogController");
    EXPECT_NE(dynamic_cast<Dummy*>(object.get()), nullptr);
    EXPECT_EQ(KNUtils::instantiateWithClassName("NoSuchClass"), nullptr);
    EXPECT_EQ(KNUtils::instantiateWithClassName(nullptr), nullptr);
}

TEST(KNUtils, Utf8CopyHasRoomForEveryCharacter)
{
    bool ok = true;
    for (const std::string text : {"", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80 smile"}) {
        CFStringRef string = C_STLCFAdapter::stringToCFString(text, ok);
        ASSERT_NE(string, nullptr);
        const auto copy = KNUtils::toUTF8String(string);
        CFRelease(string);
        ASSERT_TRUE(copy) << text;
        EXPECT_EQ(std::string(copy.get()), text);
    }
    EXPECT_FALSE(KNUtils::toUTF8String(nullptr));
}

TEST(KNUtils, VersionTestsAndTheVpnAgentFollowTheAppKitVersion)
{
    const ScopedSetting root("RootFolder", "/tmp/qs-root");
    EXPECT_TRUE(KNUtils::isMacOSXYosemiteOrGreater());
    EXPECT_EQ(KNUtils::getVPNAgentBinaryPath(), "/tmp/qs-root/usr/libexec/neagent");
    EXPECT_EQ(KNUtils::getVPNAgentBinaryName(), "neagent");

    const struct {
        const char* version;
        bool current;
    } cases[] = {{"1266", true}, {"1265.9", false}, {"1265", false}, {"1138.5", false}, {"garbage", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const ScopedSetting version("AppKitVersionNumber", c.version);
        EXPECT_EQ(KNUtils::isMacOSXYosemiteOrGreater(), c.current);
        EXPECT_EQ(KNUtils::getVPNAgentBinaryName(), c.current ? "neagent" : "vpnagent");
        EXPECT_EQ(KNUtils::getVPNAgentBinaryPath(),
                  std::string("/tmp/qs-root/usr/libexec/") + (c.current ? "neagent" : "vpnagent"));
    }
    const ScopedSetting version("AppKitVersionNumber", "1343.14");
    EXPECT_TRUE(KNUtils::isMacOSXVersionAboveOrEqual(1343.14));
    EXPECT_FALSE(KNUtils::isMacOSXVersionAboveOrEqual(1343.15));
}

TEST(KNUtils, DaysCountLocalCalendarDays)
{
    // Central European time: summer time from 2026-03-29 02:00 to 2026-10-25 03:00.
    const NSCalendar calendar("CET+1CEST,M3.5.0,M10.5.0/3");
    const struct {
        const char* what;
        CFAbsoluteTime from;
        CFAbsoluteTime to;
        long days;
    } cases[] = {
        {"23:59 to 00:01 next day", At(2026, 6, 10, 23, 59, 2), At(2026, 6, 11, 0, 1, 2), 1},
        {"same day", At(2026, 6, 11, 0, 1, 2), At(2026, 6, 11, 23, 59, 2), 0},
        {"backwards", At(2026, 6, 11, 12, 0, 2), At(2026, 6, 8, 12, 0, 2), -3},
        {"day of the spring change", At(2026, 3, 29, 0, 30, 1), At(2026, 3, 30, 0, 10, 2), 1},
        {"across the spring change", At(2026, 3, 28, 0, 30, 1), At(2026, 3, 30, 0, 10, 2), 2},
        {"across the autumn change", At(2026, 10, 24, 23, 30, 2), At(2026, 10, 25, 23, 30, 1), 1},
        {"year end", At(2026, 12, 31, 23, 0, 1), At(2027, 1, 1, 1, 0, 1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(calendar.daysWithinEraFromDate(c.from, c.to), c.days);
    }
}
