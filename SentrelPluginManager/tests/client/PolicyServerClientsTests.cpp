// The policy-server HTTP clients and the authentication channel against the
// local policy server on loopback, with its CA in the trust store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/client/http/AgentAppHttpClient.h"
#include "SentrelPluginManager/client/http/AgentHttpErrorException.h"
#include "SentrelPluginManager/client/http/ControllerHttpClient.h"
#include "SentrelPluginManager/client/http/HostHttpConnClient.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"
#include "SentrelPluginManager/client/http/WsHttpClient.h"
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
#include "testsupport/agentfakes/FactoryScope.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/policyserver/PolicyServer.h"

using namespace VELMAR_COMMON;
using qs_policy::JournalEntry;
using qs_policy::PolicyServer;
using qs_policy::Scenario;
using ::testing::HasSubstr;

namespace {

const char* const kPassword = "s3cret&=pw";
const IpAddress kLocal("127.0.0.2");

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Header(const JournalEntry& e, const std::string& name)
{
    for (const auto& h : e.headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return "";
}

CClientNetworkInterface Interface(tagInterfaceType type = INTERFACE_WIRED)
{
    return CClientNetworkInterface(L"en0", type, L"Ethernet", "", "127.0.0.2", false);
}

URL Server(const std::string& host = "127.0.0.1")
{
    return URL("https", host, "/agent", -1);
}

CAuthRequestSPtr AuthRequest()
{
    auto request = std::make_shared<CAuthRequest>();
    request->SetUsername("alice");
    request->SetPassword(kPassword);
    return request;
}

CAgentSettingsSPtr Settings(bool healthOnly = false, tagAuthType authType = AUTH_TYPE_PASSWORD)
{
    auto settings = std::make_shared<CAgentSettings>();
    settings->SetHealthOnly(healthOnly);
    settings->SetAuthType(authType);
    return settings;
}

class PolicyClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRoot = SystemUtils::GetRootFolder();
        SystemUtils::SetRootFolder(m_root.Path());
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        setenv("HOME", (m_root / "home").c_str(), 1);
        WriteConf("Required");
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        m_port = qs_test::FreePortOnEveryLoopback();
        qs_settings::Set("PolicyServerHttpsPort", std::to_string(m_port));
        qs_settings::Set("PolicyServerRequestTimeoutSecs", "60");
        PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
    }
    void TearDown() override
    {
        m_server.reset();
        UnpinConsoleUser();
        qs_platform::TrustStoreClearAddedAnchors();
        qs_settings::Set("PolicyServerHttpsPort", "443");
        qs_settings::Set("PolicyServerRequestTimeoutSecs", "60");
        CAgentAppHttpClient::SetRandomSource(nullptr);
        SystemUtils::SetAgentServiceMode(false);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
        SystemUtils::SetRootFolder(m_oldRoot);
        setenv("HOME", m_oldHome.c_str(), 1);
    }
    void WriteConf(const std::string& validation, const std::string& extra = "")
    {
        const std::string path = SystemUtils::GetAgentConfFileFullPath();
        ASSERT_TRUE(qs_posix::CreateFolders(path.substr(0, path.rfind('/')), 0700));
        ASSERT_TRUE(qs_posix::WriteFileAtomic(path, "RunSentrelAs=Agent\nServerCommunicationMode=IP\n"
                                                    "ServerCertificateValidation=" +
                                                        validation + "\n" + extra));
    }
    // Servers: the JSON of the "servers" object; "PORT" stands for the shared port.
    PolicyServer& Start(const std::string& servers, const std::string& extra = "")
    {
        m_server.reset();
        const std::string json = "{\"expectedPassword\": \"" + std::string(kPassword) + "\", " + extra +
                                 "\"servers\": " + Replace(servers, "PORT", std::to_string(m_port)) + "}";
        m_server = std::make_unique<PolicyServer>(Scenario::FromJson(json, m_root.Path()));
        qs_platform::TrustStoreAddAnchor(qs_test::FromPem(m_server->CaPem()).get());
        return *m_server;
    }
    std::vector<JournalEntry> Https() const
    {
        std::vector<JournalEntry> out;
        for (const JournalEntry& e : m_server->Entries())
            if (e.channel == "https")
                out.push_back(e);
        return out;
    }

    qs_test::ScratchDir m_root;
    qs_test::LogCapture m_log;
    std::unique_ptr<PolicyServer> m_server;
    std::string m_oldRoot;
    std::string m_oldHome;
    int m_port = 0;
};

const char* const kOneServer = R"({"127.0.0.1": {"httpsPort": PORT, "control": false}})";

} // namespace

TEST(PolicyServerHostTest, HostsAndFullUris)
{
    qs_settings::Set("PolicyServerHttpsPort", "443");
    EXPECT_EQ(PolicyServerRequestHost("fe80::1"), "[fe80::1]");
    EXPECT_EQ(PolicyServerRequestHost("10.0.0.5"), "10.0.0.5");
    EXPECT_EQ(PolicyServerRequestHost("policy.example"), "policy.example");
    qs_settings::Set("PolicyServerHttpsPort", "8443");
    EXPECT_EQ(PolicyServerRequestHost("::1"), "[::1]:8443");
    EXPECT_EQ(PolicyServerRequestHost("10.0.0.5"), "10.0.0.5:8443");
    qs_settings::Set("PolicyServerHttpsPort", "443");

    CAuthServerHttpConnClient conn("10.0.0.5", "/agent", true, IpAddress());
    EXPECT_TRUE(conn.GetVerifyServerCertificate());
    EXPECT_EQ(conn.GetFullUri(""), "/agent");
    EXPECT_EQ(conn.GetFullUri("/settings"), "/agent/settings");
    EXPECT_EQ(conn.GetFullUri("settings"), "/agent/settings");
}

