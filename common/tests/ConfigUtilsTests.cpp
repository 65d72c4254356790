/*
 * Checks the regular-expression helpers of ConfigUtils: matching a value against a pattern,
 * testing whether a pattern parses, turning a parse code into text, and spotting text that looks
 * like a pattern. The match table runs through both the narrow and the wide overload, which must
 * give the same answers. The two differ in logging, which a separate test pins down with
 * LogCapture.
 */
#include <gtest/gtest.h>

#include "common/SystemUtils/ConfigUtils.h"
#include "testsupport/LogCapture.h"

using VELMAR_COMMON::ConfigUtils;

namespace {

TEST(ConfigUtils, MatchExpressionTable)
{
    struct Case {
        std::string value, pattern;
        bool emptyMatches, ignoreCase, expected;
    };
    const Case cases[] = {
        {"abc", "b", false, false, false}, // whole value, not a search
        {"abc", ".*b.*", false, false, true},
        {"ABC", "abc", false, false, false},
        {"ABC", "abc", false, true, true},
        {"", "[", true, false, true}, // never compiled
        {"", "[", false, false, false},
        {"", "^[a-f0-9]+$", true, false, true},
        {"00aabbccddee", "^[a-f0-9]+$", true, false, true},
        {"00AABBCCDDEE", "^[a-f0-9]+$", true, false, false},
        {"0a:bb", "^[a-f0-9]+$", true, false, false},
        {"Microsoft Word", "micro.* word", false, true, true},
        {"x", "(", false, false, false},
        {"", "", false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigUtils::MatchExpression(c.value, c.pattern, c.emptyMatches, c.ignoreCase, 0),
                  c.expected)
            << c.value << " ~ " << c.pattern;
        // Widening char by char is correct for ASCII, which is all the table holds; other text
        // needs wide literals, as in WideMatchOnNonAsciiText.
        const std::wstring wv(c.value.begin(), c.value.end());
        const std::wstring wp(c.pattern.begin(), c.pattern.end());
        EXPECT_EQ(ConfigUtils::MatchExpression(wv, wp, c.emptyMatches, c.ignoreCase, 0), c.expected)
            << c.value << " ~ " << c.pattern;
    }
}

TEST(ConfigUtils, WideFormLogsABadPatternOnce)
{
    qs_test::LogCapture capture;
    // The early answer for an empty value also means that the broken pattern goes unlogged.
    EXPECT_TRUE(ConfigUtils::MatchExpression(std::wstring(), L"[", true, false, 0));
    EXPECT_TRUE(capture.Lines().empty());

    EXPECT_FALSE(ConfigUtils::MatchExpression(L"v1", L"[", false, false, 0));
    const auto lines = capture.Lines();
    // ASSERT ends the test when nothing was logged, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "Common.ConfigUtils");
    EXPECT_EQ(lines[0].level, VELMAR_COMMON::LogLevel::Error);
    EXPECT_NE(
        lines[0].message.find(L"Caught unexpected error while matching the value=v1 with the expression=["),
        std::wstring::npos);

    // The earlier error line has to go first, or the check that the narrow overload logs nothing
    // would find it.
    capture.Clear();
    EXPECT_FALSE(ConfigUtils::MatchExpression(std::string("v1"), std::string("["), false, false, 0));
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(ConfigUtils, WideMatchOnNonAsciiText)
{
    EXPECT_TRUE(ConfigUtils::MatchExpression(L"caf\u00e9", L"caf.", false, false, 0));
    EXPECT_TRUE(ConfigUtils::MatchExpression(L"\u20ac10", L"\u20ac[0-9]+", false, false, 0));
}

TEST(ConfigUtils, ParsePattern)
{
    EXPECT_EQ(ConfigUtils::ParsePattern(L"", true), 0);
    EXPECT_EQ(ConfigUtils::ParsePattern(L"^[a-z]+$", false), 0);
    // An unclosed bracket, an unclosed group and the reversed range {2,1} share code 5, which
    // GetRegexErrText maps to its general error text.
    EXPECT_EQ(ConfigUtils::ParsePattern(L"[", false), 5);
    EXPECT_EQ(ConfigUtils::ParsePattern(L"(a", true), 5);
    EXPECT_EQ(ConfigUtils::ParsePattern(L"a{2,1}", true), 5);
}

TEST(ConfigUtils, ErrorTexts)
{
    EXPECT_EQ(ConfigUtils::GetRegexErrText(0), L"Parsing success");
    EXPECT_EQ(ConfigUtils::GetRegexErrText(5), L"An unspecified fatal error occurred");
    EXPECT_EQ(ConfigUtils::GetRegexErrText(7), L"A backreference was made to a group that did not exist");
    EXPECT_EQ(ConfigUtils::GetRegexErrText(9), L"A possibly empty * or + was detected");
    EXPECT_EQ(ConfigUtils::GetRegexErrText(10), L"The input string was invalid");
    // 11 and -1 lie just past the two ends of the tested codes, 10 and 0, and get the fallback
    // text.
    EXPECT_EQ(ConfigUtils::GetRegexErrText(11), L"Unknown error");
    EXPECT_EQ(ConfigUtils::GetRegexErrText(-1), L"Unknown error");
}

TEST(ConfigUtils, IsRegexPattern)
{
    EXPECT_EQ(ConfigUtils::REGEX_PATTERNS.size(), 15u);
    // A dot does not count as a pattern sign, so a plain file name stays literal, but a backslash
    // does, so C:\dir is taken for a pattern.
    EXPECT_FALSE(ConfigUtils::IsRegexPattern(L"file.txt"));
    EXPECT_FALSE(ConfigUtils::IsRegexPattern(L""));
    EXPECT_TRUE(ConfigUtils::IsRegexPattern(L"a*"));
    EXPECT_TRUE(ConfigUtils::IsRegexPattern(L"C:\\dir"));
    EXPECT_TRUE(ConfigUtils::IsRegexPattern(L"a!b"));
    EXPECT_TRUE(ConfigUtils::IsRegexPattern(L"x-y"));
}

} // namespace
