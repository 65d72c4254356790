// The authentication session's round and submit against a scripted
// web-authentication client, the recording posture-service and listener fakes
// and a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/client/http/WsHttpClient.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/agentfakes/FakeWebAuthChannel.h"

using namespace VELMAR_COMMON;
using qs_test::FakeWebAuthClient;
using Answer = qs_test::FakeWebAuthClient::Answer;

namespace {

const char* const kServer = "127.0.0.1";

// The session with its enforcement and stored-state steps recorded, and the
// quiet period forced on when asked.
class RecordingSession : public CAuthSession {
public:
    using CAuthSession::CAuthSession;

    bool InHealthCheckQuietPeriod(std::string& opaqueState) override
    {
        if (quiet)
            opaqueState = "opaque-secret";
        return quiet;
    }
    bool EstablishControlChannel() override
    {
        ++channelOpens;
        return true;
    }
    bool UpdateHealthStateInfo(const std::string& opaqueState, bool healthy) override
    {
        healthRecords.push_back(opaqueState + (healthy ? "|healthy" : "|unhealthy"));
        return true;
    }

    bool quiet = false;
    int channelOpens = 0;
    std::vector<std::string> healthRecords;
};

// Sleeps like the manual clock; the n-th sleep is interrupted.
class InterruptingClock : public qs_test::ManualClock {
public:
    void Sleep(std::chrono::milliseconds d) override
    {
        ManualClock::Sleep(d);
        if (++sleeps == interruptAt)
            throw boost::thread_interrupted();
    }
    int sleeps = 0;
    int interruptAt = -1;
};

CHealthEvaluationResponseSPtr Healthy(bool healthy = true)
{
    auto e = std::make_shared<CHealthEvaluationResponse>();
    e->SetSuccess(true);
    e->SetHealthy(healthy);
    e->SetHealthState(healthy ? HEALTHY : QUARANTINE);
    return e;
}

std::vector<std::string> Names(const AuthAttributeList& attrs)
{
    std::vector<std::string> names;
    for (const CAuthAttribute& a : attrs)
        names.push_back(a.GetName());
    return names;
}

std::string Value(const AuthAttributeList& attrs, const std::string& name)
{
    for (const CAuthAttribute& a : attrs)
        if (a.GetName() == name)
            return a.GetValue();
    return "<absent>";
}

class AuthSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        WriteConf("Required");
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
        collector.hostInfo.Set(CHostInfo("macOS", "arm64", "mac.example", "host-id", "Mac", "macOS 14.1"));
        collector.healthStatus.Set({"SOH", "V4", "4.3", "VM"});
        collector.healthResponse.Set(Healthy());
        channel = std::make_shared<qs_test::FakeWebAuthChannel>(iface);
        session =
            std::make_shared<RecordingSession>(iface, channel, &collector, &listener, &notification, nullptr);
        settings = std::make_shared<CAgentSettings>();
        Adopt();
        client().Script({FakeWebAuthClient::ReplyWith(AUTH_STATUS_SUCCESS, "", "R", "opaque-token")});
    }
    void TearDown() override
    {
        session.reset();
        UnpinConsoleUser();
        SystemUtils::SetAgentServiceMode(false);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        SystemUtils::SetRootFolder(m_oldRoot);
    }
    void WriteConf(const std::string& validation)
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "ServerCertificateValidation=" + validation + "\n"));
    }
    void Adopt() { session->SetInterfaceState(std::make_shared<CInterfaceState>(kServer, URL(), settings)); }
    FakeWebAuthClient& client() { return channel->client; }
    bool Run(bool* isError = nullptr)
    {
        bool error = false;
        const bool ok = session->Authenticate(CUserAuthInfo("alice", "pw", L""),
                                              {CNetworkInterfaceInfo("127.0.0.2", "")}, error);
        if (isError)
            *isError = error;
        return ok;
    }
    std::vector<std::string> Diagnostics(int level)
    {
        std::vector<std::string> out;
        for (const auto& c : listener.calls.CallsOf("DiagnosticLogMessage"))
            if (c.args[0] == std::to_string(level))
                out.push_back(c.args[1]);
        return out;
    }

    qs_test::ScratchDir m_root;
    std::string m_oldRoot;
    qs_test::ManualClock clock;
    qs_test::LogCapture log;
    CClientNetworkInterface iface{L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2", false};
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    std::shared_ptr<qs_test::FakeWebAuthChannel> channel;
    std::shared_ptr<RecordingSession> session;
    CAgentSettingsSPtr settings;
};

} // namespace

