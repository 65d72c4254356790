#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CoreFoundationUtils/MoreCFQ.h"
#include "common/CoreFoundationUtils/STLCFAdapter.h"

TEST(STLCFAdapter, WideTextSurvivesTheRoundTrip)
{
    const std::vector<std::wstring> texts = {
        L"", L"abc", L"\u00e9t\u00e9 \u65e5\u672c", L"smile \U0001F600 end", L"line\r\n\t\"q\"",
    };
    for (const auto& text : texts) {
        bool ok = false;
        CFStringRef s = C_STLCFAdapter::wstringToCFString(text, ok);
        ASSERT_TRUE(ok);
        ASSERT_NE(s, nullptr);
        ok = false;
        EXPECT_EQ(C_STLCFAdapter::CFStringTowstring(s, ok), text);
        EXPECT_TRUE(ok);
        ok = false;
        std::string utf8 = C_STLCFAdapter::CFStringTostring(s, ok);
        EXPECT_EQ(ok, !text.empty()); // the empty string has no room for its zero
        EXPECT_EQ(CFStringGetLength(s) == 0, utf8.empty());
        CFQRelease(s);
    }
    bool ok = false;
    CFStringRef s = C_STLCFAdapter::wstringToCFString(L"caf\u00e9 \U0001F600", ok);
    EXPECT_EQ(C_STLCFAdapter::CFStringTostring(s, ok), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    CFQRelease(s);
}

TEST(STLCFAdapter, UnitsThatAreNotCharactersGiveNull)
{
    for (wchar_t bad : {wchar_t(0xD800), wchar_t(0xDFFF), wchar_t(0x110000), wchar_t(-1)}) {
        bool ok = true;
        std::wstring text = L"a";
        text.push_back(bad);
        EXPECT_EQ(C_STLCFAdapter::wstringToCFString(text, ok), nullptr);
        EXPECT_FALSE(ok);
    }
}

TEST(STLCFAdapter, NullStringLeavesTheFlagAlone)
{
    for (bool before : {true, false}) {
        bool ok = before;
        EXPECT_EQ(C_STLCFAdapter::CFStringTowstring(nullptr, ok), L"");
        EXPECT_EQ(ok, before);
        EXPECT_EQ(C_STLCFAdapter::CFStringTostring(nullptr, ok), "");
        EXPECT_EQ(ok, before);
    }
    CFQRelease(nullptr);
}

// The conversions' edge cases, each with the flag's value before the call.
TEST(STLCFAdapter, EdgeCases)
{
    struct Case {
        const char* name;
        CFStringRef string; // for CFStringTostring
        bool before;
        std::string text;
        bool after;
    };
    const Case cases[] = {
        {"three ASCII letters", CFSTR("abc"), false, "abc", true},
        {"the empty platform string", CFSTR(""), true, "", false},
        {"a null string leaves the flag", nullptr, true, "", true},
        {"a null string leaves a false flag", nullptr, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = c.before;
        EXPECT_EQ(C_STLCFAdapter::CFStringTostring(c.string, ok), c.text);
        EXPECT_EQ(ok, c.after);
    }

    for (const std::string& bad : {std::string("\xC3"), std::string("a\xFF"), std::string("\xED\xA0\x80")}) {
        bool ok = true;
        EXPECT_EQ(C_STLCFAdapter::stringToCFString(bad, ok), nullptr);
        EXPECT_FALSE(ok);
    }
    // UTF-8 up to the first zero byte.
    bool ok = false;
    CFStringRef s = C_STLCFAdapter::stringToCFString(std::string("caf\xC3\xA9\0tail", 10), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(CFStringGetLength(s), 4);
    EXPECT_EQ(C_STLCFAdapter::CFStringTostring(s, ok), "caf\xC3\xA9");
    CFQRelease(s);

    // Outside the basic plane: two UTF-16 units, one wide character.
    const std::wstring wide = L"\U0001F600";
    s = C_STLCFAdapter::wstringToCFString(wide, ok);
    EXPECT_EQ(CFStringGetLength(s), 2);
    EXPECT_EQ(C_STLCFAdapter::CFStringTowstring(s, ok), wide);
    CFQRelease(s);
}
