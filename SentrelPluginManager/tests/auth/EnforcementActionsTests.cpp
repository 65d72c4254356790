// The session's enforcement actions, button states, controller logout, guest
// page and health-check quiet period.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "SentrelPluginManager/auth/InterfaceSessionHelper.h"
#include "SentrelPluginManager/tests/auth/EnforcementFixture.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"

using namespace VELMAR_COMMON;
using enforcement_test::EnforcementTest;

namespace {

CEnfProfileAttrsSPtr Attrs()
{
    return std::make_shared<CEnfProfileAttrs>();
}

long long SleptMs(const qs_test::ManualClock& clock)
{
    long long total = 0;
    for (auto d : clock.Sleeps())
        total += d.count();
    return total;
}

class FakeController : public IControllerClient {
public:
    CHttpResponseSPtr Logout(bool followRedirect) override
    {
        flags.push_back(followRedirect);
        return std::make_shared<CHttpResponse>(200, "OK");
    }
    CAuthStatusSPtr PollRequestStatus(std::string) override { return nullptr; }
    bool SubmitForm(std::string, std::string, std::string) override { return false; }
    std::vector<bool> flags;
};

class ControllerChannel : public qs_test::FakeWebAuthChannel {
public:
    using FakeWebAuthChannel::FakeWebAuthChannel;
    IControllerClient* GetControllerConn() override { return &controller; }
    FakeController controller;
};

} // namespace

TEST(SessionExpiryMessage, HoursAndMinutesOfATimeout)
{
    const struct {
        long seconds;
        const wchar_t* text;
    } cases[] = {
        {3600, L"1 hour"}, {7200, L"2 hours"}, {7260, L"2 hours and 1 minute"}, {90, L"1 minute"}, {59, L""},
        {0, L""},          {-1, L""},          {7320, L"2 hours and 2 minutes"}};
    for (const auto& c : cases)
        EXPECT_EQ(CInterfaceSessionHelper::GenerateSessionExpiryMessage(c.seconds), c.text) << c.seconds;
}

TEST_F(EnforcementTest, ButtonStatesMergeTheSettingWithTheProfileAndTheServiceForcesLogoutAndQuit)
{
    const struct {
        bool settingHidesLogout;
        bool withAttrs;
        int logout; // -1 not given, 0, 1
        bool retry;
        bool quit;
        bool service;
        unsigned bits;
    } cases[] = {
        {true, false, -1, false, false, false, 2u}, {true, true, -1, true, false, false, 3u},
        {true, true, 0, false, false, false, 0u},   {false, true, 1, false, true, false, 6u},
        {false, true, 0, true, true, true, 3u},     {false, false, -1, false, false, true, 2u},
    };
    for (const auto& c : cases) {
        SystemUtils::SetAgentServiceMode(c.service);
        settings->SetHideLogoutButton(c.settingHidesLogout);
        CEnfProfileAttrsSPtr attrs;
        if (c.withAttrs) {
            attrs = Attrs();
            attrs->SetHideRetryButton(c.retry);
            attrs->SetHideQuitOption(c.quit);
            if (c.logout >= 0)
                attrs->SetHideLogoutButton(c.logout == 1);
        }
        state->SetEnfAttrs(attrs);
        listener.calls.Clear();
        session->UpdateButtonStates();
        EXPECT_EQ(listener.calls.LastArgs("SetButtonStates"),
                  (std::vector<std::string>{"en0", std::to_string(c.bits)}))
            << c.settingHidesLogout << c.withAttrs << c.logout << c.retry << c.quit << c.service;
    }
}

