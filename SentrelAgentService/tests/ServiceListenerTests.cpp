// The service's interface-state listener over a recording service core.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Sentrel/SentrelPlugin/src/UIManager.h"
#include "SentrelAgentService/UIInterfaceStateListener.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"
#include "testsupport/LogCapture.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/servicefakes/RecordingBackendOps.h"

namespace {

using AGENT_SERVICE::CUIInterfaceStateListener;
using JSON_WRAPPER::CAgentHealthStatus;
using JSON_WRAPPER::CAgentServiceStatusMessage;
using Strings = std::vector<std::string>;
using WStrings = std::vector<std::wstring>;

// The system name and the display name are what the tests vary, since the listener can be looked
// up by either. The remaining values are fixed filler.
CClientNetworkInterface Iface(const std::wstring& name, const std::wstring& display)
{
    return CClientNetworkInterface(name, INTERFACE_WIRED, display, "001122334455", "192.0.2.2", false);
}

class ServiceListenerTest : public ::testing::Test {
protected:
    // Pushes and queries work in service mode only, so without this step the tests below would see
    // no calls and empty answers.
    void SetUp() override { listener.UpdateAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE); }
    // The health result as the status query hands it out.
    CAgentHealthStatus LastHealth()
    {
        // The return value of the query is dropped. A query that fills nothing therefore shows up
        // as a default record with an empty interface name, which is how the tests recognise a
        // cleared result.
        CAgentHealthStatus record;
        listener.GetLastHealthCheckResult(&record);
        return record;
    }

    qs_test::LogCapture log;
    qs_test::RecordingBackendOps ops;
    // Declared after ops because it keeps a pointer to it: members are destroyed in reverse order,
    // so the listener goes first.
    CUIInterfaceStateListener listener{&ops};
    qs_test::FakeInterfaceActionListener action;
};

