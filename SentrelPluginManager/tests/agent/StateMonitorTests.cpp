// The agent state monitor on the manual clock, with agent.conf under a
// scratch root, the console user pinned and, for the settings fetch, the
// real clients against the local policy server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentComponentFactory.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/agent/StateMonitor.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "testsupport/policyserver/PolicyServer.h"

using namespace std::chrono_literals;
using VELMAR_COMMON::SystemUtils;

namespace {

// Records the entry actions it is asked to run.
class RecordingMonitor : public CAgentStateMonitor {
public:
    std::vector<std::string> entries;

protected:
    void DoStartHealthChecks() override { entries.push_back("start"); }
    void DoStopHealthChecks() override { entries.push_back("stop"); }
    void DoMonitorAgentRunMode() override { entries.push_back("runmode"); }
    void DoMonitorLoggedInUser() override { entries.push_back("user"); }
    void DoMonitorHealth() override { entries.push_back("health"); }
};

class StateMonitorTest : public qs_test::AgentCoreTest {
protected:
    void SetUp() override
    {
        AgentCoreTest::SetUp();
        CAgentComponentFactory::InstallCreators(CAgentComponentFactory::Creators::PluginDefaults());
    }
    void TearDown() override
    {
        CAgentComponentFactory::FreeInstance();
        AgentCoreTest::TearDown();
    }
    void StartServers(const std::string& servers)
    {
        m_server = qs_test::StartPolicyServers(servers, m_root.Path());
    }
    size_t Fetches() const
    {
        return log.Count(L"CheckChangeInState: Time to fetch agent settings from server.");
    }

