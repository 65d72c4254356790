// The interface manager's answers to the server's notification, bounce and
// restart-session requests and to a lost control channel, on a manual clock
// with a session whose channel, drop count and health check are scripted.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/control/BounceRequest.h"
#include "JSONWrapper/messaging/control/NotificationRequest.h"
#include "JSONWrapper/messaging/control/RestartSessionRequest.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeAuthServerQueryControl.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"

using namespace VELMAR_COMMON;
using std::chrono::seconds;

namespace {

// Records what the manager asks of its session and answers from flags a test sets beforehand. A
// test writes flags such as channelActive or healthChanged, calls one Handle method on the
// manager, then compares the counters here with the manager's state, the discovery queries and the
// listener's calls. Flags and counters start over with each Fresh(), because that builds a new
// session.
class RequestSession : public CAuthSession {
public:
    using CAuthSession::Bounce;
    using CAuthSession::CAuthSession;

    bool Logout() override
    {
        ++logouts;
        return true;
    }
    bool Bounce(const std::wstring& message, int delay, const std::wstring& url) override
    {
        // Keeps one string per bounce, as message|delay|url, so one comparison covers all three;
        // empty texts with a delay of -1 give "|-1|".
        bounces.push_back(StringUtils::convertWideStringToString(message, false) + "|" +
                          std::to_string(delay) + "|" + StringUtils::convertWideStringToString(url, false));
        return true;
    }
    void CloseControlChannel() override {}
    bool CheckAndEstablishControlChannel() override
    {
        ++reopens;
        return true;
    }
    bool IsControlChannelActive() override { return channelActive; }
    bool UpdateControlChannelDownInfo() override
    {
        ++dropsCounted;
        return evilTwin;
    }
    bool IsHealthStateChanged() override
    {
        // Counts before it may throw, so a failed check still shows as one attempt. DoSoftReAuth
        // keeps the same order and obeys the same healthThrows flag.
        ++healthChecks;
        if (healthThrows)
            throw std::runtime_error("posture service gone");
        return healthChanged;
    }
    tagHealthState DoSoftReAuth() override
    {
        ++softReauths;
        if (healthThrows)
            throw std::runtime_error("posture service gone");
        return softReauthResult;
    }