TEST_F(AuthSessionTest, RequestCarriesEveryAttributeInNameOrderAndLosesItsPassword)
{
    const std::string conf = SystemUtils::GetAgentConfFileFullPath();
    ASSERT_TRUE(qs_posix::WriteFileAtomic(conf.substr(0, conf.rfind('/')) + "/.agent-library-version.prop",
                                          "AGENT_LIBRARY_VERSION=4.1.0.7\n"));
    session->SetEvilTwinSuspected(true);
    EXPECT_TRUE(Run());

    const auto posts = client().Posts();
    ASSERT_EQ(posts.size(), 1u);
    const AuthAttributeList attrs = posts[0].request->GetAttributes();
    EXPECT_EQ(Names(attrs),
              (std::vector<std::string>{"Host:ActiveUserName", "Host:AgentLibraryVersion", "Host:AgentType",
                                        "Host:AgentVersion", "Host:AuthServer", "Host:EvilTwin", "Host:FQDN",
                                        "Host:HealthCheckLevel", "Host:InterfaceType", "Host:MachineType",
                                        "Host:OSArch", "Host:OSName", "Host:OSType", "Host:SDKType",
                                        "Host:SDKVersion", "Host:ServerCertificateCheck", "Host:UniqueID"}));
    EXPECT_EQ(Value(attrs, "Host:AgentLibraryVersion"), "4.1.0.7");
    EXPECT_EQ(Value(attrs, "Host:AgentType"), "SentrelAgent");
    EXPECT_EQ(Value(attrs, "Host:AgentVersion"), "6.10.1.181134");
    EXPECT_EQ(Value(attrs, "Host:EvilTwin"), "MayExist");
    EXPECT_EQ(Value(attrs, "Host:HealthCheckLevel"), "User");
    EXPECT_EQ(Value(attrs, "Host:InterfaceType"), "WIRED");
    EXPECT_EQ(Value(attrs, "Host:OSName"), "macOS 14.1");
    EXPECT_EQ(Value(attrs, "Host:ServerCertificateCheck"), "Passed");
    EXPECT_EQ(Value(attrs, "Host:UniqueID"), "host-id");
    EXPECT_EQ(posts[0].request->GetUsername(), "alice");
    EXPECT_EQ(posts[0].request->GetSoh(), "SOH");
    EXPECT_EQ(posts[0].passwordAtPost, "pw");
    EXPECT_EQ(posts[0].request->GetPassword(), "") << "wiped after the post";
    EXPECT_EQ(client().timeoutSeconds, 60);
    EXPECT_FALSE(log.Contains(L"opaque-token")) << "the opaque state is logged by length only";
}

TEST_F(AuthSessionTest, NobodyAtTheConsoleIsSystemLevelWithoutActiveUser)
{
    PinConsoleUser("");
    ASSERT_TRUE(session->SubmitWebAuthRequest("alice", "pw", "", "", "", "", ""));
    AuthAttributeList attrs = client().Posts().at(0).request->GetAttributes();
    EXPECT_EQ(Value(attrs, "Host:HealthCheckLevel"), "System");
    EXPECT_EQ(Value(attrs, "Host:ActiveUserName"), "<absent>");
    EXPECT_EQ(Value(attrs, "Host:ServerCertificateCheck"), "Passed");

    SystemUtils::SetAgentServiceMode(true);
    ASSERT_TRUE(session->SubmitWebAuthRequest("alice", "pw", "", "", "", "", ""));
    attrs = client().Posts().at(1).request->GetAttributes();
    EXPECT_EQ(Value(attrs, "Host:AgentType"), "SentrelAgentService");
    EXPECT_EQ(Value(attrs, "Host:ServerCertificateCheck"), "<absent>") << "not sent by the headless service";
}

TEST_F(AuthSessionTest, EvilTwinGoesOutInExactlyOneRequestEvenWhenItFails)
{
    client().Script({FakeWebAuthClient::Fails(Answer::Failure, "post failed"),
                     FakeWebAuthClient::ReplyWith(AUTH_STATUS_SUCCESS, "", "R")});
    session->SetEvilTwinSuspected(true);
    EXPECT_TRUE(Run());
    const auto posts = client().Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Value(posts[0].request->GetAttributes(), "Host:EvilTwin"), "MayExist");
    EXPECT_EQ(Value(posts[1].request->GetAttributes(), "Host:EvilTwin"), "<absent>");
    EXPECT_FALSE(session->IsEvilTwinSuspected());
}