TEST_F(PolicyClientsTest, WebAuthPostsGoToTheirPathsFromTheBoundAddress)
{
    Start(kOneServer);
    const std::string base = PolicyServer::kWebAuthBase;
    struct Case {
        const char* label;
        CAgentSettingsSPtr settings;
        std::string authPath, notifyPath;
    } cases[] = {
        {"password", Settings(), base + "/v2/Access/Sentrel", base + "/v2/PostureNotify/Sentrel"},
        {"health only", Settings(true), base + "/v2/PostureCheck/Sentrel",
         base + "/v2/PostureNotify/Sentrel"},
        {"certificate", Settings(false, AUTH_TYPE_CERTIFICATE), base + "/v3/Access/Sentrel",
         base + "/v3/PostureNotify/Sentrel"},
        {"no settings", nullptr, base + "/v2/Access/Sentrel", base + "/v2/PostureNotify/Sentrel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = Https().size();
        CWsHttpClient client(Server(), kLocal, c.settings);
        client.SetConnectionRequestTimeout(60);
        CAuthRequestSPtr request = AuthRequest();
        CAuthStatusSPtr status = client.SubmitWebAuth(request, false);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->GetStatus(), AUTH_STATUS_SUCCESS);
        EXPECT_EQ(request->GetPassword(), "") << "cleared after the post";
        auto notify = std::make_shared<CPostureNotifyRequest>();
        EXPECT_TRUE(client.SendPosture(notify));
        EXPECT_TRUE(client.SendPostureReeval(std::make_shared<CPostureReevalRequest>()));

        const std::vector<JournalEntry> entries = Https();
        ASSERT_EQ(entries.size(), before + 3);
        const JournalEntry& auth = entries[before];
        EXPECT_EQ(auth.method, "POST");
        EXPECT_EQ(auth.path, c.authPath);
        EXPECT_EQ(auth.status, 200) << auth.error;
        EXPECT_THAT(Header(auth, "Content-Type"), HasSubstr("text/xml"));
        EXPECT_EQ(auth.peer, "127.0.0.2");
        EXPECT_EQ(auth.userName, "alice");
        EXPECT_EQ(auth.passwordMatches, 1);
        EXPECT_THAT(Header(auth, "User-Agent"), HasSubstr("Sentrel 6.10.1.181134"));
        EXPECT_EQ(entries[before + 1].path, c.notifyPath);
        EXPECT_EQ(entries[before + 2].status, 200) << entries[before + 2].error;
    }
    CWsHttpClient client(Server(), kLocal, Settings());
    EXPECT_EQ(client.GetWebAuthURL(4), "");
    EXPECT_TRUE(m_log.Contains(L"GetWebAuthURL: Invalid WebAuth URL Type - 4"));
}

TEST_F(PolicyClientsTest, ServiceModeNamesItselfInTheFirstSubmitLine)
{
    Start(kOneServer);
    const std::wstring plugin = L"SubmitWebAuth: Posting request to URL=/v2/Access/Sentrel";
    const std::wstring service =
        L"SubmitWebAuth: Sentrel running in Service mode. Posting request to URL=/v2/Access/Sentrel";
    struct Case {
        bool service;
        std::wstring logged, absent;
    } cases[] = {{true, service, plugin}, {false, plugin, service}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        m_log.Clear();
        SystemUtils::SetAgentServiceMode(c.service);
        CWsHttpClient client(Server(), kLocal, Settings());
        client.SetConnectionRequestTimeout(60);
        CAuthStatusSPtr status = client.SubmitWebAuth(AuthRequest(), false);
        SystemUtils::SetAgentServiceMode(false);
        ASSERT_TRUE(status);
        EXPECT_EQ(m_log.Count(c.logged), 1u);
        EXPECT_FALSE(m_log.Contains(c.absent));
    }
}