TEST_F(ServiceListenerTest, InterfaceDownClearsTheResultOnlyForAnEmptyOrItsOwnName)
{
    listener.NewInterface(Iface(L"en0", L""), &action);
    // en1 has to be registered. An unknown name takes another path, which pushes nothing at all.
    listener.NewInterface(Iface(L"en1", L"Wi-Fi"), &action);
    const struct {
        const wchar_t* name;
        bool cleared;
    } cases[] = {{L"", true}, {L"en0", true}, {L"en1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        // The result is stored anew in each round, because the round before may have cleared it.
        // Clearing the recorded calls next leaves just those made by InterfaceDown.
        listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
        ops.calls.Clear();
        listener.InterfaceDown(c.name);
        // The stored result belongs to en0. An empty name or "en0" clears it, while "en1" leaves
        // it, so the record still names en0.
        EXPECT_EQ(LastHealth().m_sIfName, c.cleared ? L"" : L"en0");
        // The push goes out in all three cases, with the name as given, even when the result is
        // kept.
        EXPECT_EQ(ops.calls.LastArgs("SendInterfaceDownNotification"),
                  Strings{std::string(c.name, c.name + wcslen(c.name))});
    }
    EXPECT_TRUE(log.Contains(L"InterfaceDown: Not clearing previous health check results."));
}

TEST_F(ServiceListenerTest, InterfaceDownOfAnUnknownNameOnlyWarns)
{
    listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
    ops.calls.Clear();
    listener.InterfaceDown(L"en9");
    EXPECT_EQ(LastHealth().m_sIfName, L"en0");
    // An unknown name is not passed on to the clients, in contrast to a registered interface that
    // merely doesn't own the result.
    EXPECT_EQ(ops.calls.Count("SendInterfaceDownNotification"), 0u);
}

TEST_F(ServiceListenerTest, AuthFailStoresAQuarantinedErrorWithoutLines)
{
    // Stores a line and a URL first, so that the empty fields checked below show the failure
    // replacing the whole record and not just its error text.
    listener.AuthSuccess(L"en0", {L"old line"}, VELMAR_COMMON::HEALTHY, L"https://r.example/");
    // The flag makes no difference to what is stored or pushed; both values must give the same
    // record.
    for (bool flag : {true, false}) {
        listener.AuthFail(L"en0", L"bad password", flag);
        const CAgentHealthStatus health = LastHealth();
        EXPECT_TRUE(health.m_bIsError);
        EXPECT_EQ(health.m_eHealthState, VELMAR_COMMON::QUARANTINE);
        EXPECT_TRUE(health.m_messages.empty());
        EXPECT_TRUE(health.m_sRemediationURL.empty());
        EXPECT_EQ(health.m_sErrorMessage, L"bad password");
        EXPECT_FALSE(listener.IsAuthenticated(L"en0"));
        EXPECT_EQ(listener.GetHealthState(L"en0"), 4);
    }
    // One push for the success at the start and one for each of the two failures.
    EXPECT_EQ(ops.calls.Count("SendHealthCheckResultNotification"), 3u);
}

TEST_F(ServiceListenerTest, HealthResultDropsEmptyLinesAndIsReadBackDuringItsPush)
{
    CAgentHealthStatus seen;
    // The hook queries the listener from inside its own push. This works only if the result is
    // stored before the push and no non-recursive lock is held during it; otherwise seen would be
    // out of date or the call would deadlock.
    ops.onHealthPush = [&] { listener.GetLastHealthCheckResult(&seen); };
    listener.AuthSuccess(L"en0", {L"", L"firewall on", L""}, VELMAR_COMMON::HEALTHY, L"https://r.example/");
    // Three lines go in and the two empty ones are dropped, leaving one.
    EXPECT_EQ(seen.m_messages, WStrings{L"firewall on"});
    EXPECT_EQ(seen.m_sRemediationURL, "https://r.example/");
    EXPECT_FALSE(seen.m_bIsError);
    EXPECT_TRUE(listener.IsAuthenticated(L"en0"));
    // The same hook refills seen, so a remediation result must be pushed too. PENDING counts as an
    // error here, whereas HEALTHY did not.
    listener.RemediationResult(L"en0", {L"fixed"}, VELMAR_COMMON::PENDING, L"");
    EXPECT_TRUE(seen.m_bIsError);
    EXPECT_EQ(seen.m_eHealthState, VELMAR_COMMON::PENDING);
}

TEST_F(ServiceListenerTest, OutsideServiceModeNothingIsPushedAndBothQueriesAnswerFalse)
{
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        listener.UpdateAgentRunAsMode(static_cast<VELMAR_COMMON::ApplicationRunTypeMode>(mode));
        // Cleared after the mode change, so that the check below covers exactly the nine listener
        // calls that follow.
        ops.calls.Clear();
        listener.NewInterface(Iface(L"en0", L"Ethernet"), &action);
        listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
        listener.Notify(L"en0", L"notice", L"https://n.example/");
        listener.SetButtonStates(L"en0", 3);
        listener.AgentUpgradeInfo(L"en0", "7.0", "NotifyOnly", "https://u.example/");
        listener.DiagnosticLogMessage(DIAG_LOG_LEVEL_WARN, L"line");
        listener.UpdateStatus(tagStatusUpdateInfo(L"INFO", L"status", 388, 0));
        listener.UpdateAgentSettings(L"en0", tagAgentSettings());
        listener.InterfaceDown(L"en0");
        // The whole list is checked and not single names, so a push of any kind would fail the
        // test.
        EXPECT_TRUE(ops.calls.Calls().empty());
        CAgentServiceStatusMessage status;
        CAgentHealthStatus health;
        EXPECT_FALSE(listener.GetAgentServiceStatus(&status));
        EXPECT_FALSE(listener.GetLastHealthCheckResult(&health));
        // The state is stored all the same.
        EXPECT_EQ(listener.GetHealthState(L"en0"), 0);
    }
    EXPECT_TRUE(log.Contains(L"AgentRunAsMode is not Service"));
}

TEST_F(ServiceListenerTest, NoServiceCoreStoresButPushesNothing)
{
    // A null service core is allowed: the listener has to check the pointer before each push, and
    // it logs the skipped one.
    CUIInterfaceStateListener alone(nullptr);
    alone.UpdateAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    alone.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
    EXPECT_TRUE(
        log.Contains(L"AuthSuccess: AgentClientOpsIf is NULL. Not sending health check result to UI."));
    CAgentHealthStatus health;
    // Storing doesn't depend on the push, so the query still succeeds in service mode.
    EXPECT_TRUE(alone.GetLastHealthCheckResult(&health));
}

