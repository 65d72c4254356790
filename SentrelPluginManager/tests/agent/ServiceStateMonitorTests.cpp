// The headless service's next-state table, and the controller's choice of
// table by its controller type.
#include <gtest/gtest.h>

#include <string>

#include "SentrelPluginManager/agent/ServiceStateMonitor.h"
#include "SentrelPluginManager/tests/agent/ControllerFixture.h"
#include "testsupport/LogCapture.h"

namespace {

// Columns: mode 1, mode 2, mode 3 with a user, mode 3 without one, mode 0.
struct Row {
    tagSentrelAgentState current;
    tagSentrelAgentState next[5];
};

const Row kRows[] = {
    {INIT, {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, INIT}},
    {MONITOR_AGENT_RUN_MODE,
     {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS,
      MONITOR_AGENT_RUN_MODE}},
    {MONITOR_LOGGED_IN_USER,
     {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, START_HEALTH_CHECKS,
      MONITOR_LOGGED_IN_USER}},
    {START_HEALTH_CHECKS,
     {STOP_HEALTH_CHECKS, START_HEALTH_CHECKS, STOP_HEALTH_CHECKS, START_HEALTH_CHECKS, START_HEALTH_CHECKS}},
    {MONITOR_HEALTH,
     {STOP_HEALTH_CHECKS, MONITOR_HEALTH, STOP_HEALTH_CHECKS, MONITOR_HEALTH, MONITOR_HEALTH}},
    {STOP_HEALTH_CHECKS,
     {MONITOR_AGENT_RUN_MODE, START_HEALTH_CHECKS, MONITOR_LOGGED_IN_USER, START_HEALTH_CHECKS,
      STOP_HEALTH_CHECKS}},
};

class ServiceStateTable : public ::testing::TestWithParam<Row> {};

TEST_P(ServiceStateTable, NextStateByRunModeAndConsoleUser)
{
    const Row& row = GetParam();
    const struct {
        int mode;
        bool user;
    } columns[] = {{1, true}, {2, false}, {3, true}, {3, false}, {0, true}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("mode " + std::to_string(columns[i].mode) + (columns[i].user ? " user" : " nobody"));
        EXPECT_EQ(CServiceStateMonitor::NextState(row.current, columns[i].mode, columns[i].user),
                  row.next[i]);
    }
    // Modes 1 and 2 do not look at the console.
    EXPECT_EQ(CServiceStateMonitor::NextState(row.current, 1, false), row.next[0]);
    EXPECT_EQ(CServiceStateMonitor::NextState(row.current, 2, true), row.next[1]);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceStateTable, ::testing::ValuesIn(kRows));

TEST(ServiceStateMonitor, StateOutsideTheTableStays)
{
    for (int mode : {1, 2, 3})
        EXPECT_EQ(CServiceStateMonitor::NextState(static_cast<tagSentrelAgentState>(9), mode, false),
                  static_cast<tagSentrelAgentState>(9));
}

TEST(ServiceStateMonitor, BothModeMovesAreLoggedWithTheUser)
{
    qs_test::LogCapture log;
    CServiceStateMonitor::Decide(MONITOR_HEALTH, 3, true, "alice");
    CServiceStateMonitor::Decide(STOP_HEALTH_CHECKS, 3, true, "alice");
    CServiceStateMonitor::Decide(MONITOR_LOGGED_IN_USER, 3, false, "");
    EXPECT_TRUE(
        log.Contains(L"CheckChangeInState: User (alice) is logged in. Setting state to STOP_HEALTH_CHECKS"));
    EXPECT_TRUE(log.Contains(
        L"CheckChangeInState: User (alice) is logged in. Setting state to MONITOR_LOGGED_IN_USER"));
    EXPECT_TRUE(
        log.Contains(L"CheckChangeInState: User is NOT logged in. Setting state to START_HEALTH_CHECKS"));
}

using ControllerStateChoice = qs_test::ControllerTest;

TEST_F(ControllerStateChoice, ServiceControllerUsesTheServiceTable)
{
    std::string user = "alice";
    MakeController(AGENT_CONTROLLER_SERVICE, VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    controller->SetState(INIT);
    EXPECT_EQ(controller->GetNewAgentState(true, user), START_HEALTH_CHECKS);
    MakeController(AGENT_CONTROLLER_PLUGIN, VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    controller->SetState(INIT);
    EXPECT_EQ(controller->GetNewAgentState(true, user), MONITOR_AGENT_RUN_MODE);
}

} // namespace