TEST_F(PolicyClientsTest, WebAuthFailuresRaiseTheirTexts)
{
    Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false,
                 "access": [{"http": 503}, {"http": 404}, {"http": 500}, {"body": "<nope/>"}],
                 "postureNotify": [{"http": 503}, {"body": "not xml"}],
                 "postureReeval": {"body": "<x/>"}},
              "127.0.0.3": {"httpsPort": PORT, "control": false, "certificate": "untrusted"}})");
    const std::string text380 = "Sending authentication request failed";
    CWsHttpClient client(Server(), kLocal, Settings());
    for (int status : {503, 404}) {
        CAuthRequestSPtr request = AuthRequest();
        try {
            client.SubmitWebAuth(request, false);
            ADD_FAILURE() << status;
        } catch (const AgentHttpErrorException& e) {
            EXPECT_EQ(e.GetStatusCode(), status);
            EXPECT_EQ(std::string(e.what()), text380);
        }
        EXPECT_EQ(request->GetPassword(), "");
    }
    struct Throws {
        const char* label;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"500", [&] { client.SubmitWebAuth(AuthRequest(), false); }, text380},
        {"unreadable status", [&] { client.SubmitWebAuth(AuthRequest(), false); },
         "Authentication failed: invalid response"},
        {"notification 503", [&] { client.SendPosture(std::make_shared<CPostureNotifyRequest>()); },
         "Sending posture notification request failed."},
        {"unreadable notification", [&] { client.SendPosture(std::make_shared<CPostureNotifyRequest>()); },
         "Invalid response"},
        {"unreadable re-evaluation",
         [&] { client.SendPostureReeval(std::make_shared<CPostureReevalRequest>()); },
         "Posture Re-evaluation failed: invalid response"},
    };
    for (const Throws& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const AgentHttpErrorException&) {
            ADD_FAILURE() << "an HTTP error exception";
        } catch (const AgentException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    // A transport failure: the untrusted certificate under "Required".
    CWsHttpClient untrusted(Server("127.0.0.3"), kLocal, Settings());
    try {
        untrusted.SubmitWebAuth(AuthRequest(), false);
        ADD_FAILURE() << "no exception";
    } catch (const AgentException& e) {
        EXPECT_THAT(std::string(e.what()), ::testing::StartsWith(text380 + " "));
        EXPECT_GT(std::string(e.what()).size(), text380.size() + 1);
    }
}

TEST_F(PolicyClientsTest, StoredChoiceNotToProceedSendsNothing)
{
    WriteConf("WarnAndProceed");
    Start(kOneServer);
    CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.1", SERVER_CERT_WARNING_DO_NOT_PROCEED);
    CWsHttpClient client(Server(), kLocal, Settings());
    CAuthRequestSPtr request = AuthRequest();
    EXPECT_FALSE(client.SubmitWebAuth(request, false));
    EXPECT_EQ(request->GetPassword(), kPassword) << "nothing was sent";
    EXPECT_FALSE(client.SendPosture(std::make_shared<CPostureNotifyRequest>()));
    EXPECT_FALSE(client.SendPostureReeval(std::make_shared<CPostureReevalRequest>()));

    CAgentAppHttpClient app(Server(), kLocal, Interface());
    EXPECT_FALSE(app.GetAgentSettings(INTERFACE_WIRED, false));
    EXPECT_TRUE(m_log.Contains(L"User selected not to proceed for 127.0.0.1"));
    EXPECT_TRUE(Https().empty());
}

TEST_F(PolicyClientsTest, ProbeCountsSuccessAndRedirectAsReachable)
{
    Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false, "probe": [{"http": 200}, {"http": 201},
                 {"http": 202}, {"http": 302, "location": "https://127.0.0.1/x"}, {"http": 204}, {"http": 401},
                 {"http": 404}, {"http": 500}]}})");
    CHttpAuthChannel channel(kLocal, Interface());
    for (bool expected : {true, true, true, true, false, false, false, false})
        EXPECT_EQ(channel.IsAuthServerReachable("127.0.0.1"), expected);
    for (const JournalEntry& e : Https()) {
        EXPECT_EQ(e.method, "HEAD");
        EXPECT_EQ(e.path, "/agent/index.html");
        EXPECT_EQ(e.peer, "127.0.0.2");
    }
    EXPECT_FALSE(channel.IsAuthServerReachable("127.0.0.4")) << "nothing listens there";
    EXPECT_TRUE(
        m_log.Contains(L"IsAuthServerReachable: 'en0' - Echo to 127.0.0.4 failed from Local IP: 127.0.0.2."));
}

TEST_F(PolicyClientsTest, DownloadRetriesBackToBackAndIsAlwaysVerified)
{
    Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false},
              "127.0.0.3": {"httpsPort": PORT, "control": false, "certificate": "untrusted"}})");
    const std::string missing = "https://127.0.0.1:" + std::to_string(m_port) + "/agent/scripts/missing.sh";
    CHostHttpConnClient conn("", true, IpAddress());
    struct Case {
        int count;
        size_t attempts;
    } cases[] = {{0, 1}, {-3, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        m_log.Clear();
        const size_t before = Https().size();
        EXPECT_NE(conn.DownloadFile(missing, true, m_root / "out/missing.sh", c.count), 0);
        EXPECT_EQ(Https().size() - before, c.attempts);
        EXPECT_EQ(m_log.Count(L"DownloadFile: Will try to download again."), c.attempts - 1);
    }
    const size_t before = Https().size();
    EXPECT_EQ(conn.DownloadFile("http://127.0.0.1:" + std::to_string(m_port) + "/agent/scripts/a.sh", true,
                                m_root / "out/a.sh", 1),
              -1);
    EXPECT_NE(conn.DownloadFile("https://127.0.0.3:" + std::to_string(m_port) + "/agent/scripts/a.sh", false,
                                m_root / "out/a.sh", 1),
              0)
        << "the caller's false is overridden";
    EXPECT_EQ(Https().size(), before) << "neither reached a handler";
}

