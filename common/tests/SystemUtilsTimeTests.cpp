#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/xtime.hpp>

#include "common/SystemUtils/DateTimeText.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TimeZone.h"

using std::chrono::milliseconds;
using VELMAR_COMMON::SystemUtils;

namespace {

using qs_test::TimeZone;

std::chrono::system_clock::time_point At(int64_t ms)
{
    return std::chrono::system_clock::time_point(milliseconds(ms));
}

// A one-shot signal between threads that is no interruption point.
class Latch {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool WaitFor(std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

TEST(SystemUtilsTime, CurrentTimeCountsLocalWallClock)
{
    struct Case {
        const char* tz;
        int64_t offsetSeconds;
    };
    const Case cases[] = {{"UTC0", 0}, {"EST5", -5 * 3600}, {"<+0530>-5:30", 5 * 3600 + 1800}};
    qs_test::ManualClock clock(At(1700000000123LL));
    for (const auto& c : cases) {
        TimeZone tz(c.tz);
        EXPECT_EQ(SystemUtils::GetCurrentTimeInMs(), 1700000000123LL + c.offsetSeconds * 1000) << c.tz;
        EXPECT_EQ(SystemUtils::GetCurrentTimeInSeconds(), 1700000000LL + c.offsetSeconds) << c.tz;
    }
}

TEST(SystemUtilsTime, CurrentTimeInSecondsPassesThroughThirtyTwoBits)
{
    TimeZone tz("UTC0");
    qs_test::ManualClock clock(At((2147483648LL + 5) * 1000));
    EXPECT_EQ(SystemUtils::GetCurrentTimeInSeconds(), -2147483643LL);
    EXPECT_EQ(SystemUtils::GetCurrentTimeInMs(), (2147483648LL + 5) * 1000);
}

TEST(SystemUtilsTime, ScanTimeIsBigEndianLowWordAndZero)
{
    struct Case {
        long t;
        std::string bytes;
    };
    const Case cases[] = {
        {0x01020304L, std::string("\x01\x02\x03\x04\x00", 5)},
        {-1L, std::string("\xff\xff\xff\xff\x00", 5)},
        {0x7F01020304L, std::string("\x01\x02\x03\x04\x00", 5)},
        {0L, std::string(5, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemUtils::GetTimeAsScanTime(c.t), c.bytes) << c.t;

    // The current form uses UTC seconds, whatever the time zone.
    TimeZone tz("EST5");
    qs_test::ManualClock clock(At(0x6553F100LL * 1000 + 999));
    EXPECT_EQ(SystemUtils::GetCurrentTimeAsScanTime(), std::string("\x65\x53\xf1\x00\x00", 5));
}

TEST(SystemUtilsTime, DateTimeTextIsLocal)
{
    qs_test::ManualClock clock(At(1700000000LL * 1000 + 900));
    {
        TimeZone tz("UTC0");
        EXPECT_EQ(SystemUtils::GetCurrentDateTimeAsString(), "2023-11-14 22:13:20");
    }
    {
        TimeZone tz("EST5");
        EXPECT_EQ(SystemUtils::GetCurrentDateTimeAsString(), "2023-11-14 17:13:20");
        EXPECT_EQ(VELMAR_COMMON::FormatLocalDateTime(At(0)), "1969-12-31 19:00:00");
    }
}

TEST(SystemUtilsTime, XsecsIsADeadlineFromTheClock)
{
    qs_test::ManualClock clock(At(1700000000LL * 1000 + 250));
    const boost::xtime deadline = SystemUtils::xsecs(3);
    EXPECT_EQ(deadline.sec, 1700000003);
    EXPECT_EQ(deadline.nsec, 250000000);
    EXPECT_EQ(SystemUtils::xsecs(-1).sec, 1699999999);
}

TEST(SystemUtilsTime, SleepForStepsTable)
{
    namespace pt = boost::posix_time;
    using ms = std::chrono::milliseconds;
    struct Case {
        pt::time_duration d;
        std::vector<ms> sleeps;
    };
    const Case cases[] = {
        {pt::milliseconds(2500), {ms(1000), ms(1000), ms(500)}},
        {pt::seconds(3), {ms(1000), ms(1000), ms(1000)}},
        {pt::microseconds(1999900), {ms(1000), ms(999)}},
        {pt::microseconds(400), {}},
        {pt::microseconds(1000), {ms(1)}},
        {pt::seconds(0), {}},
        {pt::seconds(-5), {}},
        {pt::time_duration(pt::neg_infin), {}},
        {pt::time_duration(pt::not_a_date_time), {}},
    };
    for (const auto& c : cases) {
        qs_test::ManualClock clock;
        SystemUtils::SleepFor(c.d);
        EXPECT_EQ(clock.Sleeps(), c.sleeps) << pt::to_simple_string(c.d);
    }
}

// A manual clock that runs a hook after each recorded sleep.
class HookClock : public qs_test::ManualClock {
public:
    std::function<void(size_t)> hook;
    void Sleep(milliseconds d) override
    {
        ManualClock::Sleep(d);
        if (hook)
            hook(Sleeps().size());
    }
};

TEST(SystemUtilsTime, InterruptionEndsSleepForBeforeTheRest)
{
    HookClock clock;
    Latch interrupted;
    Latch secondStep;
    clock.hook = [&](size_t count) {
        if (count == 2) {
            secondStep.Open();
            interrupted.WaitFor(std::chrono::seconds(30));
        }
    };
    bool leftByInterruption = false;
    boost::thread sleeper([&] {
        try {
            SystemUtils::SleepFor(boost::posix_time::milliseconds(3500));
        } catch (const boost::thread_interrupted&) {
            leftByInterruption = true;
        }
    });
    ASSERT_TRUE(secondStep.WaitFor(std::chrono::seconds(30)));
    sleeper.interrupt();
    interrupted.Open();
    sleeper.join();
    EXPECT_TRUE(leftByInterruption);
    EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(1000)}));
}

TEST(SystemUtilsTime, RealSleepIsInterruptedPromptly)
{
    Latch started;
    bool leftByInterruption = false;
    boost::thread sleeper([&] {
        started.Open();
        try {
            SystemUtils::SleepFor(boost::posix_time::seconds(10));
        } catch (const boost::thread_interrupted&) {
            leftByInterruption = true;
        }
    });
    ASSERT_TRUE(started.WaitFor(std::chrono::seconds(30)));
    sleeper.interrupt();
    ASSERT_TRUE(sleeper.try_join_for(boost::chrono::seconds(5)));
    EXPECT_TRUE(leftByInterruption);
}

TEST(SystemUtilsTime, CheckIfThreadInterruptedHonoursDisabledInterruption)
{
    Latch ready;
    Latch requested;
    bool threwWhileDisabled = false;
    bool threwWhenEnabled = false;
    boost::thread worker([&] {
        SystemUtils::CheckIfThreadInterrupted(); // nothing requested yet
        ready.Open();
        requested.WaitFor(std::chrono::seconds(30));
        try {
            boost::this_thread::disable_interruption off;
            SystemUtils::CheckIfThreadInterrupted();
        } catch (const boost::thread_interrupted&) {
            threwWhileDisabled = true;
        }
        try {
            SystemUtils::CheckIfThreadInterrupted();
        } catch (const boost::thread_interrupted&) {
            threwWhenEnabled = true;
        }
    });
    ASSERT_TRUE(ready.WaitFor(std::chrono::seconds(30)));
    worker.interrupt();
    requested.Open();
    worker.join();
    EXPECT_FALSE(threwWhileDisabled);
    EXPECT_TRUE(threwWhenEnabled);
}

TEST(SystemUtilsNames, AgentNames)
{
    EXPECT_EQ(SystemUtils::GetAgentShortName(), "Sentrel");
    EXPECT_EQ(SystemUtils::GetAgentFullName(), "QuillgateSentrel");
    EXPECT_EQ(SystemUtils::V4_SDK_TYPE, "V4");
    EXPECT_EQ(SystemUtils::GetSentrelAgentType(), "SentrelAgent");
    SystemUtils::SetAgentServiceMode(true);
    EXPECT_EQ(SystemUtils::GetSentrelAgentType(), "SentrelAgentService");
    SystemUtils::SetAgentServiceMode(false);
    EXPECT_EQ(SystemUtils::GetSentrelAgentType(), "SentrelAgent");
}

TEST(SystemUtilsVersions, CompareVersionsTable)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"6.10.1.1", "6.10.1.1", 0},
        {"6.10.0.9", "6.10.1.0", -1},
        {"6.10.2.0", "6.10.1.9", 1},
        {"6.10.01.1", "6.10.1.1", 0}, // same numbers, other form
        {"6.10.1.1", "6.10.01.1", 0},
        {"6.10.1.1 beta", "6.10.1.1", 0},
        {"2.5.0.1024", "2.5.0.999", 1},
        {"10.0.0.0", "9.9.9.9", 1}, // numeric, not text order
        {"1-2-3-4", "1.2.3.4", 0},  // any one separator character
        {"6.10", "6.10.0.0", 0},    // missing parts count as 0
        {"6.10", "6.10.0.1", -1},
        {"", "0.0.0.1", -1},
        {"x.1.1.1", "0.9.9.9", -1}, // unreadable part and the rest are 0
        {"abc", "def", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemUtils::CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SystemUtilsPaths, ExpansionIsNotDoneHere)
{
    EXPECT_TRUE(SystemUtils::PathNeedsExpansion("$HOME/x"));
    EXPECT_TRUE(SystemUtils::PathNeedsExpansion("/a/b$"));
    EXPECT_FALSE(SystemUtils::PathNeedsExpansion(""));
    EXPECT_FALSE(SystemUtils::PathNeedsExpansion("/Library/Logs"));
    std::string out = "unchanged";
    EXPECT_FALSE(SystemUtils::ExpandPath("$HOME/x", out));
    EXPECT_EQ(out, "unchanged");
}

} // namespace

namespace {

TEST(SystemUtilsStrings, CFStringTostring)
{
    struct Case {
        const char* utf8;
        bool ok;
    };
    const Case cases[] = {
        {"QuillgateSentrel", true},
        {"caf\xc3\xa9 \xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true}, // one pair of UTF-16 units
        {"x", true},
        {"", false}, // no room for anything in an empty buffer
    };
    for (const auto& c : cases) {
        CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, c.utf8, kCFStringEncodingUTF8);
        ASSERT_NE(s, nullptr);
        bool ok = !c.ok;
        EXPECT_EQ(SystemUtils::CFStringTostring(s, ok), c.ok ? c.utf8 : "") << c.utf8;
        EXPECT_EQ(ok, c.ok) << c.utf8;
        CFRelease(s);
    }
    bool ok = true;
    EXPECT_EQ(SystemUtils::CFStringTostring(nullptr, ok), "");
    EXPECT_FALSE(ok);
}

} // namespace
