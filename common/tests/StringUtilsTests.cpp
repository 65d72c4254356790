#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "common/SystemUtils/StringUtils.h"

namespace {

TEST(StringUtils, TrimTable)
{
    struct Case {
        std::string s, chars, expected;
    };
    const Case cases[] = {
        {"  ", " ", ""},         {"x", "", "x"},        {"", "x", ""}, {" \tab c\r\n", " \t\r\n", "ab c"},
        {"xxaxbxx", "x", "axb"}, {"abc", "xyz", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::trim(c.s, c.chars), c.expected) << "'" << c.s << "'";
        EXPECT_EQ(StringUtils::wtrim(StringUtils::convertStringToWideString(c.s),
                                     StringUtils::convertStringToWideString(c.chars)),
                  StringUtils::convertStringToWideString(c.expected));
    }
}

TEST(StringUtils, ReplaceAllDoesNotRescanReplacement)
{
    EXPECT_EQ(StringUtils::replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(StringUtils::replace_all("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(StringUtils::replace_all("a.b.c", ".", ""), "abc");
    EXPECT_EQ(StringUtils::replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(StringUtils::replace_all(std::wstring(L"x-y-z"), L"-", L"--"), L"x--y--z");
}

TEST(StringUtils, SplitTable)
{
    struct Case {
        std::string s;
        bool trim;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a,,b", false, {"a", "", "b"}},
        {"a,b,", false, {"a", "b"}},
        {" , x", true, {"", "x"}},
        {" , x", false, {" ", " x"}},
        {"", false, {}},
        {",", false, {""}},
        {"a, \t", true, {"a"}},
        {"one", false, {"one"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> v{"stale"};
        StringUtils::split(&v, c.s, ',', c.trim);
        EXPECT_EQ(v, c.expected) << "'" << c.s << "'";

        std::list<std::string> l{"stale"};
        StringUtils::split(&l, c.s, ',', c.trim);
        EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()), c.expected);

        std::vector<std::wstring> wv{L"stale"};
        StringUtils::wsplit(&wv, StringUtils::convertStringToWideString(c.s), ',', c.trim);
        ASSERT_EQ(wv.size(), c.expected.size());
        for (size_t i = 0; i < wv.size(); ++i)
            EXPECT_EQ(StringUtils::convertWideStringToString(wv[i]), c.expected[i]);

        std::list<std::wstring> wl{L"stale"};
        StringUtils::wsplit(&wl, StringUtils::convertStringToWideString(c.s), ',', c.trim);
        EXPECT_EQ(wl.size(), c.expected.size());
    }
}

TEST(StringUtils, BeginsAndEndsWith)
{
    EXPECT_FALSE(StringUtils::beginsWith(std::string("abcabc"), std::string("bc")));
    EXPECT_TRUE(StringUtils::beginsWith(std::string("abcabc"), std::string("abc")));
    EXPECT_TRUE(StringUtils::endsWith(std::string("abcabc"), std::string("abc")));
    EXPECT_FALSE(StringUtils::endsWith(std::string("abcabc"), std::string("ab")));
    EXPECT_TRUE(StringUtils::beginsWith(std::string("x"), std::string()));
    EXPECT_TRUE(StringUtils::endsWith(std::string("x"), std::string()));
    EXPECT_TRUE(StringUtils::beginsWith(std::string(), std::string()));
    EXPECT_FALSE(StringUtils::beginsWith(std::string("ab"), std::string("abc")));
    EXPECT_FALSE(StringUtils::endsWith(std::string("bc"), std::string("abc")));
    EXPECT_TRUE(StringUtils::beginsWith(std::wstring(L"\u00e9t\u00e9"), std::wstring(L"\u00e9")));
    EXPECT_FALSE(StringUtils::endsWith(std::wstring(L"abc"), std::wstring(L"b")));
    EXPECT_TRUE(StringUtils::endsWith(std::wstring(L"abc"), std::wstring()));
}

TEST(StringUtils, ToHexString)
{
    EXPECT_EQ(StringUtils::toHexString(std::string("\x01\xab", 2), false), "01ab");
    EXPECT_EQ(StringUtils::toHexString(std::string("\x00\xff", 2), true), "0x00ff");
    EXPECT_EQ(StringUtils::toHexString("", true), "0x");
    EXPECT_EQ(StringUtils::toHexString(nullptr, 4, true), "");
    EXPECT_EQ(StringUtils::toHexString("ab", 0, true), "0x");
    EXPECT_EQ(StringUtils::toHexString("ab", -3, false), "");
    EXPECT_EQ(StringUtils::toHexString("\x10\x0f", 2, false), "100f");
}

TEST(StringUtils, JoinLeavesOutputAloneForEmptyList)
{
    std::string out = "previous";
    StringUtils::join(&out, {}, ',');
    EXPECT_EQ(out, "previous");
    StringUtils::join(&out, {"a", "b", "c"}, ';');
    EXPECT_EQ(out, "a;b;c");

    std::wstring wout = L"previous";
    StringUtils::join(&wout, std::list<std::wstring>{}, ',');
    EXPECT_EQ(wout, L"previous");
    StringUtils::join(&wout, std::list<std::wstring>{L"x", L"y"}, '|');
    EXPECT_EQ(wout, L"x|y");
}

TEST(StringUtils, ListAndSetToString)
{
    EXPECT_EQ(StringUtils::convertListToString(std::list<std::string>{"a"}, true), "a");
    EXPECT_EQ(StringUtils::convertListToString(std::list<std::string>{"b", "a"}, true), "b, a");
    EXPECT_EQ(StringUtils::convertListToString(std::list<std::string>{}, true), "");
    EXPECT_EQ(StringUtils::convertSetToString(std::set<std::string>{"b", "a"}, false), "a,b");
    EXPECT_EQ(StringUtils::convertSetToString(std::set<std::string>{"b", "a"}, true), "a, b");
    EXPECT_EQ(StringUtils::convertListToString(std::list<std::wstring>{L"y", L"x"}, false), L"y,x");
    EXPECT_EQ(StringUtils::convertSetToString(std::set<std::wstring>{L"y", L"x"}, true), L"x, y");
    EXPECT_TRUE(StringUtils::findValueInList({"a", "Bc"}, "Bc"));
    EXPECT_FALSE(StringUtils::findValueInList({"a", "Bc"}, "bc"));
    EXPECT_FALSE(StringUtils::findValueInList({}, ""));
}

TEST(StringUtils, Utf8ConversionTable)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
        std::string clean;
    };
    const Case cases[] = {
        {"plain", L"plain", "plain"},
        {"caf\xc3\xa9", L"caf\u00e9", "caf\xc3\xa9"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", L"\u20ac\U0001F600", "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a\xff"
         "b",
         L"ab", "ab"}, // invalid byte
        {"\xc3"
         "a",
         L"a", "a"},                   // truncated sequence keeps the next char
        {"x\xe2\x82", L"x", "x"},      // truncated at the end
        {"\xc0\xaf", L"", ""},         // overlong
        {"\xed\xa0\x80z", L"z", "z"},  // UTF-16 surrogate
        {"\xf4\x90\x80\x80", L"", ""}, // above U+10FFFF
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::convertStringToWideString(c.utf8, true), c.wide)
            << StringUtils::toHexString(c.utf8);
        std::string out = "stale";
        EXPECT_EQ(StringUtils::toUTF8(c.utf8, &out), 0);
        EXPECT_EQ(out, c.clean);
        out = "stale";
        EXPECT_EQ(StringUtils::fromUTF8(c.utf8, &out), 0);
        EXPECT_EQ(out, c.clean);
        EXPECT_EQ(StringUtils::convertWideStringToString(c.wide, true, '?'), c.clean);
    }
    // Wide characters that have no UTF-8 form are skipped.
    std::wstring bad = L"a";
    bad.push_back(static_cast<wchar_t>(0xD800));
    bad.push_back(static_cast<wchar_t>(0x110000));
    bad.push_back(static_cast<wchar_t>(-1));
    bad += L"b";
    EXPECT_EQ(StringUtils::convertWideStringToString(bad, true, '?'), "ab");
}

TEST(StringUtils, ToLowerChangesOnlyAsciiLetters)
{
    EXPECT_EQ(StringUtils::toLower("AgEnT-42_Z"), "agent-42_z");
    EXPECT_EQ(StringUtils::toLower("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89");
    EXPECT_TRUE(StringUtils::caseIgnoreCmp("Agent", "AGENT"));
    EXPECT_FALSE(StringUtils::caseIgnoreCmp("a", "b"));
    EXPECT_FALSE(StringUtils::caseIgnoreCmp("b", "a"));
    EXPECT_FALSE(StringUtils::caseIgnoreCmp("ab", "a"));
    EXPECT_FALSE(StringUtils::caseIgnoreCmp("\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"));
}

// Restores the character-type locale a test changed.
class CtypeLocale {
public:
    CtypeLocale() : m_saved(std::setlocale(LC_CTYPE, nullptr)) {}
    ~CtypeLocale() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    bool Set(const char* name) { return std::setlocale(LC_CTYPE, name) != nullptr; }

private:
    std::string m_saved;
};

TEST(StringUtils, CaseIgnoreCmpWFollowsTheCtypeLocale)
{
    const std::wstring upper = L"\u00c9T\u00c9";
    const std::wstring lower = L"\u00e9t\u00e9";
    CtypeLocale locale;
    ASSERT_TRUE(locale.Set("C"));
    EXPECT_FALSE(StringUtils::caseIgnoreCmpW(upper, lower));
    EXPECT_TRUE(StringUtils::caseIgnoreCmpW(L"AGENT", L"agent"));
    EXPECT_EQ(StringUtils::toLowerW(L"AbC\u00c9"), L"abc\u00c9");

    if (!locale.Set("C.UTF-8") && !locale.Set("C.utf8"))
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    EXPECT_TRUE(StringUtils::caseIgnoreCmpW(upper, lower));
    EXPECT_EQ(StringUtils::toLowerW(L"AbC\u00c9"), L"abc\u00e9");
    EXPECT_FALSE(StringUtils::caseIgnoreCmpW(L"\u00e9", L"e"));
    // The narrow form stays ASCII-only whatever the locale.
    EXPECT_FALSE(StringUtils::caseIgnoreCmp("\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"));
}

TEST(StringUtils, ToIntTypeInt)
{
    struct Case {
        std::string text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {" 42", true, 42},
        {"-7", true, -7},
        {"+7", true, 7},
        {"42 ", false, 0},
        {"4x", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"x4", false, 0},
        {"2147483648", false, 0},
        {"-2147483648", true, INT_MIN},
        {"4.0", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"+-5", false, 0},
        {"-+5", false, 0},
        {"- 5", false, 0},
        {"\t\n\v 9", true, 9},
        {"007", true, 7},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        int v = 999;
        EXPECT_EQ(StringUtils::toIntType(c.text, &v), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(v, c.ok ? c.value : 999) << "'" << c.text << "'";
    }
}

TEST(StringUtils, ToIntTypeOtherInstances)
{
    unsigned int u = 5;
    EXPECT_TRUE(StringUtils::toIntType("4294967295", &u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(StringUtils::toIntType("4294967296", &u));
    // A negative text is no unsigned number (stream extraction would wrap it).
    EXPECT_FALSE(StringUtils::toIntType("-1", &u));
    EXPECT_FALSE(StringUtils::toIntType(" -1", &u));
    EXPECT_EQ(u, 4294967295u);

    long l = 0;
    EXPECT_TRUE(StringUtils::toIntType("-9000000000", &l));
    EXPECT_EQ(l, -9000000000L);

    unsigned long ul = 0;
    EXPECT_TRUE(StringUtils::toIntType("18446744073709551615", &ul));
    EXPECT_EQ(ul, 18446744073709551615UL);
    EXPECT_FALSE(StringUtils::toIntType("-2", &ul));
    EXPECT_EQ(ul, 18446744073709551615UL);
}

} // namespace