    qs_test::ManualClock clock;
};

// The plug-in's next-state table written out row by row; 0 stays.
TEST(AgentStateMonitorTableTest, NextStateTable)
{
    const tagSentrelAgentState S = SENTREL_AGENT_STATE_NO_CHANGE;
    struct Row {
        tagSentrelAgentState current;
        tagSentrelAgentState agent, service, bothUser, bothNobody, other;
    } rows[] = {
        {INIT, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, S},
        {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, S, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, S},
        {MONITOR_LOGGED_IN_USER, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, S, S},
        {START_HEALTH_CHECKS, S, STOP_HEALTH_CHECKS, S, STOP_HEALTH_CHECKS, S},
        {MONITOR_HEALTH, S, STOP_HEALTH_CHECKS, S, STOP_HEALTH_CHECKS, S},
        {STOP_HEALTH_CHECKS, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS,
         MONITOR_LOGGED_IN_USER, S},
        {static_cast<tagSentrelAgentState>(9), S, S, S, S, S},
    };
    for (const Row& r : rows) {
        for (bool user : {false, true}) {
            SCOPED_TRACE(CStateMonitor::GetStateAsString(r.current) + (user ? " user" : " nobody"));
            const auto expect = [&](tagSentrelAgentState e) { return e == S ? r.current : e; };
            EXPECT_EQ(CAgentStateMonitor::NextState(r.current, 1, user), expect(r.agent));
            EXPECT_EQ(CAgentStateMonitor::NextState(r.current, 2, user), expect(r.service));
            EXPECT_EQ(CAgentStateMonitor::NextState(r.current, 3, user),
                      expect(user ? r.bothUser : r.bothNobody));
            EXPECT_EQ(CAgentStateMonitor::NextState(r.current, 0, user), expect(r.other));
            EXPECT_EQ(CAgentStateMonitor::NextState(r.current, 7, user), expect(r.other));
        }
    }
    EXPECT_EQ(CStateMonitor::GetStateAsString(5), "MONITOR_HEALTH (5)");
    EXPECT_EQ(CStateMonitor::GetStateAsString(7), "Unknown State (7)");
}

TEST_F(StateMonitorTest, EvaluationAndFetchIntervalsOnTheClock)
{
    RecordingMonitor monitor;
    // The first evaluation runs at once and fetches (no server: it fails).
    EXPECT_TRUE(monitor.CheckAndMoveToNewState());
    EXPECT_EQ(monitor.GetState(), START_HEALTH_CHECKS);
    EXPECT_EQ(monitor.entries, std::vector<std::string>{"start"});
    EXPECT_EQ(Fetches(), 1u);
    EXPECT_TRUE(log.Contains(L"CheckChangeInState: Failed to read agent settings read from Server."));

    // Within 60 s nothing changes, even with the console user gone.
    VELMAR_COMMON::PinConsoleUser("");
    qs_test::WriteAgentConf("BothServiceAndAgent", "");
    clock.Advance(59s);
    EXPECT_FALSE(monitor.CheckAndMoveToNewState());
    EXPECT_EQ(monitor.GetState(), START_HEALTH_CHECKS);
    EXPECT_EQ(Fetches(), 1u);

    // At 60 s it evaluates; a changed run mode in agent.conf fetches again.
    clock.Advance(1s);
    EXPECT_TRUE(monitor.CheckAndMoveToNewState());
    EXPECT_EQ(monitor.GetState(), STOP_HEALTH_CHECKS);
    EXPECT_EQ(monitor.GetAgentRunMode(), VELMAR_COMMON::RUN_TYPE_MODE_BOTH_SERVICE_AND_AGENT);
    EXPECT_EQ(Fetches(), 2u);

    // The failed fetch stamped the time: evaluations every 60 s fetch at
    // 3600 s after it, not at 3599 s.
    const auto fetchesAfter = [&](std::chrono::seconds step) {
        clock.Advance(step);
        monitor.CheckAndMoveToNewState();
        return Fetches();
    };
    EXPECT_EQ(fetchesAfter(3540s), 2u);
    EXPECT_EQ(fetchesAfter(60s), 3u); // 3600 s
    EXPECT_EQ(fetchesAfter(3539s), 3u);
    EXPECT_EQ(fetchesAfter(60s), 3u); // 3599 s
    EXPECT_EQ(fetchesAfter(60s), 4u);
    // A wall-clock step changes no interval.
    clock.SetWall(clock.Now() - std::chrono::hours(2));
    clock.Advance(60s);
    monitor.CheckAndMoveToNewState();
    EXPECT_EQ(Fetches(), 4u);
}

TEST_F(StateMonitorTest, MoveToStateOfTheCurrentStateRerunsOnlyTheEntryAction)
{
    RecordingMonitor monitor;
    monitor.MoveToState(MONITOR_HEALTH);
    EXPECT_EQ(log.Count(L"SetState: Moving from INIT (1) to MONITOR_HEALTH (5) after 0 seconds"), 1u);
    clock.Advance(30s);
    monitor.MoveToState(MONITOR_HEALTH);
    EXPECT_EQ(monitor.entries, (std::vector<std::string>{"health", "health"}));
    EXPECT_EQ(log.Count(L"SetState: "), 1u);
    EXPECT_EQ(monitor.SecsInThisState(), 30u);

    monitor.MoveToState(INIT);
    EXPECT_TRUE(log.Contains(L"MoveToState - Cannot move to INIT state."));
    monitor.MoveToState(static_cast<tagSentrelAgentState>(7));
    EXPECT_TRUE(log.Contains(L"MoveToState - Unexpected state Unknown State (7)"));
    EXPECT_EQ(monitor.entries.size(), 2u);
}

TEST_F(StateMonitorTest, UnknownRunModeWithoutSettingsStaysInInit)
{
    qs_test::WriteAgentConf("Bogus", "");
    RecordingMonitor monitor;
    EXPECT_FALSE(monitor.CheckAndMoveToNewState());
    EXPECT_EQ(monitor.GetState(), INIT);
    EXPECT_EQ(monitor.GetAgentRunMode(), VELMAR_COMMON::RUN_TYPE_MODE_UNKNOWN);
    EXPECT_TRUE(monitor.entries.empty());
    // The stored mode now equals agent.conf's: no fetch before the hour.
    clock.Advance(60s);
    monitor.CheckAndMoveToNewState();
    EXPECT_EQ(Fetches(), 1u);
    EXPECT_EQ(monitor.GetState(), INIT);
}

TEST_F(StateMonitorTest, FetchTakesTheFirstServerThatGivesSettings)
{
    // 127.0.0.9 is down; .1 answers the probe 404; .3 fails the settings
    // request; .4 gives settings; .5 is never asked.
    StartServers(R"({
        "127.0.0.1": {"httpsPort": PORT, "control": false, "probe": {"http": 404}},
        "127.0.0.3": {"httpsPort": PORT, "control": false, "settings": {"http": 500}},
        "127.0.0.4": {"httpsPort": PORT, "control": false,
                      "settings": {"params": {"RunSentrelAs": "Agent", "ServerCommunicationMode": "IP"}}},
        "127.0.0.5": {"httpsPort": PORT, "control": false,
                      "settings": {"params": {"RunSentrelAs": "Service", "ServerCommunicationMode": "IP"}}}})");
    qs_test::WriteAgentConf("Service", "127.0.0.9,127.0.0.1,127.0.0.3,127.0.0.4,127.0.0.5");
    RecordingMonitor monitor;
    EXPECT_TRUE(monitor.CheckAndMoveToNewState());