TEST_F(EnforcementTest, BounceAtOnceOrAfterItsDelayAndARefusedDelayBouncesNothing)
{
    EXPECT_TRUE(session->Bounce(L"Bouncing", -1, L""));
    EXPECT_EQ(listener.calls.Names(), (std::vector<std::string>{"Notify", "WaitForAuthServer"}));
    EXPECT_EQ(SleptMs(clock), 0);
    EXPECT_EQ(collector.calls.Count("BounceInterface"), 1u);

    const auto start = clock.SteadyNow();
    EXPECT_TRUE(session->Bounce(L"", 5, L""));
    EXPECT_EQ(SleptMs(clock), 5000);
    EXPECT_EQ(collector.bounceAt - start, std::chrono::seconds(5));
    EXPECT_EQ(listener.calls.Count("WaitForAuthServer"), 2u);
    EXPECT_EQ(listener.calls.Count("Notify"), 1u) << "an empty message is not shown";

    collector.calls.Clear();
    qs_settings::Set("ServerDelayCapSecs", "60");
    EXPECT_FALSE(session->Bounce(L"", 61, L""));
    qs_settings::Set("ServerDelayCapSecs", "");
    EXPECT_EQ(SleptMs(clock), 5000) << "nothing waited";
    EXPECT_EQ(collector.calls.Count("BounceInterface"), 0u);
    EXPECT_EQ(collector.calls.Count("UpdateAuthStatus"), 1u) << "the state is reported all the same";
    EXPECT_TRUE(log.Contains(L"Refused a wait of 61 seconds"));

    collector.bounceInterfaceResult.Set(false);
    EXPECT_FALSE(session->Bounce(L"", -1, L""));
    EXPECT_EQ(collector.calls.Count("UpdateAuthStatus"), 2u);
}

// The controller's thread is held by a server's wait: by default five
// minutes at most.
TEST_F(EnforcementTest, AServerWaitIsAtMostFiveMinutesByDefault)
{
    EXPECT_FALSE(session->Bounce(L"", 3600, L""));
    EXPECT_TRUE(log.Contains(
        L"Refused a wait of 3600 seconds from the server; the longest accepted is 300 seconds."));
    EXPECT_EQ(SleptMs(clock), 0);
    EXPECT_FALSE(session->Bounce(L"", 301, L""));
    EXPECT_EQ(collector.calls.Count("BounceInterface"), 0u);
    EXPECT_TRUE(session->Bounce(L"", 300, L""));
    EXPECT_EQ(SleptMs(clock), 300000);
    EXPECT_EQ(collector.calls.Count("BounceInterface"), 1u);
}

TEST_F(EnforcementTest, ActionsShowTheMessageArmTheTimeoutAndRunEachValidScript)
{
    const std::string script = m_root.Write("scripts/check.sh", "#!/bin/sh\nexit 0\n");
    const std::string sum = Crypto::CalculateDataSHA256Sum("#!/bin/sh\nexit 0\n");
    const std::string good = R"({"Name":"good","Path":")" + script + R"(","Command":"/bin/sh )" + script +
                             R"(","ExecutionLevel":"User","OSType":"macOS","SHA256":")" + sum +
                             R"(","ScriptExecutionTimeOut":"0","SuccessMsg":"Script passed"})";
    const std::string noCommand = R"({"Name":"nocmd","Path":")" + script +
                                  R"(","Command":"","ExecutionLevel":"User","OSType":"macOS"})";
    const std::string tooLong =
        R"({"Name":"long","Path":")" + script + R"(","Command":"x","ExecutionLevel":"User",)" +
        R"("OSType":"macOS","SHA256":")" + sum + R"(","ScriptExecutionTimeOut":"3601"})";
    CEnfProfileAttrsSPtr attrs = Attrs();
    attrs->SetMessages({L"Welcome"});
    attrs->SetTimeoutInSec(3600);
    attrs->SetAgentScripts({"not json", noCommand, tooLong, good});

    session->DoEnforcementActions(attrs);
    EXPECT_EQ(listener.calls.CallsOf("Notify").front().args,
              (std::vector<std::string>{"en0", "Welcome", ""}));
    EXPECT_EQ(session->m_lSessionExpiryTime,
              std::chrono::duration_cast<std::chrono::seconds>(clock.SteadyNow().time_since_epoch()).count() +
                  3600);
    ASSERT_EQ(collector.requests.size(), 1u)
        << "the unparsable, incomplete and over-long scripts are skipped";
    EXPECT_EQ(collector.requests[0].m_scriptName, "good");
    EXPECT_EQ(collector.requests[0].m_executionTimeOut, 60);
    EXPECT_EQ(collector.calls.LastArgs("ExecuteCustomScript"), (std::vector<std::string>{"good", "60000"}));
    EXPECT_EQ(listener.calls.CallsOf("Notify").back().args[1], "Script passed");
    EXPECT_TRUE(log.Contains(L"Not executing custom script as failed to parse AgentScript json - "));
    EXPECT_TRUE(log.Contains(L"Not executing custom script as validation of AgentScript json failed - "));

    for (int64_t timeout : {0LL, -1LL}) {
        attrs->SetTimeoutInSec(timeout);
        attrs->SetAgentScripts({});
        session->DoEnforcementActions(attrs);
        EXPECT_EQ(session->m_lSessionExpiryTime, 0) << timeout;
    }
    listener.calls.Clear();
    session->DoEnforcementActions(Attrs());
    EXPECT_EQ(listener.calls.Count("Notify"), 0u) << "no message, no bounce: nothing shown";
}

