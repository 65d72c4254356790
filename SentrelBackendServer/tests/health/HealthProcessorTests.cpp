/*
 * Drives the health processor directly, with fake health classes, scripted server operations and a
 * clock that moves only when a test advances it. The fixture builds a processor without starting
 * it; tests start its threads, let periods pass or hand it server verdicts, then judge it by the
 * returned outcome, the fakes' counters, the recorded calls and the log. Evaluations are handed to
 * a thread of the processor, so a test that wants one to succeed has to start the threads first.
 * The processor's count of period waits tells a test that a background pass has ended, and
 * replaces sleeping.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "JSONWrapper/messaging/MessageUtils.h"
#include "SentrelBackendServer/server/MacAgentHealthProcessor.h"
#include "SentrelBackendServer/tests/collector/HealthWorld.h"
#include "SentrelBackendServer/tests/server/NetworkFixture.h"
#include "common/SystemUtils/StringUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/backendfakes/FakeBackendServerOps.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using qs_health_test::g_world;
using qs_health_test::ServerResponse;
using qs_health_test::VendorResponse;
using qs_health_test::Verdict;
using qs_network_test::WaitFor;

namespace {

// The status of a class that fails its check, where 0 is that of one that passes. The cast is
// needed because the literal does not fit a signed 32-bit integer.
constexpr int32_t kFail = static_cast<int32_t>(0x80000008u);

// The server's verdict bytes with the quarantine state patched to q (the
// writer keeps only two bits of it).
std::string WithQState(std::string bytes, int q)
{
    // The length is given because the marker contains a zero byte, at which a plain C string would
    // end. Its third byte is the flags byte with state 1 and no other bit set, so the input must
    // come from a verdict of {1}; for q = 6 the bytes 02 00 01 become 02 00 06.
    const std::string marker("\x02\x00\x01\xff\xff\xff\xff\xff\xff\xff\xff", 11);
    const size_t pos = bytes.find(marker);
    EXPECT_NE(pos, std::string::npos);
    // Without a match, pos + 2 would index far outside the string; the bytes then go back
    // unchanged and the EXPECT above has marked the test as failed.
    if (pos != std::string::npos)
        bytes[pos + 2] = static_cast<char>(q);
    return bytes;
}

// Leaves the buffer untouched and returns 0, which the code that asks for random bytes takes as
// failure.
int FailingRandom(unsigned char*, int)
{
    return 0;
}

class HealthProcessorTest : public qs_health_test::HealthWorldTest {
protected:
    void SetUp() override
    {
        HealthWorldTest::SetUp();
        // The processor's waits look at the clock in slices of real time; two milliseconds let it
        // notice an advanced manual clock almost at once. The setting is static, so TearDown has
        // to put it back.
        CMacAgentHealthProcessor::SetWaitSliceMs(2);
        // With no client connected the periodic pass skips its check, so one agent is the default
        // and a test without agents scripts 0 itself.
        ops.Script("GetNumberOfConnectedClients", 1);
        processor = std::make_unique<CMacAgentHealthProcessor>(&ops);
    }
    void TearDown() override
    {
        // The processor goes first, while the operations object it points to and the fake world
        // still exist.
        processor.reset();
        CMacAgentHealthProcessor::SetWaitSliceMs(0);
        HealthWorldTest::TearDown();
    }
    int Count(const std::string& call)
    {
        // One list supplies both iterators; two calls to Calls() could give iterators into
        // different vectors.
        const std::vector<std::string> calls = ops.Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // Starts the threads and waits for the first collection to end.
    void StartAndSettle()
    {
        ASSERT_TRUE(processor->Start());
        // The count rises when the thread enters its period wait, so 1 means that the first
        // collection is over. This holds for a fresh processor only, since the count goes on after
        // a restart.
        ASSERT_TRUE(WaitFor([&] { return processor->GetPeriodWaitCount() == 1; }));
    }
    // Lets one period pass and waits for its pass to end.
    void NextPeriod()
    {
        // Read before the clock moves: read afterwards, it might already include the new wait, and
        // the test would look for one that never comes. A count of 1 has to become 2.
        const int waits = processor->GetPeriodWaitCount();
        clock.Advance(std::chrono::milliseconds(CMacAgentHealthProcessor::kPeriodMs));
        ASSERT_TRUE(WaitFor([&] { return processor->GetPeriodWaitCount() == waits + 1; }));
    }
    REZHealthEvaluationResponse Evaluate(const Verdict& verdict, const std::map<uint32_t, int32_t>& statuses,
                                         bool remediate = false, const std::string& quarantine = "")
    {
        // Blocks the calling thread until the evaluation is answered or given up, so a test that
        // holds an evaluation must call this from another thread.
        return processor->ProcessHealthResponse(ServerResponse(verdict, VendorResponse(statuses, quarantine)),
                                                remediate, "en");
    }
    Json::Value LastRecord()
    {
        std::string text;
        EXPECT_TRUE(processor->GetLastHealthCheckResult(text));
        Json::Value value;
        std::istringstream in(text);
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
        return value;
    }

    qs_test::LogCapture log;
    qs_test::ManualClock clock;
    qs_test::FakeBackendServerOps ops;
    // Declared after the operations object whose address it keeps, so it would be destroyed before
    // it in any case.
    std::unique_ptr<CMacAgentHealthProcessor> processor;
};

} // namespace

TEST_F(HealthProcessorTest, WithoutAnAgentNothingIsCheckedAfterTheFirstCollection)
{
    // Replaces the 1 from SetUp, and has to do so before the threads start.
    ops.Script("GetNumberOfConnectedClients", 0);
    StartAndSettle();
    // The first collection does not depend on a connected agent; the periods after it do.
    EXPECT_EQ(g_world.classes[0]->collections, 1);
    NextPeriod();
    NextPeriod();
    EXPECT_EQ(g_world.classes[0]->collections, 1);
    EXPECT_EQ(log.Count(L"Run: Agent not connected. Not collecting health information"), 2u);
    EXPECT_EQ(Count("HealthStatusChangeNotification()"), 0);
}

TEST_F(HealthProcessorTest, AChangeIsCollectedAgainAndAnnouncedOnce)
{
    StartAndSettle();
    NextPeriod(); // unchanged: one change test, nothing sent
    // The change test is itself a collection: one at the start and one for this period make 2.
    EXPECT_EQ(g_world.classes[0]->collections, 2);
    EXPECT_EQ(Count("HealthStatusChangeNotification()"), 0);
    EXPECT_TRUE(log.Contains(L"Run: Health status has not changed."));
    const std::string before = processor->GetHealthStatus();

    g_world.classes[13]->attributeValue = "b";
    NextPeriod(); // the test, one re-collection, one notification
    // Two so far, one for the test that finds the change and one for the re-collection make 4. The
    // next unchanged period adds only its test, which gives 5.
    EXPECT_EQ(g_world.classes[0]->collections, 4);
    EXPECT_EQ(Count("HealthStatusChangeNotification()"), 1);
    EXPECT_NE(processor->GetHealthStatus(), before);

    NextPeriod(); // compared with the re-collected state
    EXPECT_EQ(g_world.classes[0]->collections, 5);
    EXPECT_EQ(Count("HealthStatusChangeNotification()"), 1);
}

TEST_F(HealthProcessorTest, AFailedCollectionKeepsThePreviousStatementOfHealth)
{
    EXPECT_EQ(processor->GetHealthStatus(), "");
    g_world.failConstruction = true;
    // Called on the test's own thread, so no background thread is needed and the result is known
    // on return.
    EXPECT_FALSE(processor->StartHealthCollection());
    EXPECT_EQ(processor->GetHealthStatus(), "");

    g_world.failConstruction = false;
    ASSERT_TRUE(processor->StartHealthCollection());
    const std::string first = processor->GetHealthStatus();
    ASSERT_FALSE(first.empty());

    // No random bytes for a correlation id: the collection fails, the SDK
    // type is still read.
    CHealthFactoryEx::FreeInstance();
    // The random source is shared by the whole process, so it is put back right after the call,
    // before anything is checked.
    const auto previous = MessageUtils::SetRandomSource(&FailingRandom);
    const bool collected = processor->StartHealthCollection();
    MessageUtils::SetRandomSource(previous);
    EXPECT_FALSE(collected);
    EXPECT_EQ(processor->GetHealthStatus(), first);
    std::string type;
    std::string version;
    processor->GetOesisSDKTypeAndVersion(type, version);
    EXPECT_EQ(type, "V4");
}

TEST_F(HealthProcessorTest, QuarantineStateDecidesTheVerdictAndTheLeadingMessage)
{
    StartAndSettle();
    // Both classes pass locally, so any unhealthy outcome in the table comes from the state in the
    // server's bytes.
    const std::string vendor = VendorResponse({{0, 0}, {13, 0}});
    struct Case {
        const char* name;
        std::string bytes;
        bool healthy;
        bool leadingMessage;
    } cases[] = {
        {"q1", ServerResponse({1}, vendor), true, true},
        {"q2", ServerResponse({2}, vendor), true, true},
        {"q3", ServerResponse({3}, vendor), false, true},
        {"q0", ServerResponse({0}, vendor), false, false},
        {"q4", WithQState(ServerResponse({1}, vendor), 4), false, false},
        {"q5", WithQState(ServerResponse({1}, vendor), 5), false, false},
        {"q6", WithQState(ServerResponse({1}, vendor), 6), false, false},
        {"q7", WithQState(ServerResponse({1}, vendor), 7), false, false},
        {"unparsable", std::string("\x00\x07\x00\x02garbage", 11), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const REZHealthEvaluationResponse outcome = processor->ProcessHealthResponse(c.bytes, false, "en");
        // Even bytes that cannot be parsed count as processed; only the healthy flag tells the
        // cases apart.
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.healthy, c.healthy);
        // States 1 to 3 put exactly one empty message in front, and the others put none.
        const auto blanks = std::count(outcome.messages.begin(), outcome.messages.end(), L"");
        EXPECT_EQ(blanks, c.leadingMessage ? 1 : 0);
        if (c.leadingMessage) {
            ASSERT_FALSE(outcome.messages.empty());
            EXPECT_EQ(outcome.messages.front(), L"");
        }
    }
    // States 0, 4, 5, 6 and 7 and the unparsable bytes make six.
    EXPECT_EQ(log.Count(L"Health status is UNKNOWN. Qstate="), 6u);
    EXPECT_TRUE(log.Contains(L"Health status is UNKNOWN. Qstate=6"));

    // Healthy follows the server, whatever the local verdict.
    EXPECT_FALSE(Evaluate({3}, {{0, 0}}).healthy);
    EXPECT_TRUE(Evaluate({1}, {{13, kFail}}).healthy);
}

TEST_F(HealthProcessorTest, EmptyOrVendorlessResponsesAreAnsweredWithoutProcessing)
{
    StartAndSettle();
    // An empty response counts as healthy and, though remediation is asked for, starts nothing.
    const REZHealthEvaluationResponse empty = processor->ProcessHealthResponse("", true, "en");
    EXPECT_TRUE(empty.success);
    EXPECT_TRUE(empty.healthy);
    EXPECT_TRUE(empty.messages.empty());

    Verdict verdict{2, 1, "https://policy.example/fix", false};
    const REZHealthEvaluationResponse vendorless =
        processor->ProcessHealthResponse(ServerResponse(verdict, ""), true, "en");
    EXPECT_TRUE(vendorless.success);
    EXPECT_TRUE(vendorless.healthy);
    EXPECT_EQ(vendorless.remediationURL, "https://policy.example/fix");
    // The single empty text is the leading message of state 2; without a vendor part there is
    // nothing to add to it.
    EXPECT_EQ(vendorless.messages, std::vector<std::wstring>{L""});
    EXPECT_TRUE(log.Contains(L"No SoH in response"));

    EXPECT_EQ(g_world.classes[0]->responses, 0);
    // Neither event was signalled, so the response was answered without the evaluating thread and
    // left no record.
    EXPECT_FALSE(log.Contains(L"ProcessHealthProc: Process Health Response Event signalled"));
    EXPECT_FALSE(log.Contains(L"ProcessHealthProc: Remediate Event signalled"));
    EXPECT_EQ(LastRecord(), Json::Value(Json::objectValue));
}

TEST_F(HealthProcessorTest, RemediatesOnlyWhenServerAndAgentBothAllowIt)
{
    auto owned = std::make_unique<qs_test::RecordingRemediationHandler>();
    // Ownership moves to the processor, so this pointer is good only until the handler is replaced
    // near the end of the test.
    qs_test::RecordingRemediationHandler* handler = owned.get();
    processor->SetRemediationHandler(std::move(owned));
    StartAndSettle();
    struct Case {
        int flag;
        bool remediate;
        size_t ejects;
    } cases[] = {{1, true, 1}, {1, false, 0}, {0, true, 0}, {0, false, 0}};
    // The handler's calls add up over the cases, so the expected number is a running total: 1
    // after the first case and still 1 after the other three.
    size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + (c.remediate ? " remediate" : " evaluate"));
        const REZHealthEvaluationResponse outcome = Evaluate({3, c.flag}, {{13, kFail}}, c.remediate);
        EXPECT_TRUE(outcome.success);
        total += c.ejects;
        EXPECT_EQ(handler->Calls().size(), total);
    }
    // All four cases evaluated class 13; the two permissions decide only about remediation.
    EXPECT_EQ(g_world.classes[13]->responses, 4);

    // Without a handler: evaluation only, with an error line.
    processor->SetRemediationHandler(nullptr);
    EXPECT_TRUE(Evaluate({3, 1}, {{13, kFail}}, true).success);
    EXPECT_TRUE(log.Contains(
        L"ProcessSOHResponse: Agent Remediation Handler Object is NULL. Agent will not do Auto-Remediation"));
    EXPECT_EQ(g_world.classes[13]->responses, 5);
}

TEST_F(HealthProcessorTest, BlankMessagesAreDroppedAndTheRecordIsTheEvaluationAlone)
{
    StartAndSettle();
    const REZHealthEvaluationResponse kept = Evaluate({1}, {{0, 0}}, false, " \tQuarantined \r\n");
    ASSERT_GE(kept.messages.size(), 2u);
    EXPECT_EQ(kept.messages[0], L"");
    // Whitespace decides whether a message is dropped, but one that is kept is passed on
    // untrimmed.
    EXPECT_EQ(kept.messages[1], L" \tQuarantined \r\n");
    // Starts at 1 because the empty leading message at index 0 is meant to be there.
    for (size_t i = 1; i < kept.messages.size(); ++i)
        EXPECT_FALSE(StringUtils::wtrim(kept.messages[i], L" \t\r\n").empty());

    const REZHealthEvaluationResponse dropped = Evaluate({3}, {{13, kFail}}, false, " \r\n\t");
    EXPECT_EQ(std::count(dropped.messages.begin(), dropped.messages.end(), L" \r\n\t"), 0);

    const Json::Value record = LastRecord();
    ASSERT_EQ(record.getMemberNames(), std::vector<std::string>{"posture_eval_results"});
    const Json::Value& results = record["posture_eval_results"];
    EXPECT_EQ(results["spt"].asString(), "unhealthy");
    EXPECT_TRUE(results["unhealthy"].isArray());
    EXPECT_EQ(Evaluate({2}, {{0, 0}}).success, true);
    // The record is that of the latest evaluation: state 3 left "unhealthy", and the call just
    // above replaces it with "healthy".
    EXPECT_EQ(LastRecord()["posture_eval_results"]["spt"].asString(), "healthy");
}

TEST_F(HealthProcessorTest, AnEvaluationThatTakesTooLongFailsAndItsLateResultIsDropped)
{
    StartAndSettle();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int calls = 0;
    // The first evaluation is held until the test releases it.
    g_world.classes[0]->onProcess = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Only the first call is held, so the second evaluation can run through once the first is
        // released. The one condition variable announces both the arrival and the release, and
        // each waiter checks its own condition.
        if (++calls == 1) {
            released.notify_all();
            released.wait(lock, [&] { return release; });
        }
    };
    auto slow = std::async(std::launch::async, [&] { return Evaluate({1}, {{0, 0}}, false, "first"); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The clock may move only when the evaluation is known to be held inside the class; before
        // that, the test would not show that a late result is dropped.
        released.wait(lock, [&] { return calls > 0; });
    }
    // The request thread's limit runs on the process clock.
    while (slow.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        clock.Advance(std::chrono::seconds(240));
    const REZHealthEvaluationResponse late = slow.get();
    EXPECT_FALSE(late.success);
    EXPECT_FALSE(late.healthy);
    EXPECT_EQ(late.messages, std::vector<std::wstring>{L"Processing health response failed"});

    // The next hand-over is answered with its own result, not the late one.
    auto next = std::async(std::launch::async, [&] { return Evaluate({1}, {{0, 0}}, false, "second"); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    const REZHealthEvaluationResponse answered = next.get();
    EXPECT_TRUE(answered.success);
    ASSERT_GE(answered.messages.size(), 2u);
    // Index 0 is the leading empty message of state 1. Had the late result been handed out,
    // "first" would stand here.
    EXPECT_EQ(answered.messages[1], L"second");
}

TEST_F(HealthProcessorTest, WithoutTheProcessHealthThreadTheEvaluationFailsAtOnce)
{
    // The threads were not started, so there is nobody to hand the response to; the call fails
    // without the clock having to move.
    const REZHealthEvaluationResponse outcome = Evaluate({1, 0, "https://policy.example/fix"}, {{0, 0}});
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.healthy);
    EXPECT_EQ(outcome.messages, std::vector<std::wstring>{L"Processing health response failed"});
    // No collection has run, so class 0 may not exist yet; count is asked first because the index
    // operator would add an entry for a missing key.
    EXPECT_EQ(g_world.classes.count(0) ? g_world.classes[0]->responses : 0, 0);
}

TEST_F(HealthProcessorTest, StopEndsThePeriodWaitAtOnceAndStartWorksAgain)
{
    StartAndSettle();
    // The clock is not advanced, so the period itself cannot end the wait; only the stop can.
    EXPECT_TRUE(processor->Stop(false));
    EXPECT_FALSE(processor->HasThread());
    EXPECT_FALSE(processor->HasProcessHealthThread());
    EXPECT_TRUE(log.Contains(L"Run: Exiting..."));

    ASSERT_TRUE(processor->Start());
    // The count carries on from the 1 of the first run, so StartAndSettle, which waits for exactly
    // 1, cannot be used again.
    ASSERT_TRUE(WaitFor([&] { return processor->GetPeriodWaitCount() == 2; }));
    EXPECT_TRUE(processor->HasProcessHealthThread());
    EXPECT_TRUE(Evaluate({1}, {{0, 0}}).success);
}