    std::vector<std::string> asked;
    for (const qs_policy::JournalEntry& e : m_server->Entries())
        if (e.channel == "https")
            asked.push_back(e.server + " " + e.endpoint);
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1 probe", "127.0.0.3 probe", "127.0.0.3 settings",
                                               "127.0.0.4 probe", "127.0.0.4 settings"}));
    EXPECT_TRUE(log.Contains(L"FetchAgentSettings: 127.0.0.9 is not reachable."));
    EXPECT_TRUE(log.Contains(L"FetchAgentSettings: 127.0.0.1 is not reachable."));
    EXPECT_TRUE(log.Contains(L"FetchAgentSettings: Successfully read agent settings from 127.0.0.4"));
    // The server's run mode wins over agent.conf's.
    EXPECT_EQ(monitor.GetAgentRunMode(), VELMAR_COMMON::RUN_TYPE_MODE_AGENT);
    EXPECT_EQ(monitor.GetState(), START_HEALTH_CHECKS);

    // agent.conf still says Service: every evaluation fetches again.
    for (int i = 0; i < 2; ++i) {
        clock.Advance(60s);
        monitor.CheckAndMoveToNewState();
    }
    EXPECT_EQ(Fetches(), 3u);
    EXPECT_EQ(monitor.GetAgentRunMode(), VELMAR_COMMON::RUN_TYPE_MODE_AGENT);
}

} // namespace

namespace {

// A server reached under "Skip" (its certificate not verified) cannot move
// the run mode; the same answer from a verified server does.
TEST_F(StateMonitorTest, OnlyAVerifiedFetchSetsTheRunMode)
{
    StartServers(R"({"127.0.0.4": {"httpsPort": PORT, "control": false,
                     "settings": {"params": {"RunSentrelAs": "Service", "ServerCommunicationMode": "IP"}}}})");
    struct Case {
        const char* action;
        VELMAR_COMMON::ApplicationRunTypeMode mode;
    };
    for (const Case& c : {Case{"Skip", VELMAR_COMMON::RUN_TYPE_MODE_AGENT},
                          Case{"Required", VELMAR_COMMON::RUN_TYPE_MODE_SERVICE}}) {
        SCOPED_TRACE(c.action);
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(
            qs_posix::WriteFileAtomic(path, std::string("RunSentrelAs=Agent\nServerCommunicationMode=IP\n"
                                                        "ServerCertificateValidation=") +
                                                c.action + "\nAuthServers=127.0.0.4\n"));
        RecordingMonitor monitor;
        monitor.CheckAndMoveToNewState();
        EXPECT_TRUE(log.Contains(L"FetchAgentSettings: Successfully read agent settings from 127.0.0.4"));
        EXPECT_EQ(monitor.GetAgentRunMode(), c.mode);
        // A later evaluation holds to it.
        clock.Advance(61min);
        monitor.CheckAndMoveToNewState();
        EXPECT_EQ(monitor.GetAgentRunMode(), c.mode);
    }
    EXPECT_EQ(log.Count(L"CheckChangeInState: Agent settings came from a server whose certificate was not "
                        L"verified; keeping the Application Run Type Mode of agent conf file - Agent"),
              2u);
}

} // namespace