TEST_F(ServiceListenerTest, ButtonsAndNoticeAloneFillTheStatusButDoNotMakeItWorthSending)
{
    listener.SetButtonStates(L"en0", 5);
    listener.Notify(L"en0", L"notice", L"https://n.example/");
    EXPECT_EQ(ops.calls.LastArgs("SendAgentButtonsStateNotification"), (Strings{"en0", "5"}));
    EXPECT_EQ(ops.calls.LastArgs("SendAgentNotifyNotification"),
              (Strings{"en0", "notice", "https://n.example/"}));
    CAgentServiceStatusMessage status;
    // The answer is false although parts of the message have been filled. Callers must go by the
    // return value and not by whether the message holds something; a stored health result is what
    // makes it true.
    EXPECT_FALSE(listener.GetAgentServiceStatus(&status));
    EXPECT_EQ(status.GetAgentButtonsState().m_iButtonsState, 5u);
    EXPECT_EQ(status.GetAgentNotifyMessage().m_sMessage, L"notice");
    EXPECT_EQ(status.GetAgentNotifyMessage().m_sInfoURL, "https://n.example/");
    // A part that was never set shows as an empty interface name, and the same holds for the
    // upgrade offer.
    EXPECT_TRUE(status.GetAgentHealthStatus().m_sIfName.empty());
    EXPECT_TRUE(status.GetAgentUpgradeInfo().m_sIfName.empty());
}

TEST_F(ServiceListenerTest, UpgradeOfferIsDroppedOnlyOnceItGoesOut)
{
    // A push that fails keeps the offer; a status query answering false (no
    // health result) places it but keeps it too.
    ops.pushResult.Set(false);
    // This push fails, so the offer must stay stored for a later status query.
    listener.AgentUpgradeInfo(L"en0", "7.0", "NotifyOnly", "https://u.example/");
    CAgentServiceStatusMessage first;
    // Placing the offer in a message isn't enough to drop it. Since the answer is false the
    // message won't be sent, and dropping the offer here would lose it.
    EXPECT_FALSE(listener.GetAgentServiceStatus(&first));
    EXPECT_EQ(first.GetAgentUpgradeInfo().m_sAgentVersion, "7.0");
    // With a health result the status message goes out, carrying the offer once.
    listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
    CAgentServiceStatusMessage second;
    // Pushes are still failing at this point, yet the health result was stored and turns the
    // answer to true. The offer is now taken as delivered and reset.
    EXPECT_TRUE(listener.GetAgentServiceStatus(&second));
    EXPECT_EQ(second.GetAgentUpgradeInfo().m_sUpgradeAction, "NotifyOnly");
    EXPECT_EQ(second.GetAgentHealthStatus().m_sIfName, L"en0");
    CAgentServiceStatusMessage third;
    // The health result stays after being handed out, so the answer is true again, but the offer
    // is no longer in the message.
    EXPECT_TRUE(listener.GetAgentServiceStatus(&third));
    EXPECT_TRUE(third.GetAgentUpgradeInfo().m_sIfName.empty());
    // A push that succeeds drops it at once.
    ops.pushResult.Set(true);
    listener.AgentUpgradeInfo(L"en0", "7.1", "AutoUpdate", "https://u.example/");
    EXPECT_TRUE(log.Contains(L"AgentUpgradeInfo: AgentUpgradeInfo message sent. Resetting AgentUpgradeInfo"));
    CAgentServiceStatusMessage fourth;
    // The return value doesn't matter here; what counts is that the successful push left no offer
    // to place.
    listener.GetAgentServiceStatus(&fourth);
    EXPECT_TRUE(fourth.GetAgentUpgradeInfo().m_sIfName.empty());
}