TEST_F(AuthSessionTest, ServerCertificateCheckValue)
{
    struct Case {
        int action;
        int choice;
        const char* expected;
    } cases[] = {
        {3, 1, "Passed"}, {3, -1, "Passed"}, {0, 1, "Failed"}, {1, 1, "Failed"}, {2, 1, "Failed"},
        {2, 0, "Passed"}, {1, -1, "Passed"}, {5, 1, ""},       {5, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAuthSession::ServerCertCheckValue(c.action, c.choice), c.expected)
            << "action " << c.action << " choice " << c.choice;

    // Through agent.conf and the recorded choice of the selected server.
    WriteConf("WarnAndProceed");
    CAgentResourceHolder::SetServerCertWarningUserSelection(kServer, SERVER_CERT_WARNING_PROCEED);
    EXPECT_TRUE(Run());
    EXPECT_EQ(Value(client().Posts().back().request->GetAttributes(), "Host:ServerCertificateCheck"),
              "Failed");
}

TEST_F(AuthSessionTest, RefusalTexts)
{
    struct Case {
        AuthStatusCheck status;
        const char* message;
        std::wstring expected;
        bool levelTwo;
    } cases[] = {
        {AUTH_STATUS_DENY, "authentication FAILED", L"Authentication failed", true},
        {AUTH_STATUS_DENY, "", L"Authentication failed", true},
        {AUTH_STATUS_NONE, "", L"Authentication failed", true},
        {AUTH_STATUS_FAILED, "Account locked", L"Account locked", false},
        {static_cast<AuthStatusCheck>(77), "odd status", L"odd status", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        listener.calls.Clear();
        Adopt();
        client().Script({FakeWebAuthClient::ReplyWith(c.status, c.message, "R")});
        bool isError = true;
        EXPECT_FALSE(Run(&isError));
        EXPECT_FALSE(isError);
        const auto fails = listener.calls.CallsOf("AuthFail");
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].args[1], qs_test::Arg(c.expected));
        EXPECT_EQ(Diagnostics(2).size(), c.levelTwo ? 1u : 0u);
        EXPECT_FALSE(session->GetInterfaceState()->IsAuthSuccess());
    }
}

TEST_F(AuthSessionTest, HttpErrorEndsAfterOneTryAndMarksTheServer)
{
    for (int code : {404, 503}) {
        Adopt();
        client().Script({FakeWebAuthClient::Fails(Answer::HttpError, "not there", code)});
        const size_t before = client().Posts().size();
        CStatusSPtr status = session->SubmitWebAuthRequest("alice", "pw", "", "", "", "", "");
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->IsError());
        EXPECT_EQ(status->GetMsgList(), std::list<std::wstring>{L"not there"});
        EXPECT_EQ(client().Posts().size(), before + 1) << code;
        std::list<std::string> servers{kServer, "127.0.0.3"};
        EXPECT_TRUE(CAgentResourceHolder::RemoveHttpErrorAuthServerFromList(L"en0", servers)) << code;
        EXPECT_EQ(servers, std::list<std::string>{"127.0.0.3"});
    }
}

TEST_F(AuthSessionTest, OtherFailuresAreTriedFourTimesTenSecondsApart)
{
    client().Script({FakeWebAuthClient::Fails(Answer::Failure, "first"),
                     FakeWebAuthClient::Fails(Answer::Failure, "last")});
    CStatusSPtr status = session->SubmitWebAuthRequest("alice", "pw", "", "", "", "", "");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->IsError());
    EXPECT_EQ(status->GetMsgList(), std::list<std::wstring>{L"last"});
    EXPECT_EQ(client().Posts().size(), 4u);
    const auto sleeps = clock.Sleeps();
    EXPECT_EQ(sleeps.size(), 40u) << "four pauses of ten one-second steps";
    for (const auto& s : sleeps)
        EXPECT_EQ(s.count(), 1000);
    EXPECT_EQ(Diagnostics(0).back(), "en0: Sending authentication request failed");
}

