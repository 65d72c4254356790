#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/thread/thread.hpp>

#include "SentrelBackendServer/ZuvURIRemediate/AVRemediationHandlerImpl.h"
#include "SentrelBackendServer/tests/ZuvURIRemediate/RemediationFakes.h"
#include "testsupport/LogCapture.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

using namespace qs_remediation_test;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80000003u);
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80000001u);

// Polls a condition another thread makes true; fails the test after the
// safety time-out instead of hanging.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

OesisAVLastScanTime ScanAt(int64_t time)
{
    OesisAVLastScanTime reading;
    reading.m_scanTime = time;
    reading.m_scanTimeText = std::to_string(time);
    return reading;
}

class AVRemediationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OesisProductInfo product;
        product.m_productName = "Defender";
        product.m_signature = 3001;
        product.m_version = "4.2";
        Script().products[5] = {product};
    }
    void TearDown() override
    {
        m_clock.onSleep = nullptr;
        m_handler.reset();
    }
    qs_test::FakeSdkScript& Script() { return *m_sdk.script; }
    CAVRemediationHandlerImpl& Handler() { return *m_handler; }
    // The request's 2 s pause lasts until the worker of the kind has ended.
    void PauseUntilWorkerEnds(bool scan)
    {
        m_clock.onSleep = [this, scan](milliseconds d) {
            if (d == seconds(2)) {
                EXPECT_TRUE(
                    WaitUntil([&] { return scan ? !Handler().ScanRunning() : !Handler().UpdateRunning(); }));
            }
        };
    }

    qs_test::FakeSdkInstall m_sdk;
    HookClock m_clock;
    std::unique_ptr<CAVRemediationHandlerImpl> m_handler = std::make_unique<CAVRemediationHandlerImpl>();
};

TEST_F(AVRemediationTest, AnUpdateThatAnswersWithinThePauseReturnsTheSdkCode)
{
    PauseUntilWorkerEnds(false);
    for (int32_t code : {0, 4, 5004, 77}) {
        Script().results["StartAntiVirusDefinitionsUpdate"] = code;
        EXPECT_EQ(code, Handler().VirusDefinitionFileUpdateV4("defender", TRUE)) << code;
    }
    Script().results["StartAntiVirusDefinitionsUpdate"] = -21;
    EXPECT_EQ(-21, Handler().VirusDefinitionFileUpdateV4("Defender", TRUE));
    EXPECT_EQ(5u, Script().Calls("StartAntiVirusDefinitionsUpdate"));
}

TEST_F(AVRemediationTest, ASlowUpdateGivesZeroAndASecondRequestStartsNothing)
{
    Script().Hold("StartAntiVirusDefinitionsUpdate");
    EXPECT_EQ(0, Handler().VirusDefinitionFileUpdateV4("Defender", TRUE));
    EXPECT_TRUE(Handler().UpdateRunning());
    qs_test::LogCapture logs;
    EXPECT_EQ(0, Handler().VirusDefinitionFileUpdateV4("Defender", TRUE));
    EXPECT_TRUE(logs.Contains(L"in progress (update event already exists)."));
    // A product that is not installed is refused even while a worker runs.
    EXPECT_EQ(kInvalidArgument, Handler().VirusDefinitionFileUpdateV4("Other", TRUE));
    Script().Release("StartAntiVirusDefinitionsUpdate");
    ASSERT_TRUE(WaitUntil([&] { return !Handler().UpdateRunning(); }));
    EXPECT_EQ(1u, Script().Calls("StartAntiVirusDefinitionsUpdate"));
    // The next request joins the ended worker and starts its own.
    PauseUntilWorkerEnds(false);
    Script().results["StartAntiVirusDefinitionsUpdate"] = 4;
    EXPECT_EQ(4, Handler().VirusDefinitionFileUpdateV4("Defender", TRUE));
}