TEST_F(ServiceListenerTest, NewInterfaceTwiceReplacesTheListenerAndResetsTheStatus)
{
    qs_test::FakeInterfaceActionListener second;
    listener.NewInterface(Iface(L"en0", L"Ethernet"), &action);
    listener.AuthSuccess(L"en0", {L"ok"}, VELMAR_COMMON::HEALTHY, L"");
    ASSERT_TRUE(listener.IsAuthenticated(L"en0"));
    // Registering the same name again is no error. It starts the interface afresh, so the
    // authentication from before must not carry over.
    listener.NewInterface(Iface(L"en0", L"Ethernet"), &second);
    EXPECT_FALSE(listener.IsAuthenticated(L"en0"));
    EXPECT_EQ(listener.GetHealthState(L"en0"), 0);
    EXPECT_EQ(listener.GetInterfaceActionListener(L"en0"), &second);
    // The interface is found under its display name as well, so both entries have to be replaced;
    // a stale one would still lead to the first listener.
    EXPECT_EQ(listener.GetInterfaceActionListener(L"Ethernet"), &second);
    // Removing keeps the entries and resets the status.
    listener.AuthInProgress(L"en0");
    listener.RemoveInterface(L"en0");
    // The pointer can still be looked up after the removal, so an action listener has to stay
    // alive for as long as anyone may ask for it.
    EXPECT_EQ(listener.GetInterfaceActionListener(L"en0"), &second);
    EXPECT_EQ(listener.GetHealthState(L"en0"), 0);
}

TEST_F(ServiceListenerTest, CredentialsAreAnsweredEmptyAndTheCertificateWarningIsRefused)
{
    listener.NewInterface(Iface(L"en0", L"Ethernet"), &action);
    // The lookup goes by display name here, while the interface was registered as en0.
    listener.WaitingForUserCredentials(L"Ethernet");
    // The service has no user to ask, so the request is answered at once with empty credentials.
    // Arg turns the expected object into text, which is the form the recorder keeps.
    EXPECT_EQ(action.calls.LastArgs("SetUserAuthInfo"), Strings{qs_test::Arg(CUserAuthInfo("", "", L""))});
    listener.WaitingForUserCredentials(L"en7");
    // The count stays at 1: for an unknown interface there is no listener to answer, and the
    // request must not reach another one.
    EXPECT_EQ(action.calls.Count("SetUserAuthInfo"), 1u);
    // The warning is refused without a prompt, and the null second argument must be tolerated.
    EXPECT_EQ(listener.ShowServerCertificateWarning(L"192.0.2.9", nullptr),
              VELMAR_COMMON::SERVER_CERT_WARNING_DO_NOT_PROCEED);
    EXPECT_TRUE(log.Contains(L"ShowServerCertificateWarning"));
}

TEST_F(ServiceListenerTest, PushesCarryTheirArguments)
{
    listener.DiagnosticLogMessage(DIAG_LOG_LEVEL_ERROR, L"broken");
    listener.UpdateStatus(tagStatusUpdateInfo(L"WARN", L"no server", 389, 0));
    // The level is recorded as its number, so the ERROR level appears as "2".
    EXPECT_EQ(ops.calls.LastArgs("SendDiagnosticLogMsgNotification"), (Strings{"2", "broken"}));
    // Of the four values in the status, the type and the text are what reaches the push.
    EXPECT_EQ(ops.calls.LastArgs("SendUpdateStatusNotification"), (Strings{"WARN", "no server"}));
    listener.UpdateAgentSettings(L"en0", tagAgentSettings());
    EXPECT_TRUE(log.Contains(L"UpdateAgentSettings: AgentUpdateAgentSettings message sent."));
}

TEST(ServiceListenerWithManager, RunAsModeGivenToTheManagerReachesTheListener)
{
    qs_test::RecordingBackendOps ops;
    // No mode is set on this listener directly, unlike in the fixture, so the value read back
    // below must have come through the manager.
    CUIInterfaceStateListener listener(&ops);
    CUIManager manager(&listener);
    manager.SetAgentRunAsMode(VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    EXPECT_EQ(listener.GetAgentRunAsMode(), VELMAR_COMMON::RUN_TYPE_MODE_SERVICE);
    // The listener pushes only in service mode, so this line also proves the order: the manager
    // has to hand over the mode before it reports the change, or the line would be swallowed.
    EXPECT_EQ(ops.calls.LastArgs("SendDiagnosticLogMsgNotification"),
              (Strings{"0", "'Run Sentrel As' = 'Service'"}));
}

} // namespace
