// The VPN client's logging: filter first, the caller's level, cuts, and the
// wide and platform-string forms.
#include <gtest/gtest.h>

#include <string>

#include "Tavio/tests/TavioTestSupport.h"

namespace {

using qs_tavio::LoggedLines;

// The log level belongs to the process and not to a test. It is put back to 8 after each one, a
// value the first test relies on at its start.
class KNLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { qs_tavio::ClearLoggedLines(); }
    void TearDown() override { set_log_level(8); }
};

TEST_F(KNLoggerTest, LevelFiltersBeforeFormattingAndReachesTheSinkUnchanged)
{
    EXPECT_EQ(8, get_log_level());
    set_log_level(5);
    // Above the level nothing reaches the sink, in any of the three forms.
    KNPrintLogMsgA(6, TAVIO_LOG_CATEGORY, "a/b/Foo.mm", "f", 1, "six");
    KNPrintLogMsg(6, TAVIO_LOG_CATEGORY, "a/b/Foo.mm", "f", 1, L"six");
    KNPrintLogMsgOSX(6, TAVIO_LOG_CATEGORY, "a/b/Foo.mm", "f", 1, "six");
    EXPECT_TRUE(LoggedLines().empty());
    // A message at exactly the set level still passes, and so does a lower number. Only higher
    // numbers are dropped.
    KNPrintLogMsgA(5, TAVIO_LOG_CATEGORY, "a/b/Foo.mm", "f", 12, "n=%d", 5);
    KNPrintLogMsgA(1, TAVIO_LOG_CATEGORY, "a/b/Foo.mm", "g", 3, "error");
    const auto lines = LoggedLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(5, lines[0].level);
    // The prefix is the file's base name without folder or extension, then the function and the
    // line number.
    EXPECT_EQ("Foo:f:12 n=5", lines[0].text);
    EXPECT_EQ(1, lines[1].level);
}

TEST_F(KNLoggerTest, BaseNamesAndCuts)
{
    const std::string long200(200, 'n');
    // Longer than either form's limit for the name, which is 127 characters for the narrow form
    // and 29 for the wide one. Only the last extension is removed, so Bar.tar.gz keeps its .tar.
    const struct {
        std::string path;
        std::string name;     // as KNPrintLogMsgA writes it
        std::string wideName; // as KNPrintLogMsg writes it
    } cases[] = {
        {"a/b/Foo.mm", "Foo", "Foo"},
        {"Makefile", "Makefile", "Makefile"},
        {"/x/Bar.tar.gz", "Bar.tar", "Bar.tar"},
        {"/x/" + long200, std::string(127, 'n'), std::string(29, 'n')},
        {"/x/" + long200 + ".cpp", std::string(127, 'n'), std::string(29, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        qs_tavio::ClearLoggedLines();
        KNPrintLogMsgA(5, 0, c.path.c_str(), "f", 1, "m");
        KNPrintLogMsg(5, 0, c.path.c_str(), "f", 1, L"m");
        const auto lines = LoggedLines();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(c.name + ":f:1 m", lines[0].text);
        EXPECT_EQ(c.wideName + ":f:1 m", lines[1].text);
    }

    qs_tavio::ClearLoggedLines();
    const std::string message(3000, 'm');
    const std::wstring wide(3000, L'w');
    KNPrintLogMsgA(5, 0, "F.c", "f", 1, "%s", message.c_str());
    KNPrintLogMsgA(5, 0, ("/x/" + long200).c_str(), std::string(3000, 'g').c_str(), 1, "m");
    KNPrintLogMsg(5, 0, "F.c", "f", 1, L"%ls", wide.c_str());
    const auto lines = LoggedLines();
    ASSERT_EQ(3u, lines.size());
    // The message is cut to 1023 characters before the prefix is joined to it, so the prefix does
    // not shorten it.
    EXPECT_EQ("F:f:1 " + std::string(1023, 'm'), lines[0].text);
    // Here the prefix is the long part: the 3000 character function name runs into the limit for
    // the whole line.
    EXPECT_EQ(2047u, lines[1].text.size());
    EXPECT_EQ(255u, lines[2].text.size());
    // The wide form has a 255 byte line, and its prefix takes six of those, which leaves 249 for
    // the message.
    EXPECT_EQ("F:f:1 " + std::string(255 - 6, 'w'), lines[2].text);
}

TEST_F(KNLoggerTest, WideMessageIsCutAt511AndNonAsciiReachesTheLineAsUtf8)
{
    const std::wstring wide(600, L'w');
    KNPrintLogMsg(5, 0, "F.c", "f", 1, L"%ls", wide.c_str());
    KNPrintLogMsg(5, 0, "F.c", "f", 1, L"caf\u00e9");
    const auto lines = LoggedLines();
    ASSERT_EQ(2u, lines.size());
    // 511 wide characters do not fit the 255-byte line either way; the cut
    // keeps the start.
    EXPECT_EQ(0u, lines[0].text.find("F:f:1 www"));
    // One wide character becomes two bytes in the line, so a limit in bytes can hold fewer
    // characters than it suggests.
    EXPECT_EQ("F:f:1 caf\xC3\xA9", lines[1].text);
}

TEST_F(KNLoggerTest, PlatformStringFormGoesThroughMacRoman)
{
    const struct {
        const char* message;
        // The bytes expected after the prefix. A character missing from Mac Roman becomes a single
        // question mark, even if it took two bytes in UTF-8. Invalid UTF-8 replaces the whole
        // message with a fixed text.
        std::string written;
    } cases[] = {
        {"caf\xC3\xA9", "caf\x8E"},             // e with acute accent
        {"\xC5\x82odz", "?odz"},                // l with stroke is not in Mac Roman
        {"\xE2\x82\xAC 5", "\xDB 5"},           // euro sign
        {"bad \xC3", "Failed to get cfstring"}, // cut UTF-8
        {"bad \xFF\xFE", "Failed to get cfstring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        qs_tavio::ClearLoggedLines();
        KNPrintLogMsgOSX(4, TAVIO_LOG_CATEGORY, "/src/View.mm", "show", 7, "%s", c.message);
        const auto lines = LoggedLines();
        ASSERT_EQ(1u, lines.size());
        // The fallback text keeps the caller's level and prefix, so the place of the call can
        // still be found.
        EXPECT_EQ(4, lines[0].level);
        EXPECT_EQ("View:show:7 " + c.written, lines[0].text);
    }
}

} // namespace
