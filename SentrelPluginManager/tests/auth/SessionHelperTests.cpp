// The session's health helper against the recording posture-service and
// listener fakes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/auth/InterfaceSessionHelper.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using qs_test::FakeClientInfoCollector;
using qs_test::FakeInterfaceStateListener;

namespace {

CAgentSettingsSPtr SettingsWith(const std::string& context, const std::string& format)
{
    auto settings = std::make_shared<CAgentSettings>();
    settings->SetRequestContext(context);
    if (!format.empty())
        settings->SetUsernameFormat(CUsernameFormat::FromValue(format));
    return settings;
}

CHealthEvaluationResponseSPtr Evaluation(bool success, bool healthy, std::vector<std::wstring> messages,
                                         const std::string& url = "")
{
    auto e = std::make_shared<CHealthEvaluationResponse>();
    e->SetSuccess(success);
    e->SetHealthy(healthy);
    e->AddMessages(std::move(messages));
    e->SetRemediationURL(url);
    return e;
}

} // namespace

TEST(SessionHelper, UsernameForRequest)
{
    CInterfaceSessionHelper helper(nullptr);
    struct Case {
        const char* label;
        CAgentSettingsSPtr settings;
        std::string user;
        std::string expected;
    } cases[] = {
        {"no settings keeps the text", nullptr, " alice\n", " alice\n"},
        {"trimmed, no format", SettingsWith("corp", ""), " \talice\r\n", "alice"},
        {"user at portal", SettingsWith("corp", "username@portal"), " alice\n", "alice@corp"},
        {"portal backslash user", SettingsWith("corp", "portal\\username"), "alice", "corp\\alice"},
        {"user alone", SettingsWith("corp", "username"), "alice ", "alice"},
        {"empty context", SettingsWith("", "username@portal"), " alice", "alice"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(helper.GetUsernameForRequest(c.settings, c.user), c.expected) << c.label;
}

TEST(SessionHelper, ProcessSohrOutcomes)
{
    struct Case {
        const char* label;
        std::string sohr;
        bool skip;
        CHealthEvaluationResponseSPtr evaluation;
        bool expectStatus;
        bool success;
        int health;
        std::list<std::wstring> messages;
        int diagnosticLevel; // -1: no diagnostic expected
    } cases[] = {
        {"empty, skipped", "", true, nullptr, true, true, 1, {}, -1},
        {"empty, checked",
         "",
         false,
         nullptr,
         true,
         false,
         4,
         {L"Health Check failed. Invalid or Empty response received from server."},
         2},
        {"healthy",
         "\x01\x02",
         false,
         Evaluation(true, true, {L"b", L"a"}, "https://r"),
         true,
         true,
         1,
         {L"b", L"a"},
         0},
        {"unhealthy", "\x01", false, Evaluation(true, false, {L"fix AV"}), true, true, 3, {L"fix AV"}, 1},
        {"failed with messages",
         "\x01",
         false,
         Evaluation(false, false, {L"x", L"y"}),
         true,
         false,
         4,
         {L"x", L"y"},
         2},
        {"failed without messages",
         "\x01",
         false,
         Evaluation(false, false, {}),
         true,
         false,
         4,
         {L"Processing health response failed"},
         2},
        {"no evaluation", "\x01", false, nullptr, false, false, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeClientInfoCollector collector;
        FakeInterfaceStateListener listener;
        collector.healthResponse.Set(c.evaluation);
        CInterfaceSessionHelper helper(&collector);
        CStatusSPtr status = helper.ProcessSohr(L"en0", c.sohr, c.skip, true, &listener, false);
        ASSERT_EQ(static_cast<bool>(status), c.expectStatus);
        if (!status)
            continue;
        EXPECT_EQ(status->IsSuccess(), c.success);
        EXPECT_EQ(static_cast<int>(status->GetHealthState()), c.health);
        EXPECT_EQ(status->GetMsgList(), c.messages);
        const auto diagnostics = listener.calls.CallsOf("DiagnosticLogMessage");
        if (c.diagnosticLevel < 0) {
            EXPECT_TRUE(diagnostics.empty());
        } else {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_EQ(diagnostics[0].args[0], std::to_string(c.diagnosticLevel));
        }
        if (c.sohr.empty()) {
            EXPECT_EQ(collector.calls.Count("ProcessHealthResponse"), 0u);
        }
    }
}

TEST(SessionHelper, ProcessSohrPassesRemediationAndLanguage)
{
    FakeClientInfoCollector collector;
    collector.healthResponse.Set(Evaluation(true, true, {}, "https://fix"));
    CInterfaceSessionHelper helper(&collector);
    CStatusSPtr status = helper.ProcessSohr(L"en0", std::string("\x00\x01", 2), false, true, nullptr, false);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->GetRemediationUrl(), L"https://fix");
    const auto args = collector.calls.LastArgs("ProcessHealthResponse");
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[1], "1");  // remediate
    EXPECT_EQ(args[2], "en"); // language
}

TEST(SessionHelper, FailedCollectionGivesExactlyOneMessage)
{
    FakeClientInfoCollector collector;
    FakeInterfaceStateListener listener;
    collector.collectHealthDataResult.Set(false);
    CInterfaceSessionHelper helper(&collector);
    std::list<std::wstring> messages{L"stale"};
    std::string type = "t", version = "v", machine = "m";
    EXPECT_EQ(helper.CollectHealth(L"en0", messages, &listener, type, version, machine), "");
    EXPECT_EQ(messages, std::list<std::wstring>{L"Failed to collect health information"});
    EXPECT_EQ(collector.calls.Count("GetHealthStatus"), 0u);
    const auto progress = listener.calls.CallsOf("UpdateStatus");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].args[1], "363");
    EXPECT_EQ(progress[1].args[0], "390");
    EXPECT_EQ(progress[1].args[1], "364");
}