TEST_F(AuthSessionTest, NoReplyAtAllIsAFailureWithOneEmptyMessage)
{
    struct Case {
        const char* label;
        std::function<void()> arrange;
    } cases[] = {
        {"no reply", [this] { client().Script({FakeWebAuthClient::Fails(Answer::NoReply)}); }},
        {"no client", [this] { channel->withClient = false; }},
        {"interface down",
         [this] {
             CClientNetworkInterface down = iface;
             down.m_sIpAddress.clear();
             session->UpdateNetworkInterfaceInfo(down);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        CStatusSPtr status = session->SubmitWebAuthRequest("alice", "pw", "", "", "", "", "");
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->IsSuccess());
        EXPECT_FALSE(status->IsError());
        EXPECT_EQ(status->GetMsgList(), std::list<std::wstring>{L""});
    }
}

TEST(AuthSessionInterrupt, InterruptInAPauseEndsTheSubmitAtOnce)
{
    qs_test::ScratchDir root;
    const std::string oldRoot = SystemUtils::GetRootFolder();
    SystemUtils::SetRootFolder(root.Path());
    InterruptingClock clock;
    clock.interruptAt = 3;
    CClientNetworkInterface iface(L"en0", INTERFACE_WIRED, L"Ethernet", "", "127.0.0.2", false);
    auto channel = std::make_shared<qs_test::FakeWebAuthChannel>(iface);
    channel->client.Script({FakeWebAuthClient::Fails(Answer::Failure, "down")});
    CAuthSession session(iface, channel, nullptr, nullptr, nullptr, nullptr);
    session.SetInterfaceState(
        std::make_shared<CInterfaceState>(kServer, URL(), std::make_shared<CAgentSettings>()));
    CStatusSPtr status = session.SubmitWebAuthRequest("alice", "pw", "", "", "", "", "");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->IsError());
    EXPECT_EQ(status->GetMsgList(), std::list<std::wstring>{L"down"});
    EXPECT_EQ(channel->client.Posts().size(), 1u);
    EXPECT_EQ(clock.sleeps, 3);
    SystemUtils::SetRootFolder(oldRoot);
}