TEST(ControllerFormTest, BodyEncodesAndOrdersTheFields)
{
    struct Case {
        const char* label;
        std::string user, password, macAttr, mac, body;
    } cases[] = {
        {"all three", "alice", "pw", "mac", "00:1a", "user=alice&pass=pw&mac=00%3A1a"},
        {"no MAC field name", "alice", "pw", "", "00:1a", "user=alice&pass=pw"},
        {"no MAC text", "alice", "pw", "mac", "", "user=alice&pass=pw"},
        {"separators encoded", "a&b=c", "p=w&x y", "", "", "user=a%26b%3Dc&pass=p%3Dw%26x%20y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CControllerHttpClient::BuildFormData("user", c.user, "pass", c.password, c.macAttr, c.mac),
                  c.body)
            << c.label;
}

TEST_F(PolicyClientsTest, FormSubmitPostsOverHttpsOnly)
{
    Start(kOneServer);
    CAgentSettingsSPtr settings = Settings();
    settings->SetRequestMode(REQUEST_MODE_FORM_SUBMIT);
    settings->SetUsernameAttr("username");
    settings->SetPasswordAttr("password");
    settings->SetFormSubmitUrl("/controller/login");
    settings->SetFormSubmitMethod("get");
    CControllerHttpClient client(Server(), kLocal, settings);
    EXPECT_TRUE(client.SubmitForm("alice", kPassword, ""));
    std::vector<JournalEntry> entries = Https();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].endpoint, "formSubmit");
    EXPECT_EQ(entries[0].method, "POST") << "credentials never go in a URL";
    EXPECT_EQ(entries[0].passwordMatches, 1);
    EXPECT_THAT(Header(entries[0], "Content-Type"), HasSubstr("application/x-www-form-urlencoded"));

    settings->SetFormSubmitUrl("http://127.0.0.1:" + std::to_string(m_port) + "/controller/login");
    EXPECT_FALSE(client.SubmitForm("alice", kPassword, ""));
    settings->SetLogoutUrl("http://127.0.0.1/controller/logout");
    settings->SetLogoutSubmitMethod("POST");
    EXPECT_FALSE(client.Logout(false));
    settings->SetLogoutUrl("");
    EXPECT_FALSE(client.Logout(false));
    EXPECT_TRUE(m_log.Contains(L"Logout: Skip logout - logout URL or method not present"));
    EXPECT_EQ(Https().size(), 1u);

    settings->SetLogoutUrl("/controller/logout");
    auto response = client.Logout(false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 200);
}

TEST_F(PolicyClientsTest, StatusPollSleepsOnTheProcessClock)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* label;
        std::string answers;
        bool status;
        std::vector<milliseconds> sleeps;
    } cases[] = {
        {"deny at once", R"([{"status": "DENY"}])", true, {milliseconds(1000)}},
        {"no status five times",
         R"([{"http": 500}])",
         false,
         {milliseconds(1000), milliseconds(3000), milliseconds(3000), milliseconds(3000),
          milliseconds(3000)}},
        {"error ends the poll",
         R"([{"http": 500}, {"status": "ERROR"}])",
         false,
         {milliseconds(1000), milliseconds(3000)}},
        {"a redirect gives nothing",
         R"([{"http": 302, "location": "https://127.0.0.1/x"}])",
         false,
         {milliseconds(1000), milliseconds(3000), milliseconds(3000), milliseconds(3000),
          milliseconds(3000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false, "statusPoll": )" + c.answers + "}}");
        qs_test::ManualClock clock;
        CControllerHttpClient client(Server(), kLocal, Settings());
        CAuthStatusSPtr status = client.PollRequestStatus("/status");
        EXPECT_EQ(static_cast<bool>(status), c.status);
        if (status) {
            EXPECT_EQ(status->GetStatus(), AUTH_STATUS_DENY);
        }
        EXPECT_EQ(clock.Sleeps(), c.sleeps);
    }
}

TEST_F(PolicyClientsTest, FailedFetchesGiveNoSettings)
{
    // 2 MiB of agent parameters, written as a JSON text inside the scenario.
    const std::string huge = "{\\\"k\\\": \\\"" + std::string(2 * 1024 * 1024, 'a') + "\\\"}";
    Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false, "settings": [
                 {"http": 302, "location": "https://127.0.0.1/elsewhere"}, {"http": 404}, {"body": ""},
                 {"body": "[1, 2]"}, {"body": "{\"interfaces\": \"WIRED\", \"nodeIp\": [1, 2]}"}, {"body": "{\"a\": "},
                 {"body": ")" +
          huge +
          R"("}, {"noAnswer": true}]},
              "127.0.0.3": {"httpsPort": PORT, "control": false, "certificate": "untrusted"}})");
    CAgentAppHttpClient client(Server(), kLocal, Interface());
    struct Case {
        const char* label;
        std::wstring logged;
    } cases[] = {
        {"redirect", L"FollowRedirect is Not implemented."},
        {"404", L"Caught exception - Getting agent settings failed."},
        {"empty body", L"Agent settings returned by agent app is empty"},
        {"not an object", L"Failed to parse Agent Settings Json string"},
        {"numbers in a list", L"Caught exception - "},
        {"malformed", L"Failed to parse Agent Settings Json string"},
        {"huge", L"Failed to parse Agent Settings Json string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_log.Clear();
        EXPECT_FALSE(client.GetAgentSettings(INTERFACE_WIRED, false));
        EXPECT_FALSE(client.GetIsServerCertError());
        EXPECT_TRUE(m_log.Contains(c.logged));
    }
    // The next answer never comes: a client with a short whole-request limit
    // gives up (the huge reply above keeps the fixture's ample one).
    qs_settings::Set("PolicyServerRequestTimeoutSecs", "2");
    CAgentAppHttpClient impatient(Server(), kLocal, Interface());
    m_log.Clear();
    EXPECT_FALSE(impatient.GetAgentSettings(INTERFACE_WIRED, false));
    EXPECT_FALSE(impatient.GetIsServerCertError());
    EXPECT_TRUE(m_log.Contains(L"Failed to fetch agent settings"));
    CAgentAppHttpClient untrusted(Server("127.0.0.3"), kLocal, Interface());
    EXPECT_FALSE(untrusted.GetAgentSettings(INTERFACE_WIRED, false));
    EXPECT_TRUE(untrusted.GetIsServerCertError());
    EXPECT_TRUE(Https().size() >= 8u);
    const JournalEntry first = Https().front();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path, "/agent/settings");
    EXPECT_EQ(first.peer, "127.0.0.2");
}