TEST(SessionHelper, CollectionHandsOnTheStatementAndItsTexts)
{
    FakeClientInfoCollector collector;
    FakeInterfaceStateListener listener;
    collector.healthStatus.Set({std::string("\x00\x0a\x00", 3), "V4", "4.3", "VM"});
    CInterfaceSessionHelper helper(&collector);
    std::list<std::wstring> messages;
    std::string type, version, machine;
    EXPECT_EQ(helper.CollectHealth(L"en0", messages, &listener, type, version, machine),
              std::string("\x00\x0a\x00", 3));
    EXPECT_EQ(type, "V4");
    EXPECT_EQ(version, "4.3");
    EXPECT_EQ(machine, "VM");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(listener.calls.WaitForCall("DiagnosticLogMessage"));
    EXPECT_EQ(listener.calls.LastArgs("DiagnosticLogMessage")[1],
              "en0: Started collecting health information");

    // Without a listener nothing is asked.
    CInterfaceSessionHelper(&collector).CollectHealth(L"en0", messages, nullptr, type, version, machine);
    EXPECT_EQ(collector.calls.Count("CollectHealthData"), 1u);
}

TEST(SessionHelper, ProgressListenerKeepsWarningsAndErrors)
{
    FakeInterfaceStateListener listener;
    CInterfaceSessionHelper::CClientInfoStatusListener progress(&listener);
    progress.UpdateStatus(tagStatusUpdateInfo(L"INFO", L"a", 388, 1));
    progress.UpdateStatus(tagStatusUpdateInfo(L"WARN", L"b", 389, 2));
    progress.UpdateStatus(tagStatusUpdateInfo(L"ERROR", L"c", 390, 3));
    EXPECT_EQ(progress.GetErrorMsgList(), (std::list<std::wstring>{L"b", L"c"}));
    EXPECT_EQ(listener.calls.Count("UpdateStatus"), 3u);
}

TEST(SessionHelper, HealthChangeIsNotAskedWhenChecksAreSkipped)
{
    FakeClientInfoCollector collector;
    collector.healthStateChanged.Set(true);
    CInterfaceSessionHelper helper(&collector);
    auto settings = std::make_shared<CAgentSettings>();
    auto state = std::make_shared<CInterfaceState>("127.0.0.1", URL(), settings);
    EXPECT_TRUE(helper.IsHealthStateChanged(state));
    settings->SetSkipHealthCheck(true);
    EXPECT_FALSE(helper.IsHealthStateChanged(state));
    EXPECT_FALSE(helper.IsHealthStateChanged(nullptr));
    EXPECT_EQ(collector.calls.Count("IsHealthStateChanged"), 1u);
}
