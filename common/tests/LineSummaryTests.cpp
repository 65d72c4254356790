// Summarised log lines: a flood of one kind from one user writes its first
// line and then a count every interval, with who, how many and since when.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/Logging/LineSummary.h"
#include "common/Logging/Log.h"
#include "testsupport/LogCapture.h"

using namespace VELMAR_COMMON;
using Logging::LineSummariser;
using Logging::SummaryScope;

namespace {

Logger s_log("Common.LineSummaryTest");

// A summariser on a clock the test moves; wall time 2026-12-19T14:00:00Z at start.
struct ManualTime {
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1797688800)};
    void Advance(std::chrono::seconds d)
    {
        steady += d;
        wall += d;
    }
    LineSummariser Make(std::size_t maxRuns = 4096)
    {
        return LineSummariser(
            std::chrono::seconds(60), [this] { return steady; }, [this] { return wall; }, maxRuns);
    }
};

void Refused(int port)
{
    QS_LOG_ERROR(s_log, L"Closing connection for Client IP = 127.0.0.1, Port = " << port);
}

void Validating(int port)
{
    QS_LOG_INFO(s_log, L"Validating Client IP = 127.0.0.1, Port = " << port);
}

} // namespace

TEST(LineSummary, AFloodOfOneKindFromOneUserIsItsFirstLineThenACountEachInterval)
{
    ManualTime time;
    LineSummariser summariser = time.Make();
    qs_test::LogCapture capture;
    {
        SummaryScope scope(summariser, "uid 65534");
        for (int i = 0; i < 1000; ++i)
            Refused(40000 + i);
        ASSERT_EQ(1u, capture.Lines().size());
        EXPECT_EQ(L"Closing connection for Client IP = 127.0.0.1, Port = 40000", capture.Lines()[0].message);

        time.Advance(std::chrono::seconds(30));
        Refused(41000);
        EXPECT_EQ(1u, capture.Lines().size());
        time.Advance(std::chrono::seconds(30));
        Refused(41001);
    }
    const auto lines = capture.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(LogLevel::Error, lines[1].level);
    EXPECT_EQ(L"Closing connection for Client IP = 127.0.0.1, Port = 41001 [and 1000 more like it since "
              L"2026-12-19T14:00:00Z; 1002 from uid 65534 since 2026-12-19T14:00:00Z]",
              lines[1].message);

    // Outside the scope nothing is summarised.
    Refused(1);
    Refused(2);
    EXPECT_EQ(4u, capture.Lines().size());
}

TEST(LineSummary, KindsAndUsersAreCountedApart)
{
    ManualTime time;
    LineSummariser summariser = time.Make();
    qs_test::LogCapture capture;
    {
        SummaryScope flood(summariser, "uid 65534");
        Refused(1);
        Validating(1);
        Refused(2);
        Validating(2);
        {
            // Another user's first line is written while the flood is counted.
            SummaryScope agent(summariser, "uid 0");
            Validating(3);
        }
        Validating(4);
    }
    const auto lines = capture.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Closing connection for Client IP = 127.0.0.1, Port = 1", lines[0].message);
    EXPECT_EQ(L"Validating Client IP = 127.0.0.1, Port = 1", lines[1].message);
    EXPECT_EQ(L"Validating Client IP = 127.0.0.1, Port = 3", lines[2].message);
    EXPECT_EQ(3u, summariser.Runs());
}

TEST(LineSummary, FlushTellsTheCountOfAnEndedFloodAndThenForgetsIt)
{
    ManualTime time;
    LineSummariser summariser = time.Make();
    qs_test::LogCapture capture;
    {
        SummaryScope scope(summariser, "uid 65534");
        for (int i = 0; i < 5; ++i)
            Refused(i);
    }
    summariser.Flush(); // not due yet
    EXPECT_EQ(1u, capture.Lines().size());
    time.Advance(std::chrono::seconds(61));
    summariser.Flush();
    ASSERT_EQ(2u, capture.Lines().size());
    EXPECT_EQ(L"Closing connection for Client IP = 127.0.0.1, Port = 4 [and 4 more like it since "
              L"2026-12-19T14:00:00Z; 5 from uid 65534 since 2026-12-19T14:00:00Z]",
              capture.Lines()[1].message);
    // Quiet for another interval: forgotten, and a new flood begins anew.
    time.Advance(std::chrono::seconds(61));
    summariser.Flush();
    EXPECT_EQ(0u, summariser.Runs());
    {
        SummaryScope scope(summariser, "uid 65534");
        Refused(9);
    }
    ASSERT_EQ(3u, capture.Lines().size());
    EXPECT_EQ(L"Closing connection for Client IP = 127.0.0.1, Port = 9", capture.Lines()[2].message);
}

TEST(LineSummary, RunsBeyondTheLimitAreWrittenAsTheyCome)
{
    ManualTime time;
    LineSummariser summariser = time.Make(1);
    qs_test::LogCapture capture;
    {
        SummaryScope scope(summariser, "uid 1");
        Refused(1);
        Refused(2);
        Validating(1);
        Validating(2);
    }
    EXPECT_EQ(3u, capture.Lines().size());
    EXPECT_EQ(1u, summariser.Runs());
}

TEST(LineSummary, ThreadsOfOneUserShareTheirCount)
{
    ManualTime time;
    LineSummariser summariser = time.Make();
    qs_test::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            SummaryScope scope(summariser, "uid 7");
            for (int i = 0; i < 250; ++i)
                Refused(i);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(1u, capture.Lines().size());
    time.Advance(std::chrono::seconds(60));
    summariser.Flush();
    ASSERT_EQ(2u, capture.Lines().size());
    EXPECT_NE(std::wstring::npos, capture.Lines()[1].message.find(L"[and 999 more like it since"));
}