TEST_F(PolicyClientsTest, UpdateDecision)
{
    const std::string otherUser = "someone-else";
    struct Case {
        const char* label;
        bool service;
        std::string localValidation;
        std::string params; // besides nodeIp
        int type;
        bool activeUser, loggedOut;
        bool updates;
        std::wstring logged;
        bool clearsChoices;
    } cases[] = {
        {"managed type", false, "Required", R"("interfaces": "WIRED")", INTERFACE_WIRED, true, false, true,
         L"", false},
        {"type not managed", false, "Required", R"("interfaces": "WIRED")", INTERFACE_WIRELESS, true, false,
         false, L"as it is not an allowed type: 1", false},
        {"changed communication mode", false, "Required",
         R"("interfaces": "WIRED", "ServerCommunicationMode": "HostName")", INTERFACE_WIRELESS, true, false,
         true, L"Detected change in ServerCommunicationMode", false},
        {"another user, changed run mode", false, "Required",
         R"("interfaces": "WIRED", "RunSentrelAs": "Service")", INTERFACE_WIRED, false, false, true,
         L"Detected change in RunAs mode", false},
        {"another user, nothing changed", false, "Required", R"("interfaces": "WIRED")", INTERFACE_WIRED,
         false, false, false, L"is currently Active", false},
        {"logged out with load balance", false, "Required",
         R"("interfaces": "WIRED", "RunSentrelAs": "Service", "EnableClientLoadBalance": "TRUE")",
         INTERFACE_WIRED, true, true, false, L"is in LOGGED_OUT state and Client Load Balance is enabled",
         false},
        {"stronger validation action", false, "WarnAndProceed",
         R"("ServerCertificateValidation": "Required")", INTERFACE_WIRELESS, true, false, true,
         L"Detected change in ServerCertValidation", true},
        {"weaker validation action", false, "Required", R"("ServerCertificateValidation": "Skip")",
         INTERFACE_WIRED, true, false, false, L"Refused ServerCertValidation Action", false},
        {"unverified server, changed run mode", false, "Skip", R"("RunSentrelAs": "Service")",
         INTERFACE_WIRELESS, true, false, false, L"", false},
        {"agent level, nothing changed", false, "Required", R"("interfaces": "WIRED")", kNoInterfaceType,
         true, false, false, L"", false},
        // The headless service: nobody at the console vetoes nothing, and only
        // the run mode forces the update.
        {"service, nobody at the console, managed type", true, "Required", R"("interfaces": "WIRED")",
         INTERFACE_WIRED, false, false, true, L"", false},
        {"service, changed run mode", true, "Required", R"("interfaces": "WIRED", "RunSentrelAs": "Service")",
         INTERFACE_WIRELESS, false, false, true, L"Detected change in RunAs mode", false},
        {"service, changed communication mode", true, "Required",
         R"("interfaces": "WIRED", "ServerCommunicationMode": "HostName")", INTERFACE_WIRELESS, false, false,
         false, L"as it is not an allowed type: 1", false},
        {"service, stronger validation action", true, "WarnAndProceed",
         R"("interfaces": "WIRED", "ServerCertificateValidation": "Required")", INTERFACE_WIRELESS, false,
         false, false, L"as it is not an allowed type: 1", false},
        {"service, agent level, nothing changed", true, "Required", R"("interfaces": "WIRED")",
         kNoInterfaceType, false, false, false, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SystemUtils::SetAgentServiceMode(false);
        WriteConf(c.localValidation, "AuthServers=192.0.2.1\n");
        std::string params = c.params + R"(, "nodeIp": ["192.0.2.7"])";
        if (params.find("RunSentrelAs") == std::string::npos)
            params += R"(, "RunSentrelAs": "Agent")";
        if (params.find("ServerCommunicationMode") == std::string::npos)
            params += R"(, "ServerCommunicationMode": "IP")";
        Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false, "settings": {"params": {)" + params +
              "}}}}");
        CAgentResourceHolder::SetServerCertWarningUserSelection("192.0.2.99", SERVER_CERT_WARNING_PROCEED,
                                                                "ab");
        if (c.localValidation == "Skip") // a server once seen goes unverified under Skip
            CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.1", SERVER_CERT_WARNING_PROCEED,
                                                                    "ab");
        // After the choices: the service stores none of its own.
        SystemUtils::SetAgentServiceMode(c.service);
        qs_test::FactoryScope scope;
        qs_test::FakeClientInfoCollector& collector = scope.Collector();
        PinConsoleUser(c.activeUser ? SystemUtils::GetCurrentProcessUsername() : otherUser);
        m_log.Clear();

        CAgentAppHttpClient client(Server(), kLocal, Interface());
        ASSERT_TRUE(client.GetAgentSettings(static_cast<tagInterfaceType>(c.type), c.loggedOut));
        EXPECT_EQ(m_log.Contains(L"' - Updating agent settings"), c.updates);
        EXPECT_EQ(m_log.Contains(L"' - NOT Updating agent settings"), !c.updates);
        EXPECT_EQ(collector.calls.Count("UpdateAgentConf"), c.updates ? 1u : 0u);
        if (!c.logged.empty()) {
            EXPECT_TRUE(m_log.Contains(c.logged));
        }
        if (c.type == kNoInterfaceType) {
            EXPECT_FALSE(m_log.Contains(L"not an allowed type"));
        }
        const bool cleared = CAgentResourceHolder::GetServerCertWarningUserSelection("192.0.2.99") ==
                             SERVER_CERT_WARNING_SELECTION_NONE;
        EXPECT_EQ(cleared, c.clearsChoices);
        CAgentResourceHolder::ClearServerCertWarningUserSelection();
    }
    SystemUtils::SetAgentServiceMode(false);

    // From an unverified server a managed type updates the lists, but the run
    // mode, the action and the communication mode keep their lines as they are.
    WriteConf("Skip", "AuthServers=192.0.2.1\n");
    Start(
        R"({"127.0.0.1": {"httpsPort": PORT, "control": false, "settings": {"params": {"interfaces": "WIRED",
                 "RunSentrelAs": "Service", "ServerCommunicationMode": "FQDN",
                 "ServerCertificateValidation": "Required", "nodeIp": ["192.0.2.7"]}}}})");
    CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.1", SERVER_CERT_WARNING_PROCEED, "ab");
    qs_test::FactoryScope scope;
    qs_test::FakeClientInfoCollector& collector = scope.Collector();
    PinConsoleUser(SystemUtils::GetCurrentProcessUsername());
    CAgentAppHttpClient client(Server(), kLocal, Interface());
    ASSERT_TRUE(client.GetAgentSettings(INTERFACE_WIRED, false));
    ASSERT_EQ(collector.calls.Count("UpdateAgentConf"), 1u);
    const std::string text = collector.calls.LastArgs("UpdateAgentConf").at(0);
    EXPECT_THAT(text, HasSubstr("AuthServers=192.0.2.7"));
    for (const char* line :
         {"RunSentrelAs=Agent\n", "ServerCommunicationMode=IP\n", "ServerCertificateValidation=Skip\n"})
        EXPECT_THAT(text, HasSubstr(line));
}