    int logouts = 0;
    std::vector<std::string> bounces;
    int reopens = 0;
    bool channelActive = false;
    int dropsCounted = 0;
    // The verdict that UpdateControlChannelDownInfo returns. Whether detection is enabled at all
    // is a separate switch, set through Profile.
    bool evilTwin = false;
    int healthChecks = 0;
    bool healthChanged = false;
    bool healthThrows = false;
    int softReauths = 0;
    tagHealthState softReauthResult = HEALTHY;
};

class ServerRequestsTest : public ::testing::Test {
protected:
    // The root folder moves to the scratch directory before the conf path is asked for, so
    // agent.conf is written there. The factory has to be in place before Fresh, because
    // constructing the manager is what creates the session.
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        const std::string conf = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(conf.substr(0, conf.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(conf, "ServerCommunicationMode=IP\n"));
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        CInterfaceManager::ResetTables();
        CInterfaceManager::Services services;
        services.discovery = &discovery;
        CInterfaceManager::SetServices(services);
        CInterfaceManager::SetSessionFactory(
            [this](const CClientNetworkInterface& i, CAuthChannelComponentSPtr c, IClientInfoCollector* col,
                   IInterfaceStateListener* l, IControllerNotification* n, CInterfaceManager* m) {
                auto s = std::make_shared<RequestSession>(i, c, col, l, n, m);
                // A borrowed pointer: the session itself is handed to the manager, so this must
                // not be used after manager.reset() until Fresh has built the next one.
                session = s.get();
                return s;
            });
        Fresh();
    }
    // A new manager and session with nothing recorded.
    void Fresh()
    {
        // The old manager goes before its tables are emptied. The clock and the collector's record
        // are not reset, so a test has to measure time from its own SetState.
        manager.reset();
        CInterfaceManager::ResetTables();
        listener.calls.Clear();
        discovery.calls.Clear();
        // A table row may have pinned another user or switched service mode on; both return to the
        // default here.
        UnpinConsoleUser();
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        SystemUtils::SetAgentServiceMode(false);
        manager =
            std::make_unique<CInterfaceManager>(CClientNetworkInterface{L"en0", INTERFACE_WIRED, L"Ethernet",
                                                                        "001122334455", "192.0.2.10", false},
                                                &collector, &listener, &notification);
    }
    void TearDown() override
    {
        // Destroyed while its services are still installed. The factory has to be removed as well,
        // since its lambda captures this fixture and would otherwise outlive it.
        manager.reset();
        CInterfaceManager::SetSessionFactory(nullptr);
        CInterfaceManager::SetServices(CInterfaceManager::Services());
        CInterfaceManager::ResetTables();
        UnpinConsoleUser();
        SystemUtils::SetAgentServiceMode(false);
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    // The session's record, with evil-twin detection on or off.
    void Profile(bool evilTwin)
    {
        // Writes to the current session, so it has to be called again after each Fresh.
        auto state =
            std::make_shared<CInterfaceState>("127.0.0.1", URL(), std::make_shared<CAgentSettings>());
        auto attrs = std::make_shared<CEnfProfileAttrs>();
        attrs->SetEnableEvilTwinDetection(evilTwin);
        state->SetEnfAttrs(attrs);
        session->SetInterfaceState(state);
    }
    size_t Queries() const { return discovery.calls.Count("StartAuthServerQuery"); }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    qs_test::FakeAuthServerQueryControl discovery;
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    std::unique_ptr<CInterfaceManager> manager;
    RequestSession* session = nullptr;
};

const char* const kEvilTwinText = "Potential Evil Twin detected, quarantining system.";

// With detection on, the console user or service mode is checked first, then the drop is counted,
// and the verdict picks between a logout with a warning and a reopened channel. The quiet period,
// LOGGED_OUT and a channel that is back do not prevent this. With detection off, those three and
// RECONNECT_USER end the handling early; after them comes the same user check, and the health
// check picks between a bounce and a reopen.
TEST_F(ServerRequestsTest, ControlConnectionLossTable)
{
    struct Case {
        const char* name;
        bool evilTwin;       // profile enables detection
        tagState state;      // recorded before the loss
        // The rows take 60 s as inside and 600 s as outside the quiet period and do not fix the
        // exact limit. MONITOR_AUTH_SERVER has no such period at 10 s: a loss there is handled.
        int secondsInState;  // 60: inside the quiet period of AUTH_COMPLETE
        bool channelBack;    // a new channel is already connected
        const char* console; // "self", "other", "" (nobody)
        bool service;        // headless agent service
        bool suspected;      // the drop count points to an evil twin
        bool healthChanged;  // soft re-authentication saw a change
        // Outcome.
        int dropsCounted;
        int healthChecks;
        int logouts;
        int bounces;
        int reopens;
        bool warned; // text 732 shown
        tagState after;
        bool discoveryStarted; // moved (entry action at once) rather than recorded
    };
    const Case cases[] = {
        {"evil twin suspected in the quiet period", true, AUTH_COMPLETE, 60, false, "self", false, true,
         false, 1, 0, 1, 0, 0, true, AUTH_SERVER_DISCOVERY, true},
        {"evil twin suspected while logged out", true, LOGGED_OUT, 600, true, "self", false, true, false, 1,
         0, 1, 0, 0, true, AUTH_SERVER_DISCOVERY, true},
        {"evil twin not suspected reopens", true, AUTH_COMPLETE, 600, false, "self", false, false, true, 1, 0,
         0, 0, 1, false, AUTH_COMPLETE, false},
        {"evil twin, another user: not counted", true, AUTH_COMPLETE, 600, false, "other", false, true, true,
         0, 0, 0, 0, 0, false, AUTH_COMPLETE, false},
        {"evil twin, nobody at the console", true, AUTH_COMPLETE, 600, false, "", false, true, true, 0, 0, 0,
         0, 0, false, AUTH_COMPLETE, false},
        {"evil twin, service counts for any user", true, AUTH_COMPLETE, 600, false, "other", true, false,
         false, 1, 0, 0, 0, 1, false, AUTH_COMPLETE, false},
        {"quiet period ignores", false, AUTH_COMPLETE, 60, false, "self", false, false, true, 0, 0, 0, 0, 0,
         false, AUTH_COMPLETE, false},
        {"channel back ignores", false, AUTH_COMPLETE, 600, true, "self", false, false, true, 0, 0, 0, 0, 0,
         false, AUTH_COMPLETE, false},
        {"logged out ignores", false, LOGGED_OUT, 600, false, "self", false, false, true, 0, 0, 0, 0, 0,
         false, LOGGED_OUT, false},
        {"reconnect user ignores", false, RECONNECT_USER, 600, false, "self", false, false, true, 0, 0, 0, 0,
         0, false, RECONNECT_USER, false},
        {"health changed bounces", false, AUTH_COMPLETE, 600, false, "self", false, false, true, 0, 1, 1, 1,
         0, false, AUTH_SERVER_DISCOVERY, false},
        {"health changed in DOWN bounces", false, DOWN, 600, false, "self", false, false, true, 0, 1, 1, 1, 0,
         false, AUTH_SERVER_DISCOVERY, false},
        {"health unchanged reopens", false, MONITOR_AUTH_SERVER, 10, false, "self", false, false, false, 0, 1,
         0, 0, 1, false, MONITOR_AUTH_SERVER, false},
        {"another user: health not checked", false, AUTH_COMPLETE, 600, false, "other", false, false, true, 0,
         0, 0, 0, 0, false, AUTH_COMPLETE, false},
        {"nobody at the console: health not checked", false, WAIT_FOR_CREDENTIALS, 600, false, "", false,
         false, true, 0, 0, 0, 0, 0, false, WAIT_FOR_CREDENTIALS, false},
        {"service bounces for any user", false, AUTH_COMPLETE, 600, false, "other", true, false, true, 0, 1,
         1, 1, 0, false, AUTH_SERVER_DISCOVERY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Profile(c.evilTwin);
        // State first, then time: the advance is what makes the state secondsInState old. In the
        // other order the row with 600 s would look freshly entered.
        manager->SetState(c.state);
        clock.Advance(seconds(c.secondsInState));
        session->channelActive = c.channelBack;
        session->evilTwin = c.suspected;
        session->healthChanged = c.healthChanged;
        // Has to follow Fresh, which pins the user running the tests. The empty name stands for
        // nobody at the console.
        PinConsoleUser(std::string(c.console) == "self"    ? SystemUtils::GetCurrentProcessUsername()
                       : std::string(c.console) == "other" ? "other-user"
                                                           : "");
        SystemUtils::SetAgentServiceMode(c.service);
        const size_t queriesBefore = Queries();

        manager->HandleControlConnectionDown();

        EXPECT_EQ(session->dropsCounted, c.dropsCounted);
        EXPECT_EQ(session->healthChecks, c.healthChecks);
        EXPECT_EQ(session->logouts, c.logouts);
        EXPECT_EQ(session->bounces.size(), size_t(c.bounces));
        if (c.bounces > 0) {
            // A lost channel brings no message or link, so the bounce carries empty texts and a
            // delay of -1.
            EXPECT_EQ(session->bounces[0], "|-1|");
        }
        EXPECT_EQ(session->reopens, c.reopens);
        const auto notes = listener.calls.CallsOf("Notify");
        EXPECT_EQ(notes.size(), c.warned ? 1u : 0u);
        // EXPECT_EQ does not end the test on a mismatch, so the list is checked again before
        // notes[0] is read.
        if (c.warned && !notes.empty()) {
            EXPECT_EQ(notes[0].args[1], kEvilTwinText);
            EXPECT_EQ(notes[0].args[2], "");
        }
        EXPECT_EQ(manager->GetState(), c.after);
        // A suspected evil twin and a bounce both end in AUTH_SERVER_DISCOVERY; the query count
        // tells them apart. The first enters discovery and asks at once, the second only records
        // the state and leaves the query to a later tick.
        EXPECT_EQ(Queries() > queriesBefore, c.discoveryStarted);
    }
}

// An exception from the health check is handled like the table row "health unchanged reopens": the
// state stays, no bounce is sent and the channel is opened again.
TEST_F(ServerRequestsTest, FailedHealthCheckAfterALossReopensTheChannel)
{
    Profile(false);
    manager->SetState(AUTH_COMPLETE);
    clock.Advance(seconds(600));
    session->healthThrows = true;
    manager->HandleControlConnectionDown();
    EXPECT_EQ(session->healthChecks, 1);
    EXPECT_EQ(session->reopens, 1);
    EXPECT_TRUE(session->bounces.empty());
    EXPECT_EQ(manager->GetState(), AUTH_COMPLETE);
}

TEST_F(ServerRequestsTest, NotificationShowsMessageAndUrlInAnyState)
{
    manager->SetState(LOGGED_OUT);
    // An empty pointer is accepted and shows nothing, not even a blank notification.
    manager->HandleNotification(CNotificationRequestSPtr());
    EXPECT_EQ(listener.calls.Count("Notify"), 0u);

    auto request = std::make_shared<JSON_WRAPPER::CNotificationRequest>();
    // The two-byte UTF-8 characters check that text beyond ASCII reaches the listener byte for
    // byte.
    request->SetMessage("Patch day \xc3\xa9t\xc3\xa9");
    request->SetInfoUrl("https://127.0.0.1/info");
    manager->HandleNotification(request);
    ASSERT_EQ(listener.calls.Count("Notify"), 1u);
    EXPECT_EQ(listener.calls.LastArgs("Notify"),
              (std::vector<std::string>{"en0", "Patch day \xc3\xa9t\xc3\xa9", "https://127.0.0.1/info"}));
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
}

TEST_F(ServerRequestsTest, BounceInDownLogsOutBouncesAndDiscoveryFollowsOnALaterTick)
{
    Profile(false);
    // A new manager starts in DOWN, so no SetState is needed.
    ASSERT_EQ(manager->GetState(), DOWN);
    auto request = std::make_shared<JSON_WRAPPER::CBounceRequest>();
    request->SetMessage("Moving you");
    request->SetInfoUrl("https://127.0.0.1/why");
    const size_t before = Queries();
    manager->HandleBounce(request);
    EXPECT_EQ(session->logouts, 1);
    EXPECT_EQ(session->bounces, (std::vector<std::string>{"Moving you|-1|https://127.0.0.1/why"}));
    EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
    EXPECT_TRUE(manager->GetNotifyReadyForAuth());
    // The state already says discovery, but no query has gone out; the next HandleNoOp sends it.
    EXPECT_EQ(Queries(), before);
    manager->HandleNoOp();
    EXPECT_GT(Queries(), before);

    // An empty request bounces with empty texts.
    manager->HandleBounce(CBounceRequestSPtr());
    // Reads the last entry because the first bounce is still recorded. The manager has left DOWN
    // by now, so this also shows a bounce being carried out during discovery.
    EXPECT_EQ(session->bounces.back(), "|-1|");
}

TEST_F(ServerRequestsTest, RestartSessionRecordsDiscoveryWhateverTheSoftReauthGave)
{
    for (int outcome = 0; outcome < 3; ++outcome) {
        SCOPED_TRACE(outcome);
        Fresh();
        Profile(false);
        // Soft re-authentication needs this state; the same request in LOGGED_OUT skips it, as the
        // next test shows.
        manager->SetState(AUTH_COMPLETE);
        // Outcome 0 returns QUARANTINE and 1 a different value. Outcome 2 throws before a result
        // is returned, so the value set for it is never used.
        session->softReauthResult = outcome == 0 ? QUARANTINE : static_cast<tagHealthState>(4);
        session->healthThrows = outcome == 2;
        auto request = std::make_shared<JSON_WRAPPER::CRestartSessionRequest>();
        request->SetMessage("Re-check");
        request->SetInfoUrl("https://127.0.0.1/r");
        const size_t before = Queries();
        manager->HandleRestartSession(request);
        EXPECT_EQ(session->softReauths, 1);
        EXPECT_EQ(manager->GetState(), AUTH_SERVER_DISCOVERY);
        EXPECT_TRUE(manager->GetNotifyReadyForAuth());
        // As with a bounce, discovery is recorded but not started, so the count must not move yet.
        EXPECT_EQ(Queries(), before);
        EXPECT_EQ(listener.calls.LastArgs("Notify"),
                  (std::vector<std::string>{"en0", "Re-check", "https://127.0.0.1/r"}));
    }
}

// Showing the message does not depend on the state, but re-authentication does. In LOGGED_OUT the
// request leaves the state and the ready-for-auth flag as they were, so a server cannot start a
// new login this way after a logout.
TEST_F(ServerRequestsTest, RestartSessionOutsideAuthCompleteOnlyShowsTheMessage)
{
    Profile(false);
    manager->SetState(LOGGED_OUT);
    manager->HandleRestartSession(CRestartSessionRequestSPtr());
    // Without a request there is no message, so the single notification counted further down comes
    // from the second call.
    EXPECT_EQ(listener.calls.Count("Notify"), 0u);
    auto request = std::make_shared<JSON_WRAPPER::CRestartSessionRequest>();
    request->SetMessage("Re-check");
    manager->HandleRestartSession(request);
    EXPECT_EQ(listener.calls.Count("Notify"), 1u);
    EXPECT_EQ(session->softReauths, 0);
    EXPECT_EQ(manager->GetState(), LOGGED_OUT);
    EXPECT_FALSE(manager->GetNotifyReadyForAuth());
}

} // namespace
