// Soft re-authentication with a scripted posture re-evaluation post and the
// recording posture-service fake: the health state it yields, what the user
// is shown, and when the health counts as changed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/agentfakes/FakeWebAuthChannel.h"

using namespace VELMAR_COMMON;

namespace {

class ReevalClient : public qs_test::FakeWebAuthClient {
public:
    enum class Answer { Reply, Empty, Fails };
    CPostureReevalResponseSPtr SendPostureReeval(CPostureReevalRequestSPtr request) override
    {
        requests.push_back(request);
        if (answer == Answer::Fails)
            throw AgentException("Could not connect to the server");
        if (answer == Answer::Empty)
            return nullptr;
        auto response = std::make_shared<CPostureReevalResponse>();
        response->SetSohr("sohr-bytes");
        return response;
    }
    Answer answer = Answer::Reply;
    std::vector<CPostureReevalRequestSPtr> requests;
};

class ReevalChannel : public qs_test::FakeWebAuthChannel {
public:
    using FakeWebAuthChannel::FakeWebAuthChannel;
    IWebAuthServicesClient* GetWebAuthServicesClient() override { return &reeval; }
    ReevalClient reeval;
};

class SoftReauthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        channel = std::make_shared<ReevalChannel>(iface);
        session =
            std::make_shared<CAuthSession>(iface, channel, &collector, &listener, &notification, nullptr);
        state = std::make_shared<CInterfaceState>("127.0.0.1", URL(), std::make_shared<CAgentSettings>());
        session->SetInterfaceState(state);
        state->SetAuthComplete(true);
        state->SetOpaqueAuthState("opaque");
        collector.healthStatus.Set({"soh-bytes", "", "", ""});
        Evaluates(true);
    }
    void TearDown() override
    {
        session.reset();
        UnpinConsoleUser();
        SystemUtils::SetAgentServiceMode(false);
    }
    void Evaluates(bool healthy)
    {
        auto evaluation = std::make_shared<CHealthEvaluationResponse>();
        evaluation->SetSuccess(true);
        evaluation->SetHealthy(healthy);
        collector.healthResponse.Set(evaluation);
    }
    std::vector<std::string> StatusLines() const
    {
        std::vector<std::string> out;
        for (const auto& c : listener.calls.CallsOf("UpdateStatus"))
            out.push_back(c.args[2] + " " + c.args[3]);
        return out;
    }
    std::vector<std::string> Diagnostics() const
    {
        std::vector<std::string> out;
        for (const auto& c : listener.calls.CallsOf("DiagnosticLogMessage"))
            out.push_back(c.args[0] + " " + c.args[1]);
        return out;
    }

    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    CClientNetworkInterface iface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "192.0.2.10", false};
    std::shared_ptr<ReevalChannel> channel;
    std::shared_ptr<CAuthSession> session;
    CInterfaceStateSPtr state;
};

TEST_F(SoftReauthTest, ChangeOnlyWhenTheServerGivesAnotherState)
{
    state->SetHealthState(HEALTHY);
    EXPECT_FALSE(session->IsHealthStateChanged());
    ASSERT_EQ(channel->reeval.requests.size(), 1u);
    EXPECT_EQ(channel->reeval.timeoutSeconds, 60);
    EXPECT_EQ(collector.calls.LastArgs("ProcessHealthResponse")[0], "sohr-bytes");
    for (const auto& d : Diagnostics())
        EXPECT_EQ(d.find("Health status has changed"), std::string::npos) << d;

    listener.calls.Clear();
    state->SetHealthState(QUARANTINE);
    EXPECT_TRUE(session->IsHealthStateChanged());
    EXPECT_TRUE(log.Contains(L"Old state=3 New state=1"));
    const auto diagnostics = Diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.back(), "0 en0: Health status has changed.");
    EXPECT_EQ(state->GetHealthState(), QUARANTINE); // the caller decides
}

TEST_F(SoftReauthTest, EmptyStatementOfHealthPostsNothing)
{
    collector.healthStatus.Set({"", "", "", ""});
    EXPECT_EQ(session->DoSoftReAuth(), static_cast<tagHealthState>(4));
    EXPECT_TRUE(channel->reeval.requests.empty());
    EXPECT_TRUE(log.Contains(L"DoSoftReAuth: en0: Health Collection failed."));
    state->SetHealthState(QUARANTINE);
    EXPECT_FALSE(session->IsHealthStateChanged()); // 4 is never a change
}

TEST_F(SoftReauthTest, FailedPostShowsOneErrorLineAndOneDiagnostic)
{
    channel->reeval.answer = ReevalClient::Answer::Fails;
    listener.calls.Clear();
    EXPECT_EQ(session->DoSoftReAuth(), static_cast<tagHealthState>(4));
    std::vector<std::string> errors;
    for (const auto& line : StatusLines())
        if (line.rfind("ERROR ", 0) == 0)
            errors.push_back(line);
    EXPECT_EQ(errors, (std::vector<std::string>{"ERROR Sending authentication request failed"}));
    std::vector<std::string> errorDiagnostics;
    for (const auto& d : Diagnostics())
        if (d.rfind("2 ", 0) == 0)
            errorDiagnostics.push_back(d);
    EXPECT_EQ(errorDiagnostics, (std::vector<std::string>{"2 en0: Sending authentication request failed"}));
    EXPECT_EQ(collector.calls.Count("ProcessHealthResponse"), 0u);
}

TEST_F(SoftReauthTest, EmptyResponseStillSendsBothStatusLines)
{
    channel->reeval.answer = ReevalClient::Answer::Empty;
    listener.calls.Clear();
    EXPECT_FALSE(session->ProcessSoftReauthResponse(CPostureReevalResponseSPtr()));
    EXPECT_EQ(StatusLines(),
              (std::vector<std::string>{"INFO Processing response", "INFO Response processed"}));

    listener.calls.Clear();
    EXPECT_EQ(session->DoSoftReAuth(), static_cast<tagHealthState>(4));
    const auto lines = StatusLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "INFO Processing response");
    EXPECT_EQ(lines[lines.size() - 2], "INFO Response processed");
    EXPECT_EQ(lines.back(), "ERROR Sending authentication request failed");
}

TEST_F(SoftReauthTest, NoCollectionWithoutASessionOrWithAnotherConsoleUser)
{
    state->SetHealthState(QUARANTINE);
    state->SetAuthComplete(false);
    EXPECT_FALSE(session->IsHealthStateChanged());
    state->SetAuthComplete(true);
    PinConsoleUser("other-user");
    EXPECT_FALSE(session->IsHealthStateChanged());
    EXPECT_EQ(collector.calls.Count("CollectHealthData"), 0u);

    SystemUtils::SetAgentServiceMode(true);
    EXPECT_TRUE(session->IsHealthStateChanged());
    EXPECT_EQ(collector.calls.Count("CollectHealthData"), 1u);
}

} // namespace