namespace {

std::list<std::string> Lists(CAgentAppHttpClient& client, const std::string& json, bool ipv6,
                             ServerCommunicationModeType mode = SERVER_COMMUNICATION_MODE_IP,
                             bool loadBalance = false)
{
    auto document = std::make_shared<CJsonWrapper>(json);
    std::list<std::string> out;
    if (ipv6)
        client.GetIPv6AuthServerListsFromAgentSettings(document, mode, loadBalance, out);
    else
        client.GetAuthServerListsFromAgentSettings(document, mode, loadBalance, out);
    return out;
}

} // namespace

TEST(ServerListsTest, OverrideDomainAndNonDomainServers)
{
    qs_test::LogCapture log;
    CAgentAppHttpClient client;
    const std::string example =
        R"({"nodeIp": ["192.0.2.1", "192.0.2.2", "192.0.2.3"], "nodeIpv6": ["2001:db8::1"],
        "domain": "corp", "nodes": {"corp": ["192.0.2.2"]}, "domainNodes": {"corp": [" 192.0.2.9 ", "2001:db8::9"]}})";
    using L = std::list<std::string>;
    EXPECT_EQ(Lists(client, example, false), (L{"192.0.2.9", "192.0.2.2", "192.0.2.1", "192.0.2.3"}));
    EXPECT_EQ(Lists(client, example, true), (L{"2001:db8::9", "2001:db8::1"}));

    const std::string noDomain = R"({"nodeIp": ["192.0.2.1", "192.0.2.2", "192.0.2.3"], "domain": "",
        "nodes": {"corp": ["192.0.2.2"]}, "domainNodes": {"corp": ["192.0.2.9"]}})";
    EXPECT_EQ(Lists(client, noDomain, false), (L{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));

    const std::string unknownDomain = R"({"nodeIp": ["192.0.2.1", "192.0.2.2"], "domain": "other",
        "nodes": {"corp": ["192.0.2.2"]}})";
    EXPECT_EQ(Lists(client, unknownDomain, false), (L{"192.0.2.1", "192.0.2.2"}));

    const std::string details = R"({"nodeIp": ["192.0.2.1", "192.0.2.2", "192.0.2.3", ""],
        "nodeDetails": [{"192.0.2.1": {"hostName": "srv1", "fqdn": "srv1.corp"}},
                        {"192.0.2.2": {"hostName": "", "fqdn": ""}}]})";
    EXPECT_EQ(Lists(client, details, false, SERVER_COMMUNICATION_MODE_HOSTNAME),
              (L{"srv1", "192.0.2.2", "192.0.2.3"}));
    EXPECT_TRUE(log.Contains(L"Found empty HostName for 192.0.2.2. Using IP address - 192.0.2.2"));
    EXPECT_TRUE(log.Contains(L"192.0.2.3 not found in Node Details Map."));
    EXPECT_EQ(Lists(client, details, false, SERVER_COMMUNICATION_MODE_FQDN),
              (L{"srv1.corp", "192.0.2.2", "192.0.2.3"}));
    EXPECT_EQ(Lists(client, details, false), (L{"192.0.2.1", "192.0.2.2", "192.0.2.3", ""}))
        << "IP mode passes items through";
}