TEST_F(AVRemediationTest, AWorkerThatFindsNoProductLeavesTheRequestWaitingTheFullStartWait)
{
    std::atomic<size_t> detections{0};
    Script().onEnter = [&](const std::string& op) {
        if (op == "DetectProducts" && ++detections == 2)
            Script().products[5].clear();
    };
    const auto start = m_clock.SteadyNow();
    std::atomic<bool> returned{false};
    boost::thread mover([&] {
        EXPECT_TRUE(WaitUntil([&] { return detections == 2 && !Handler().UpdateRunning(); }));
        // The worker can end before the request takes its deadline from the
        // clock: move the clock on until the request has given up.
        while (!returned) {
            m_clock.Advance(seconds(5));
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    qs_test::LogCapture logs;
    EXPECT_EQ(-1, Handler().VirusDefinitionFileUpdateV4("Defender", TRUE));
    returned = true;
    mover.join();
    EXPECT_GE(m_clock.SteadyNow() - start, seconds(5));
    EXPECT_TRUE(logs.Contains(L"VirusDefinitionFileUpdateV4: Waiting for Update thread to start failed."));
    EXPECT_EQ(0u, Script().Calls("StartAntiVirusDefinitionsUpdate"));
    EXPECT_EQ(0u, m_clock.SleepsOf(seconds(2)));
}

TEST_F(AVRemediationTest, BadNamesAndRealTimeProtection)
{
    EXPECT_EQ(-3, Handler().VirusDefinitionFileUpdateV4("", TRUE));
    EXPECT_EQ(-3, Handler().FullSystemScanV4("", TRUE));
    EXPECT_EQ(kInvalidArgument, Handler().FullSystemScanV4("Other", TRUE));
    EXPECT_EQ(kInvalidArgument, Handler().SetRTPStatusV4("", TRUE, TRUE));

    const size_t detections = Script().Calls("DetectProducts");
    EXPECT_EQ(kNotImplemented, Handler().SetRTPStatusV4("Defender", TRUE, FALSE));
    EXPECT_EQ(detections, Script().Calls("DetectProducts"));
    EXPECT_EQ(0u, Script().Calls("EnableAntiVirusRTPStatus"));

    Script().results["EnableAntiVirusRTPStatus"] = 3;
    EXPECT_EQ(3, Handler().SetRTPStatusV4("DEFENDER", FALSE, TRUE));
    Script().results["EnableAntiVirusRTPStatus"] = -14;
    EXPECT_EQ(-14, Handler().SetRTPStatusV4("Defender", TRUE, TRUE));
}

TEST_F(AVRemediationTest, AProductAlreadyScanningGetsNoWorker)
{
    Script().scanInProgress["Defender"] = {true};
    EXPECT_EQ(0, Handler().FullSystemScanV4("Defender", TRUE));
    EXPECT_FALSE(Handler().ScanRunning());
    EXPECT_EQ(1u, Script().Calls("DetectProducts"));
    EXPECT_EQ(0u, Script().Calls("StartAntiVirusScan"));
}

// How the worker follows a scan, by what the product answers.
struct ScanCase {
    const char* name;
    int32_t progressResult;        // of IsAntiVirusScanInProgress
    std::deque<bool> progress;     // its answers, the request's first
    int32_t lastScanResult;        // of GetAntiVirusLastScanTime
    std::deque<int64_t> lastScans; // readings, the worker's first
    int32_t expected;              // the request's result
    size_t starts;                 // scans started
    size_t polls;                  // 120 s sleeps
    size_t hours;                  // 3600 s sleeps
    const wchar_t* logged;
};

TEST_F(AVRemediationTest, TheScanIsFollowedByWhatTheProductCanAnswer)
{
    const ScanCase cases[] = {
        {"by progress", 0, {false, false, true, true, false}, 0, {}, 9, 1, 3, 0, L"application completed"},
        {"by last scan time, an equal time is not later",
         -1,
         {},
         0,
         {100, 100, 150},
         9,
         1,
         2,
         0,
         L"application completed"},
        {"by last scan time, never later",
         -1,
         {},
         0,
         {100},
         9,
         1,
         75,
         0,
         L"Timed out waiting for LastFullSystemScanTime to be updated"},
        {"refused", -1, {}, 0, {-1}, -1, 0, 0, 0, L"application returned invalid time."},
        {"unwatched", -1, {}, -1, {}, 9, 1, 0, 1, L"application is completed"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        qs_test::FakeSdkInstall sdk;
        OesisProductInfo product;
        product.m_productName = "Defender";
        product.m_signature = 3001;
        sdk.script->products[5] = {product};
        sdk.script->results["IsAntiVirusScanInProgress"] = c.progressResult;
        sdk.script->scanInProgress["Defender"] = c.progress;
        sdk.script->results["GetAntiVirusLastScanTime"] = c.lastScanResult;
        for (int64_t t : c.lastScans)
            sdk.script->lastScans["Defender"].push_back(ScanAt(t));
        sdk.script->results["StartAntiVirusScan"] = 9;
        HookClock clock;
        CAVRemediationHandlerImpl handler;
        clock.onSleep = [&](milliseconds d) {
            if (d == seconds(2)) {
                EXPECT_TRUE(WaitUntil([&] { return !handler.ScanRunning(); }));
            }
        };
        qs_test::LogCapture logs;
        EXPECT_EQ(c.expected, handler.FullSystemScanV4("Defender", TRUE));
        EXPECT_EQ(c.starts, sdk.script->Calls("StartAntiVirusScan"));
        EXPECT_EQ(c.polls, clock.SleepsOf(seconds(120)));
        EXPECT_EQ(c.hours, clock.SleepsOf(seconds(3600)));
        EXPECT_TRUE(logs.Contains(c.logged));
        clock.onSleep = nullptr;
    }
}

TEST_F(AVRemediationTest, DestructionInterruptsAWorkerInItsSleepAndJoinsIt)
{
    Script().results["IsAntiVirusScanInProgress"] = -1;
    Script().results["GetAntiVirusLastScanTime"] = -1;
    std::atomic<bool> sleeping{false};
    m_clock.onSleep = [&](milliseconds d) {
        if (d == seconds(3600)) {
            sleeping = true;
            boost::this_thread::sleep_for(boost::chrono::hours(1)); // until interrupted
        } else if (d == seconds(2)) {
            EXPECT_TRUE(WaitUntil([&] { return sleeping.load(); }));
        }
    };
    EXPECT_EQ(0, Handler().FullSystemScanV4("Defender", TRUE));
    EXPECT_TRUE(Handler().ScanRunning());
    qs_test::LogCapture logs;
    m_handler.reset();
    EXPECT_TRUE(logs.Contains(L"FullSystemScanThreadProc: Thread interrupted."));
    EXPECT_TRUE(logs.Contains(L"FullSystemScanThreadProc: Exiting Full System Scan Thread for Defender"));
}

} // namespace