TEST_F(AuthSessionTest, UnreadableReplyIsAnErrorWithoutFurtherTries)
{
    client().Script(
        {FakeWebAuthClient::Fails(Answer::InvalidReply, "Authentication failed: invalid response")});
    bool isError = false;
    EXPECT_FALSE(Run(&isError));
    EXPECT_TRUE(isError);
    EXPECT_EQ(client().Posts().size(), 1u);
    EXPECT_EQ(listener.calls.LastArgs("AuthFail")[1], "Authentication failed. Invalid response from server");
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(AuthSessionTest, SuccessfulRoundReportsEverywhere)
{
    EXPECT_TRUE(Run());
    EXPECT_EQ(collector.calls.Count("CollectHealthData"), 1u);
    EXPECT_EQ(collector.calls.LastArgs("ProcessHealthResponse")[0], "R");
    EXPECT_EQ(listener.calls.LastArgs("AuthSuccess")[2], "1");
    EXPECT_EQ(collector.calls.LastArgs("StartManaged"), (std::vector<std::string>{"en0", "-1"}));
    EXPECT_EQ(collector.calls.LastArgs("UpdateAuthStatus"), (std::vector<std::string>{"en0", "1", "1"}));
    EXPECT_EQ(listener.calls.Count("ShowManagedAction"), 1u);
    EXPECT_EQ(session->channelOpens, 1);
    EXPECT_EQ(session->healthRecords, std::vector<std::string>{"opaque-token|healthy"});
    EXPECT_TRUE(session->IsAuthComplete());
    EXPECT_EQ(session->GetLastAuthSessionTime(), SystemUtils::GetCurrentTimeInSeconds());
    EXPECT_THAT(Diagnostics(0), ::testing::Contains("en0: Health status - Healthy."));
}

TEST_F(AuthSessionTest, QuietPeriodRoundSkipsHealthAndServerAndTheConsoleCheck)
{
    session->quiet = true;
    PinConsoleUser("someone-else");
    EXPECT_TRUE(Run());
    EXPECT_TRUE(client().Posts().empty());
    EXPECT_EQ(collector.calls.Count("CollectHealthData"), 0u);
    EXPECT_EQ(listener.calls.LastArgs("AuthSuccess"), (std::vector<std::string>{"en0", "", "1", ""}));
    EXPECT_EQ(collector.calls.Count("StartManaged"), 1u);
    EXPECT_EQ(collector.calls.Count("UpdateAuthStatus"), 1u);
    EXPECT_EQ(listener.calls.Count("ShowManagedAction"), 1u);
    EXPECT_EQ(session->channelOpens, 1);
    EXPECT_EQ(session->GetInterfaceState()->GetOpaqueAuthState(), "opaque-secret");
    EXPECT_FALSE(log.Contains(L"opaque-secret"));

    // Outside the quiet period the other console user stops the round.
    session->quiet = false;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(client().Posts().empty());
}

TEST_F(AuthSessionTest, SkippedHealthChecksCollectNothingAndReportHealthy)
{
    settings->SetSkipHealthCheck(true);
    collector.healthResponse.Set(Healthy(false));
    client().Script({FakeWebAuthClient::ReplyWith(AUTH_STATUS_SUCCESS)});
    EXPECT_TRUE(Run());
    EXPECT_EQ(collector.calls.Count("CollectHealthData"), 0u);
    EXPECT_EQ(client().Posts().at(0).request->GetSoh(), "");
    EXPECT_EQ(listener.calls.LastArgs("AuthSuccess")[2], "1");
    EXPECT_TRUE(session->healthRecords.empty());
    EXPECT_TRUE(session->IsStatusHealthy());
}

TEST_F(AuthSessionTest, SecondSubmitOnlyAfterSuccessAndAHealthChange)
{
    struct Case {
        AuthStatusCheck first;
        bool changed;
        size_t posts;
    } cases[] = {
        {AUTH_STATUS_SUCCESS, true, 2},
        {AUTH_STATUS_SUCCESS, false, 1},
        {AUTH_STATUS_FAILED, true, 1},
    };
    for (const Case& c : cases) {
        Adopt();
        collector.healthStateChanged.Set(c.changed);
        client().Script({FakeWebAuthClient::ReplyWith(c.first, "", "R")});
        const size_t before = client().Posts().size();
        Run();
        EXPECT_EQ(client().Posts().size() - before, c.posts) << c.first << " changed " << c.changed;
    }
}

TEST_F(AuthSessionTest, RefusedRoundCompletesWithoutChannel)
{
    client().Script({FakeWebAuthClient::ReplyWith(AUTH_STATUS_FAILED, "Account locked", "R")});
    bool isError = true;
    EXPECT_FALSE(Run(&isError));
    EXPECT_FALSE(isError);
    EXPECT_TRUE(session->IsAuthComplete());
    EXPECT_NE(session->GetLastAuthSessionTime(), 0);
    EXPECT_EQ(collector.calls.Count("StartManaged"), 1u);
    EXPECT_EQ(collector.calls.LastArgs("UpdateAuthStatus"), (std::vector<std::string>{"en0", "0", "1"}));
    EXPECT_EQ(listener.calls.Count("ShowManagedAction"), 1u);
    EXPECT_EQ(session->channelOpens, 0);
}

// The refusal's own text goes to AuthFail; the notice is the enforcement
// messages, which the user would otherwise never see.
TEST_F(AuthSessionTest, RefusalShowsTheEnforcementMessagesNotTheFailure)
{
    Answer deny = FakeWebAuthClient::ReplyWith(AUTH_STATUS_DENY, "Device not registered", "R");
    deny.reply->SetEnfAttributes(
        {CAuthAttribute("Message", "See helpdesk"), CAuthAttribute("Message", "Ext 42")});
    client().Script({deny});
    EXPECT_FALSE(Run());
    EXPECT_EQ(listener.calls.LastArgs("AuthFail")[1], "Device not registered");
    const auto notices = listener.calls.CallsOf("Notify");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].args[1], "See helpdesk\nExt 42");

    // Without an enforcement message there is nothing to show.
    listener.calls.Clear();
    Adopt();
    client().Script({FakeWebAuthClient::ReplyWith(AUTH_STATUS_DENY, "Device not registered", "R")});
    EXPECT_FALSE(Run());
    EXPECT_EQ(listener.calls.Count("Notify"), 0u);
}

TEST_F(AuthSessionTest, NoStatusGivesNoAuthFail)
{
    collector.healthResponse.Set(nullptr); // the posture service gives no evaluation
    EXPECT_FALSE(Run());
    EXPECT_EQ(listener.calls.Count("AuthFail"), 0u);
    EXPECT_TRUE(log.Contains(L"Authenticate: DoAuth failed."));
    EXPECT_FALSE(session->IsAuthComplete());

    session->SetInterfaceState(nullptr);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(log.Contains(L"Authenticate: Authentication settings not identified"));
}