TEST(AgentAppClientTest, TrapUrlPlaceholdersAnswerNothing)
{
    CAgentAppHttpClient client;
    EXPECT_EQ(client.GetRedirectLocation(std::make_shared<CHttpResponse>(302, "https://trap.example/")), "");
    EXPECT_FALSE(client.GetTrapUrlResponse("https://trap.example/"));
    EXPECT_FALSE(client.FollowTrapUrl("https://trap.example/"));
    EXPECT_FALSE(client.DoTrapUrlRedirect("https://trap.example/", true));
}

TEST(ServerListsTest, ShuffleCallsTheGeneratorWithTwoToN)
{
    std::vector<int> calls;
    CAgentAppHttpClient::SetRandomSource([&calls](int n) {
        calls.push_back(n);
        return 0;
    });
    qs_test::LogCapture log;
    CAgentAppHttpClient client;
    std::list<std::string> one{"a"};
    client.ShuffleList(one);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(log.Contains(L"ShuffleList"));
    std::list<std::string> four{"a", "b", "c", "d"};
    client.ShuffleList(four);
    EXPECT_EQ(calls, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(four, (std::list<std::string>{"d", "a", "b", "c"}));
    CAgentAppHttpClient::SetRandomSource(nullptr);
    for (int i = 0; i < 50; ++i) {
        const int r = CAgentAppHttpClient::CustomRandomNoGenerator(3);
        EXPECT_TRUE(r >= 0 && r < 3) << r;
    }
}

namespace {

struct ChannelCounts {
    int appClients = 0;
    int controllers = 0;
    int webAuthClients = 0;
    int controllersDeleted = 0;
    int controllerRebinds = 0;
    bool cancelledBeforeDelete = false;
};

class CountedController : public CControllerHttpClient {
public:
    CountedController(const URL& url, IpAddress local, CAgentSettingsSPtr settings, ChannelCounts& counts)
        : CControllerHttpClient(url, local, std::move(settings)), m_counts(counts)
    {
    }
    ~CountedController() override
    {
        ++m_counts.controllersDeleted;
        // A cancelled client's transfers abort before they reach the server.
        m_counts.cancelledBeforeDelete = !m_WebAuthServiceConn->Submit("/status", "", "", true, false);
    }
    void SetLocalAddress(IpAddress address) override
    {
        ++m_counts.controllerRebinds;
        CControllerHttpClient::SetLocalAddress(address);
    }

private:
    ChannelCounts& m_counts;
};

class CountingChannel : public CHttpAuthChannel {
public:
    CountingChannel(IpAddress local, const CClientNetworkInterface& nwIf, ChannelCounts& counts)
        : CHttpAuthChannel(local, nwIf), m_counts(counts)
    {
    }

protected:
    CAgentAppHttpClient* NewAgentAppClient(const URL& url) override
    {
        ++m_counts.appClients;
        return CHttpAuthChannel::NewAgentAppClient(url);
    }
    CControllerHttpClient* NewControllerClient(const URL& url, CAgentSettingsSPtr settings) override
    {
        ++m_counts.controllers;
        return new CountedController(url, GetLocalAddr(), std::move(settings), m_counts);
    }
    CWsHttpClient* NewWebAuthClient(const URL& url, CAgentSettingsSPtr settings) override
    {
        ++m_counts.webAuthClients;
        return CHttpAuthChannel::NewWebAuthClient(url, std::move(settings));
    }

private:
    ChannelCounts& m_counts;
};

} // namespace

TEST_F(PolicyClientsTest, ChannelKeepsItsClientsPerHost)
{
    Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false,
                 "settings": [{"params": {"requestMode": "WebAuth"}}, {"params": {"requestMode": "WebAuth"}},
                              {"http": 404}]}})");
    ChannelCounts counts;
    CountingChannel channel(kLocal, Interface(), counts);
    EXPECT_THROW(channel.GetWebAuthServicesClient(), AgentException);
    EXPECT_FALSE(channel.GetIsServerCertError());

    ASSERT_TRUE(channel.Init(Server("127.0.0.1"), INTERFACE_WIRED, false));
    IWebAuthServicesClient* first = channel.GetWebAuthServicesClient();
    EXPECT_TRUE(first);
    EXPECT_EQ(channel.GetControllerConn(), nullptr);
    ASSERT_TRUE(channel.Init(Server("127.0.0.1"), INTERFACE_WIRED, false));
    EXPECT_EQ(counts.appClients, 1) << "same host: the settings client stays";
    EXPECT_EQ(counts.webAuthClients, 2);

    // A failed fetch keeps the earlier clients.
    IWebAuthServicesClient* second = channel.GetWebAuthServicesClient();
    EXPECT_FALSE(channel.Init(Server("127.0.0.1"), INTERFACE_WIRED, false));
    EXPECT_EQ(channel.GetWebAuthServicesClient(), second);
    EXPECT_FALSE(channel.GetIsServerCertError());

    EXPECT_FALSE(channel.Init(Server("127.0.0.3"), INTERFACE_WIRED, false)) << "nothing listens there";
    EXPECT_EQ(counts.appClients, 2) << "another host: a new settings client";
    EXPECT_EQ(channel.GetWebAuthServicesClient(), second);
}

