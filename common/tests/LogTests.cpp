#include <fstream>

#include <gtest/gtest.h>

#include "common/Logging/Log.h"
#include "common/Logging/LogLevels.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"

using namespace VELMAR_COMMON;

TEST(Logging, CaptureSeesLinesWhileLoggingIsOff)
{
    static Logger log("Common.LogTest");
    qs_test::LogCapture capture;
    QS_LOG_ERROR(log, L"Run: failed with " << 42 << L" " << Logging::Widen("caf\xc3\xa9"));
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "Common.LogTest");
    EXPECT_EQ(lines[0].message, L"Run: failed with 42 caf\u00e9");
    EXPECT_EQ(lines[0].level, LogLevel::Error);
}

// Loggers cache their enabled levels; every way of changing levels is seen by
// a logger that has already answered.
TEST(Logging, EnabledLevelsFollowEveryChange)
{
    static Logger parent("Common.LevelTest");
    static Logger child("Common.LevelTest.Child");
    Logging::ConfigureQuiet();
    EXPECT_FALSE(child.IsEnabled(LogLevel::Fatal));
    EXPECT_FALSE(Logging::AnyEnabled());

    parent.SetLevel(LogLevel::Warn);
    EXPECT_TRUE(Logging::AnyEnabled());
    EXPECT_FALSE(child.IsEnabled(LogLevel::Info));
    EXPECT_TRUE(child.IsEnabled(LogLevel::Warn));
    child.SetLevel(LogLevel::Debug);
    EXPECT_FALSE(child.IsEnabled(LogLevel::Trace));
    EXPECT_TRUE(child.IsEnabled(LogLevel::Debug));
    EXPECT_TRUE(parent.IsEnabled(LogLevel::Error));
    EXPECT_FALSE(parent.IsEnabled(LogLevel::Debug));

    qs_test::ScratchDir dir;
    const std::string config = dir / "log.xml";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                             "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">"
                             "<logger name=\"Common.LevelTest\"><level value=\"trace\"/></logger>"
                             "</log4j:configuration>";
    ASSERT_TRUE(Logging::Configure(config));
    EXPECT_TRUE(parent.IsEnabled(LogLevel::Trace));

    child.SetLevel(std::nullopt);
    parent.SetLevel(std::nullopt);
    Logging::ConfigureQuiet();
    EXPECT_FALSE(child.IsEnabled(LogLevel::Fatal));
    EXPECT_FALSE(parent.IsEnabled(LogLevel::Fatal));
    EXPECT_FALSE(Logging::AnyEnabled());
    {
        qs_test::LogCapture capture;
        EXPECT_TRUE(Logging::AnyEnabled());
    }
    EXPECT_FALSE(Logging::AnyEnabled());
}

TEST(Logging, WidenSkipsInvalidUtf8)
{
    EXPECT_EQ(Logging::Widen("a\xff"
                             "b"),
              L"ab");
}

TEST(Logging, ExcerptShowsAtMostMaxBytesAndTheWholeSize)
{
    struct Case {
        std::string data;
        std::size_t max;
        std::wstring shown;
    } cases[] = {
        {"", 256, L""},
        {"line\none\n", 256, L"line one "},
        {std::string(256, 'x'), 256, std::wstring(256, L'x')},
        {std::string(257, 'x'), 256, std::wstring(256, L'x') + L"... (257 bytes)"},
        {"abc\ndef", 4, L"abc ... (7 bytes)"},
        {"caf\xc3\xa9", 4, L"caf... (5 bytes)"}, // never cut through a sequence
        {"caf\xc3\xa9!", 5, L"caf\u00e9... (6 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Logging::LogExcerpt(c.data, c.max), c.shown) << c.data.size();
}

TEST(Clock, ManualClockReplacesAndRestoresTheProcessClock)
{
    auto realBefore = GetClock().Now();
    {
        qs_test::ManualClock clock;
        GetClock().Sleep(std::chrono::milliseconds(1500));
        EXPECT_EQ(clock.Sleeps().size(), 1u);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(GetClock().Now().time_since_epoch())
                      .count(),
                  1700000001500LL);
    }
    EXPECT_GE(GetClock().Now(), realBefore);
}