TEST_F(EnforcementTest, GuestPageOpensThroughTheOpenStandInOnlyWhenUnhealthy)
{
    CEnfProfileAttrsSPtr attrs = Attrs();
    attrs->SetShowPostureResultsInGuestPage(true);
    const std::string urls = m_root.Path() + "/var/run/open/urls";
    const auto read = [&] {
        std::ifstream in(urls);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    state->SetHealthState(HEALTHY);
    session->DoEnforcementActions(attrs);
    EXPECT_EQ(read(), "");

    state->SetHealthState(QUARANTINE);
    session->DoEnforcementActions(attrs);
    const std::string port = qs_settings::Get("PolicyServerHttpsPort") == "443"
                                 ? std::string()
                                 : ":" + qs_settings::Get("PolicyServerHttpsPort");
    EXPECT_EQ(read(),
              "https://127.0.0.1" + port + "/guest/posture_results.php?host_id=" + session->hostId + "\n");
    EXPECT_TRUE(log.Contains(L"OpenPostureResultsGuestPage: Successfully opened Guest page. Exit code : 0"));

    session->hostId.clear();
    session->DoEnforcementActions(attrs);
    EXPECT_TRUE(log.Contains(L"Failed to open Guest page. Host Id is empty."));
    const std::string lines = read();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

TEST_F(EnforcementTest, ServiceOpensTheGuestPageAsTheConsoleUserWithTheAddressAsOneWord)
{
    CEnfProfileAttrsSPtr attrs = Attrs();
    attrs->SetShowPostureResultsInGuestPage(true);
    state->SetHealthState(QUARANTINE);
    SystemUtils::SetAgentServiceMode(true);
    PinConsoleUser("alice");
    session->hostId = "id';reboot;'";
    const std::string url = "https://127.0.0.1/guest/posture_results.php?host_id=id';reboot;'";
    qs_test::FakeCommandRunner runner;
    runner.Answer(
        ExecuteCommandHelper::BuildRunAsUserCommand("alice", ToolPaths::Command(Tool::OPEN) + " " +
                                                                 ExecuteCommandHelper::QuoteShellWord(url)),
        "");
    session->DoEnforcementActions(attrs);
    UnpinConsoleUser();
    EXPECT_EQ(runner.Commands().size(), 1u);
    EXPECT_TRUE(
        log.Contains(L"Successfully opened Guest page using command. User Name - alice Exit code : 0"));
}

TEST_F(EnforcementTest, ControllerLogoutOnlyInFormSubmitModeWithAControllerClient)
{
    auto controllerChannel = std::make_shared<ControllerChannel>(iface);
    session = std::make_shared<enforcement_test::OpenSession>(iface, controllerChannel, &collector, &listener,
                                                              &notification, nullptr);
    session->SetInterfaceState(state);
    state->SetAuthComplete(true);
    EXPECT_FALSE(session->DoControllerLogout(true)) << "web-authentication mode";
    settings->SetRequestMode(REQUEST_MODE_FORM_SUBMIT);
    EXPECT_TRUE(session->DoControllerLogout(true));
    EXPECT_EQ(controllerChannel->controller.flags, std::vector<bool>{true});
    EXPECT_EQ(listener.calls.LastArgs("UpdateStatus")[0], "388");
    EXPECT_EQ(listener.calls.LastArgs("UpdateStatus")[1], "372");
    state->SetAuthComplete(false);
    EXPECT_FALSE(session->DoControllerLogout(true));

    state->SetAuthComplete(true);
    settings->SetRequestMode(REQUEST_MODE_FORM_SUBMIT);
    EXPECT_FALSE(std::make_shared<enforcement_test::OpenSession>(iface, channel, &collector, &listener,
                                                                 &notification, nullptr)
                     ->DoControllerLogout(true))
        << "no controller client, no state";
}

TEST_F(EnforcementTest, EvilTwinDetectionOnlyOnWiredInterfaces)
{
    CEnfProfileAttrsSPtr attrs = Attrs();
    attrs->SetEnableEvilTwinDetection(true);
    EXPECT_FALSE(session->GetEnableEvilTwinDetection()) << "no attributes";
    state->SetEnfAttrs(attrs);
    EXPECT_TRUE(session->GetEnableEvilTwinDetection());
    iface.m_eIfType = INTERFACE_WIRELESS;
    MakeSession();
    state->SetEnfAttrs(attrs);
    EXPECT_FALSE(session->GetEnableEvilTwinDetection());
}

// ---- Health-check quiet period ----

class QuietPeriodTest : public EnforcementTest {
protected:
    void SetUp() override
    {
        EnforcementTest::SetUp();
        settings->SetHealthOnly(true);
        settings->SetHealthCheckQuietPeriod(24);
    }
    void Store(int64_t secondsAgo, int32_t storedHours = -1, const std::string& opaque = "opaque")
    {
        const int64_t now = SystemUtils::GetCurrentTimeInSeconds();
        resources.SetNetworkInterfaceHealthState(
            L"en0",
            CNetworkInterfaceHealthInfo(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2",
                                        opaque, "", std::to_string(now - secondsAgo), storedHours, false));
    }
};

TEST_F(QuietPeriodTest, InsideUpToItsLastSecondAndNeverForAFutureStamp)
{
    std::string opaque;
    Store(86400);
    EXPECT_TRUE(session->InHealthCheckQuietPeriod(opaque));
    EXPECT_EQ(opaque, "opaque");
    Store(86401);
    EXPECT_FALSE(session->InHealthCheckQuietPeriod(opaque));
    Store(-10);
    EXPECT_FALSE(session->InHealthCheckQuietPeriod(opaque)) << "a stamp in the future ends it";
    Store(10, -1, "");
    EXPECT_FALSE(session->InHealthCheckQuietPeriod(opaque)) << "no opaque state";
    settings->SetHealthOnly(false);
    Store(10);
    EXPECT_FALSE(session->InHealthCheckQuietPeriod(opaque)) << "not health-only";
}

TEST_F(QuietPeriodTest, StoredPeriodWinsWhenSetAndOverlongPeriodsAreRefused)
{
    Store(10, 0);
    EXPECT_EQ(session->GetHealthCheckQuietPeriod(), 86400) << "a stored 0 falls back to the setting";
    Store(10, 2);
    EXPECT_EQ(session->GetHealthCheckQuietPeriod(), 7200);
    settings->SetHealthCheckQuietPeriod(600000); // 600000 h * 3600 passes 32 bits
    Store(10, 0);
    EXPECT_EQ(session->GetHealthCheckQuietPeriod(), -1);
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodEnabled());
    EXPECT_TRUE(log.Contains(L"Refused a quiet period of 600000 hours"));
}

TEST_F(QuietPeriodTest, AboutToExpireAnswersTrueAtMostOncePer600Seconds)
{
    state->SetHealthState(HEALTHY);
    Store(86400 - 3);
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5)) << "the check is off";
    session->m_lNextQuietPeriodCheckTime =
        std::chrono::duration_cast<std::chrono::seconds>(clock.SteadyNow().time_since_epoch()).count();
    EXPECT_TRUE(session->IsHealthCheckQuietPeriodAboutToExpire(5));
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5));
    clock.Advance(std::chrono::seconds(599));
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5));
    clock.Advance(std::chrono::seconds(1));
    Store(100);
    EXPECT_FALSE(session->IsHealthCheckQuietPeriodAboutToExpire(5)) << "far from the end";
    clock.Advance(std::chrono::seconds(600));
    Store(86400 - 5);
    EXPECT_TRUE(session->IsHealthCheckQuietPeriodAboutToExpire(5)) << "the threshold counts";
}