TEST_F(PolicyClientsTest, FormSubmitChannelSharesOneClient)
{
    Start(R"({"127.0.0.1": {"httpsPort": PORT, "control": false,
                 "settings": {"params": {"requestMode": "FormSubmit"}}}})");
    ChannelCounts counts;
    {
        CountingChannel channel(kLocal, Interface(), counts);
        ASSERT_TRUE(channel.Init(Server(), INTERFACE_WIRED, false));
        IControllerClient* controller = channel.GetControllerConn();
        IWebAuthServicesClient* webAuth = channel.GetWebAuthServicesClient();
        ASSERT_TRUE(controller && webAuth);
        EXPECT_EQ(dynamic_cast<CControllerHttpClient*>(controller),
                  dynamic_cast<CControllerHttpClient*>(webAuth));
        EXPECT_EQ(counts.webAuthClients, 0);

        channel.SetLocalAddr(IpAddress("127.0.0.3"));
        EXPECT_EQ(counts.controllerRebinds, 1) << "one object, re-bound once";
        EXPECT_TRUE(webAuth->SendPosture(std::make_shared<CPostureNotifyRequest>()));
        EXPECT_TRUE(channel.IsAuthServerReachable("127.0.0.1"));
        for (const JournalEntry& e : Https()) {
            if (e.endpoint != "settings") {
                EXPECT_EQ(e.peer, "127.0.0.3") << e.endpoint;
            }
        }
    }
    EXPECT_EQ(counts.controllers, 1);
    EXPECT_EQ(counts.controllersDeleted, 1);
    EXPECT_TRUE(counts.cancelledBeforeDelete);
}

TEST_F(PolicyClientsTest, ProceedHoldsOnlyForTheAcceptedCertificate)
{
    WriteConf("WarnAndProceed");
    Start(R"({"127.0.0.3": {"httpsPort": PORT, "control": false, "certificate": "untrusted",
                 "settings": {"params": {"requestMode": "WebAuth"}}},
              "127.0.0.4": {"httpsPort": PORT, "control": false, "certificate": "untrusted",
                 "settings": {"params": {"requestMode": "WebAuth"}}}})");
    CHttpAuthChannel channel(kLocal, Interface());

    // No choice yet: verified and refused; the channel keeps the certificate that failed.
    EXPECT_FALSE(channel.Init(Server("127.0.0.3"), INTERFACE_WIRED, false));
    EXPECT_TRUE(channel.GetIsServerCertError());
    const std::string accepted = channel.GetServerCertFingerprint();
    ASSERT_EQ(accepted.size(), 64u);
    EXPECT_TRUE(Https().empty());

    // The user goes on with that certificate: the fetch and the posts go out, chain unchecked.
    CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.3", SERVER_CERT_WARNING_PROCEED,
                                                            accepted);
    ASSERT_TRUE(channel.Init(Server("127.0.0.3"), INTERFACE_WIRED, false));
    EXPECT_FALSE(channel.GetIsServerCertError());
    EXPECT_EQ(channel.GetServerCertFingerprint(), "");
    EXPECT_TRUE(channel.GetWebAuthServicesClient()->SubmitWebAuth(AuthRequest(), false));
    ASSERT_EQ(Https().size(), 2u);
    EXPECT_EQ(Https()[1].passwordMatches, 1);

    // The same choice does not cover another certificate: a certificate failure, nothing sent,
    // and the new certificate is the one kept.
    CAgentResourceHolder::SetServerCertWarningUserSelection("127.0.0.4", SERVER_CERT_WARNING_PROCEED,
                                                            accepted);
    EXPECT_FALSE(channel.Init(Server("127.0.0.4"), INTERFACE_WIRED, false));
    EXPECT_TRUE(channel.GetIsServerCertError());
    const std::string other = channel.GetServerCertFingerprint();
    EXPECT_EQ(other.size(), 64u);
    EXPECT_NE(other, accepted);
    CWsHttpClient posts(Server("127.0.0.4"), kLocal, Settings());
    CAuthRequestSPtr request = AuthRequest();
    EXPECT_THROW(posts.SubmitWebAuth(request, false), AgentException);
    EXPECT_EQ(Https().size(), 2u);
    EXPECT_TRUE(m_log.Contains(L"is not the accepted one"));
}
