#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SentrelBackendServer/collector/AgentHealthDataCollector.h"
#include "SentrelBackendServer/tests/collector/HealthWorld.h"
#include "testsupport/LogCapture.h"
#include "testsupport/backendfakes/RecordingRemediationHandler.h"

using qs_health_test::g_world;
using qs_health_test::VendorResponse;

namespace {

constexpr int32_t kFail = static_cast<int32_t>(0x80000008u);

class AgentHealthDataCollectorTest : public qs_health_test::HealthWorldTest {
protected:
    REZHealthEvaluationResponse Evaluate(const std::string& bytes)
    {
        return collector.ProcessHealthResponse(bytes.data(), static_cast<int>(bytes.size()), false, false);
    }

    qs_test::LogCapture log;
    CAgentHealthDataCollector collector;
};

} // namespace

TEST_F(AgentHealthDataCollectorTest, ResponsesThatAreNotTheMacAgentsOrCannotBeReadFail)
{
    const std::string good = VendorResponse({{0, 0}});
    struct Case {
        const char* name;
        std::string bytes;
        int length;
        bool failureText;
    } cases[] = {
        {"linux agent", VendorResponse({{0, 0}}, "", 0x635300), -1, false},
        {"windows agent", VendorResponse({{0, 0}}, "", 0x635301), -1, false},
        {"empty", "", -1, true},
        {"header only", good.substr(0, 3), -1, true},
        {"cut value", good.substr(0, good.size() - 1), -1, true},
        {"negative length", good, -5, true},
        // A part longer than the reader's 16-bit length is never read as its prefix.
        {"over 65535", good + std::string(70000, '\0'), -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int length = c.length == -1 ? static_cast<int>(c.bytes.size()) : c.length;
        const REZHealthEvaluationResponse outcome =
            collector.ProcessHealthResponse(c.bytes.data(), length, false, false);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.healthy);
        if (c.failureText)
            EXPECT_EQ(outcome.messages, std::vector<std::wstring>{L"Processing health response failed"});
        else
            EXPECT_TRUE(outcome.messages.empty());
    }
    EXPECT_TRUE(log.Contains(L"ProcessHealthResponse: Unknown System Health Id = 6509312"));
    EXPECT_EQ(g_world.engines, 0); // nothing was applied
}

TEST_F(AgentHealthDataCollectorTest, VerdictFollowsTheClassStatusesNotTheEnginesResult)
{
    struct Case {
        std::map<uint32_t, int32_t> statuses;
        bool healthy;
    } cases[] = {
        {{{0, 0}, {13, 0}}, true},
        {{{0, 0}, {13, kFail}}, false},
        // Class 6 has no fake: the engine reports 0x80000008, the verdict stays healthy.
        {{{0, 0}, {6, 0}}, true},
    };
    for (const Case& c : cases) {
        const REZHealthEvaluationResponse outcome = Evaluate(VendorResponse(c.statuses));
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.healthy, c.healthy);
        // The quarantine message comes first even when it is empty.
        ASSERT_FALSE(outcome.messages.empty());
        EXPECT_EQ(outcome.messages.front(), L"");
    }
    EXPECT_TRUE(log.Contains(L"ProcessHealthResponse: Returned error= 0x80000008"));

    const REZHealthEvaluationResponse withText = Evaluate(VendorResponse({{0, 0}}, "Quarantined"));
    ASSERT_FALSE(withText.messages.empty());
    EXPECT_EQ(withText.messages[0], L"Quarantined");
}

TEST_F(AgentHealthDataCollectorTest, RemediatesOnlyThroughTheHandlerItIsGiven)
{
    const std::string bytes = VendorResponse({{13, kFail}});
    qs_test::RecordingRemediationHandler handler;
    collector.ProcessHealthResponse(bytes.data(), int(bytes.size()), true, handler, false);
    EXPECT_EQ(handler.Calls(), std::vector<std::string>{"EjectUSBMassStorageDevices(1)"});
    // The logging-only handler offers no USB interface: nothing is ejected.
    collector.ProcessHealthResponse(bytes.data(), int(bytes.size()), true, false);
    EXPECT_EQ(handler.Calls().size(), 1u);
}

TEST_F(AgentHealthDataCollectorTest, AFoundChangeStaysFoundUntilTheNextCollection)
{
    ASSERT_TRUE(collector.CollectHealthInfo());
    EXPECT_FALSE(collector.IsHealthStateChanged());
    g_world.classes[13]->attributeValue = "b";
    EXPECT_TRUE(collector.IsHealthStateChanged());
    EXPECT_TRUE(collector.IsHealthStateChanged());
    ASSERT_TRUE(collector.CollectHealthInfo());
    EXPECT_FALSE(collector.IsHealthStateChanged());

    // The attributes begin with the system health id.
    const std::vector<VELMAR_COMMON::SoHAttr> attributes = collector.GetAttrList();
    ASSERT_FALSE(attributes.empty());
    EXPECT_EQ(attributes.front().m_iType, 2);
    EXPECT_EQ(attributes.front().m_strValue, std::string("\x00\x63\x53\x02", 4));

    g_world.classes[13]->collectStatus = kFail; // a failing class is left out, not an error
    EXPECT_TRUE(collector.IsHealthStateChanged());
}

TEST_F(AgentHealthDataCollectorTest, WithoutAnEngineNothingSucceedsButUnloading)
{
    g_world.failConstruction = true;
    EXPECT_FALSE(collector.CollectHealthInfo());
    EXPECT_FALSE(collector.IsHealthStateChanged());
    EXPECT_FALSE(collector.LoadOesisSDK());
    EXPECT_TRUE(collector.UnloadOesisSDK());
    std::string type = "kept";
    std::string version = "kept";
    collector.GetOesisSDKTypeAndVersion(type, version);
    EXPECT_EQ(type + version, "keptkept");
    Json::Value result = "kept";
    EXPECT_FALSE(collector.GetLastHealthCheckResult(result));
    EXPECT_EQ(result.asString(), "kept");

    // Read and decoded, but not applied: not a success.
    const REZHealthEvaluationResponse outcome = Evaluate(VendorResponse({{0, 0}}));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.messages, std::vector<std::wstring>{L"Processing health response failed"});
    EXPECT_TRUE(log.Contains(L"CollectHealthInfo:Cannot create health factory"));
    EXPECT_TRUE(log.Contains(L"UnloadOesisSDK: CHealthFactoryEx instance is null"));
}

TEST_F(AgentHealthDataCollectorTest, TwoThreadsNeverBuildTwoEngines)
{
    std::atomic<bool> go{false};
    std::vector<CHealthFactoryEx*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = CHealthFactoryEx::GetInstance();
        });
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    for (CHealthFactoryEx* engine : seen)
        EXPECT_EQ(engine, seen.front());
    EXPECT_EQ(g_world.engines, 1);

    // The collector's end frees the engine; the next use builds a fresh one.
    {
        CAgentHealthDataCollector other;
    }
    ASSERT_NE(CHealthFactoryEx::GetInstance(), nullptr);
    EXPECT_EQ(g_world.engines, 2);
}