TEST_F(AuthSessionTest, Queries)
{
    auto vpn = std::make_shared<RecordingSession>(
        CClientNetworkInterface(L"utun1", INTERFACE_VPN, L"VPN", "", "10.0.0.2", false), channel, &collector,
        &listener, &notification, nullptr);
    settings->SetMode("auth");
    settings->SetVPNMode("health");
    vpn->SetInterfaceState(std::make_shared<CInterfaceState>(kServer, URL(), settings));
    EXPECT_TRUE(vpn->IsHealthCheckEnabled());
    EXPECT_TRUE(vpn->IsHealthCheckOnlyForVPN());
    EXPECT_FALSE(session->IsHealthCheckEnabled());
    settings->SetHealthOnly(true);
    EXPECT_TRUE(session->GetAuthStatus());
    session->Logout();
    EXPECT_FALSE(session->GetAuthStatus());
    EXPECT_FALSE(session->IsHealthCheckOnly());
    EXPECT_EQ(session->GetLogoutBounceDelay(), -1);
}

namespace {

// Answers every post with one reply document read by the real reader.
class DocumentClient : public IWebAuthServicesClient {
public:
    explicit DocumentClient(std::string body)
        : m_body(std::move(body)),
          m_reader(URL("https", kServer, "/agent", -1), IpAddress("127.0.0.2"), nullptr)
    {
    }
    CPostureNotifyResponseSPtr SendPosture(CPostureNotifyRequestSPtr) override { return nullptr; }
    CPostureReevalResponseSPtr SendPostureReeval(CPostureReevalRequestSPtr) override { return nullptr; }
    void SetConnectionRequestTimeout(int) override {}
    CAuthStatusSPtr SubmitWebAuth(CAuthRequestSPtr, bool) override
    {
        ++posts;
        return m_reader.ReadAuthStatus(m_body);
    }
    int posts = 0;

private:
    std::string m_body;
    CWsHttpClient m_reader;
};

class DocumentChannel : public qs_test::FakeWebAuthChannel {
public:
    DocumentChannel(const CClientNetworkInterface& nwIf, std::string body)
        : qs_test::FakeWebAuthChannel(nwIf), document(std::move(body))
    {
    }
    IWebAuthServicesClient* GetWebAuthServicesClient() override { return &document; }
    DocumentClient document;
};

} // namespace

TEST_F(AuthSessionTest, BadRepliesEndTheRoundWithTheirStatus)
{
    const std::string ns = "urn:quillgate:sentrel:webauth:v2";
    const auto doc = [&ns](const std::string& inner) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AuthStatus xmlns=\"" + ns + "\">" + inner +
               "</AuthStatus>";
    };
    struct Case {
        const char* label;
        std::string body;
        bool error;
        std::wstring message;
    } cases[] = {
        {"not XML", "<nope", true, L"Authentication failed. Invalid response from server"},
        {"another document", "<nope/>", true, L"Authentication failed. Invalid response from server"},
        {"odd-length Sohr", doc("<Status>SUCCESS</Status><Sohr>ABC</Sohr>"), true,
         L"Authentication failed. Invalid response from server"},
        {"no status", doc("<StatusMessage>hello</StatusMessage>"), true,
         L"Authentication failed. Invalid response from server"},
        {"unknown status", doc("<Status>MAYBE</Status>"), true,
         L"Authentication failed. Invalid response from server"},
        {"oversize message",
         doc("<Status>FAILED</Status><StatusMessage>" + std::string(100000, 'x') + "</StatusMessage>"), false,
         std::wstring(4096, L'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto documents = std::make_shared<DocumentChannel>(iface, c.body);
        RecordingSession round(iface, documents, &collector, &listener, &notification, nullptr);
        round.SetInterfaceState(std::make_shared<CInterfaceState>(kServer, URL(), settings));
        CStatusSPtr status;
        ASSERT_NO_THROW(status = round.SubmitWebAuthRequest("alice", "pw", "", "", "", "", ""));
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->IsSuccess());
        EXPECT_EQ(status->IsError(), c.error);
        EXPECT_EQ(status->GetMsgList(), std::list<std::wstring>{c.message});
        EXPECT_EQ(documents->document.posts, 1);
    }
}
