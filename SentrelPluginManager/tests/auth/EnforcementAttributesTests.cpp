// The enforcement profile of a reply: attributes to record, the caps of its
// lists, how the record is stored with the interface, and a reply of the
// local policy server that carries every attribute.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "SentrelPluginManager/auth/AuthSession.h"
#include "SentrelPluginManager/client/http/HttpAuthChannel.h"
#include "SentrelPluginManager/tests/agent/AgentCoreFixture.h"
#include "common/SystemUtils/ConsoleUser.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/TrustStore/TrustStore.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "testsupport/agentfakes/FakeAgentCore.h"
#include "testsupport/agentfakes/FakeBackendClients.h"
#include "testsupport/agentfakes/FakeUserInterface.h"
#include "testsupport/agentfakes/FakeWebAuthChannel.h"
#include "testsupport/policyserver/PolicyServer.h"

using namespace VELMAR_COMMON;
using Attrs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Attrs is a vector of pairs and not a map, so repeated names and their order reach the parser:
// SessionTimeout 10 followed by SessionTimeout 20 stays two entries. The status defaults to
// success; a test of a refused login has to pass another one.
CAuthStatusSPtr Reply(const Attrs& attrs, AuthStatusCheck status = AUTH_STATUS_SUCCESS)
{
    auto reply = std::make_shared<CAuthStatus>();
    AuthAttributeList list;
    for (const auto& a : attrs)
        list.emplace_back(a.first, a.second);
    reply->SetEnfAttributes(list);
    reply->SetStatus(status);
    return reply;
}

CEnfProfileAttrsSPtr Parse(const Attrs& attrs)
{
    return CAuthSession::GetEnfProfileAttrs(Reply(attrs), CStatusSPtr(), {});
}

// The bar goes in front of an item once there is text before it, so "s1" and "s2" give "s1|s2". An
// empty first item leaves no trace: "" and "a" give just "a".
std::string Join(const std::list<std::string>& items)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : "|") + s;
    return out;
}

// Each field of the record as text.
const std::map<std::string, std::function<std::string(const CEnfProfileAttrs&)>> kFields = {
    {"bounce", [](const CEnfProfileAttrs& a) { return std::to_string(a.IsBounce()); }},
    {"delay", [](const CEnfProfileAttrs& a) { return std::to_string(a.GetBounceDelayInSec()); }},
    {"timeout", [](const CEnfProfileAttrs& a) { return std::to_string(a.GetTimeoutInSec()); }},
    {"hcqp", [](const CEnfProfileAttrs& a) { return std::to_string(a.GetHealthCheckQuietPeriod()); }},
    {"retry", [](const CEnfProfileAttrs& a) { return std::to_string(a.GetHideRetryButton()); }},
    {"logout", [](const CEnfProfileAttrs& a) { return std::to_string(a.GetHideLogoutButton()); }},
    {"quit", [](const CEnfProfileAttrs& a) { return std::to_string(a.GetHideQuitOption()); }},
    {"messages",
     [](const CEnfProfileAttrs& a) { return StringUtils::convertWideStringToString(a.GetMessage()); }},
    {"scripts", [](const CEnfProfileAttrs& a) { return Join(a.GetAgentScripts()); }},
    {"sdk",
     [](const CEnfProfileAttrs& a) { return a.GetSDKType() + "/" + std::to_string(a.GetIsSDKTypeValid()); }},
    {"flags",
     [](const CEnfProfileAttrs& a) {
         // Four switches in one string, in this fixed order. The "flags" row expects "1101": the
         // third digit is 0 because that attribute holds "1", and it takes the word true, in upper
         // or lower case, to turn a switch on.
         return std::to_string(a.GetShowCustomRemediationUI()) +
                std::to_string(a.GetAutoUpdateAgentLibrary()) +
                std::to_string(a.GetShowPostureResultsInGuestPage()) +
                std::to_string(a.GetEnableEvilTwinDetection());
     }},
};

} // namespace

// Feeds the rows through Parse and compares one field of the record as text. They fix these rules:
// a boolean is on for the word true but not for "1" or "yes"; attribute names match by exact case,
// so "sessiontimeout" is logged as unknown; a repeated valid number or boolean takes the later
// value, whereas messages and scripts add up in order.
TEST(EnforcementAttributes, AttributeTable)
{
    // The number rows carry the edge cases. 4294967301 is 2^32 + 5, which a cut to 32 bits would
    // turn into a believable 5; the row expects it refused and the delay left at -1. 2147483647 is
    // still taken, 2147483648 is not. Text after the digits, as in "60s", refuses the whole value,
    // while the leading blanks of "  42" are skipped.
    struct Case {
        const char* label;
        // What a bad value does to an earlier good one depends on the attribute. Delay 30 followed
        // by 4294967301 stays 30, and timeout 3600 followed by "x" stays 3600, but a quiet period
        // of 24 followed by 0 goes back to -1.
        Attrs attrs;
        // Key into kFields. A name that is not in the map makes at() throw, so a mistyped row
        // fails instead of passing unnoticed.
        const char* field;
        // Text as the kFields readers give it: a number that was not given is "-1", and messages
        // are UTF-8. The literal of the UTF-8 row is split before the "e" because the hex escape
        // would otherwise take that letter in as one more digit.
        std::string expected;
        // nullptr skips the log check; it does not claim that nothing was logged. The lone "x"
        // timeout has nullptr although the same value after 3600 is expected to log. Part of a
        // line is enough, so some rows leave out the GetEnfProfileAttrs prefix.
        const wchar_t* logged; // a line the round logs, or nullptr
    } cases[] = {
        {"bounce TRUE", {{"BounceClient", "TRUE"}}, "bounce", "1", nullptr},
        {"bounce 1", {{"BounceClient", "1"}}, "bounce", "0", nullptr},
        {"bounce yes", {{"BounceClient", "yes"}}, "bounce", "0", nullptr},
        {"timeout then junk",
         {{"SessionTimeout", "3600"}, {"SessionTimeout", "x"}},
         "timeout",
         "3600",
         L"GetEnfProfileAttrs: Could read Session timeout - x"},
        {"timeout junk alone", {{"SessionTimeout", "x"}}, "timeout", "-1", nullptr},
        {"timeout with a unit",
         {{"SessionTimeout", "60s"}},
         "timeout",
         "-1",
         L"GetEnfProfileAttrs: Could read Session timeout - 60s"},
        {"timeout empty", {{"SessionTimeout", ""}}, "timeout", "-1", L"Could read Session timeout - "},
        {"timeout leading blanks", {{"SessionTimeout", "  42"}}, "timeout", "42", nullptr},
        {"timeout last wins", {{"SessionTimeout", "10"}, {"SessionTimeout", "20"}}, "timeout", "20", nullptr},
        {"delay", {{"BounceDelay", "30"}}, "delay", "30", nullptr},
        {"delay beyond 32 bits",
         {{"BounceDelay", "4294967301"}},
         "delay",
         "-1",
         L"GetEnfProfileAttrs: Could read Bounce Delay - 4294967301"},
        {"delay of 2^31",
         {{"BounceDelay", "2147483648"}},
         "delay",
         "-1",
         L"Could read Bounce Delay - 2147483648"},
        {"delay largest", {{"BounceDelay", "2147483647"}}, "delay", "2147483647", nullptr},
        {"delay refused keeps the earlier one",
         {{"BounceDelay", "30"}, {"BounceDelay", "4294967301"}},
         "delay",
         "30",
         nullptr},
        {"hcqp 0",
         {{"HealthCheckQuietPeriod", "0"}},
         "hcqp",
         "-1",
         L"GetEnfProfileAttrs: Invalid value for Health Check Quiet Period Value - 0"},
        {"hcqp -3",
         {{"HealthCheckQuietPeriod", "-3"}},
         "hcqp",
         "-1",
         L"Invalid value for Health Check Quiet Period Value - -3"},
        {"hcqp 24", {{"HealthCheckQuietPeriod", "24"}}, "hcqp", "24", nullptr},
        {"hcqp junk",
         {{"HealthCheckQuietPeriod", "a day"}},
         "hcqp",
         "-1",
         L"GetEnfProfileAttrs: Failed to convert Health Check Quiet Period Value to Int - a day"},
        {"hcqp beyond int",
         {{"HealthCheckQuietPeriod", "99999999999"}},
         "hcqp",
         "-1",
         L"Failed to convert Health Check Quiet Period Value to Int - 99999999999"},
        {"hcqp bad after good",
         {{"HealthCheckQuietPeriod", "24"}, {"HealthCheckQuietPeriod", "0"}},
         "hcqp",
         "-1",
         nullptr},
        {"two messages", {{"Message", "first"}, {"Message", "second"}}, "messages", "first\nsecond", nullptr},
        {"utf-8 message",
         {{"Message", "Gr\xc3\xbc\xc3\x9f"
                      "e"}},
         "messages",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         nullptr},
        {"scripts accumulate",
         {{"AgentScript", "{\"a\":1}"}, {"Message", "m"}, {"AgentScript", "{\"b\":2}"}},
         "scripts",
         "{\"a\":1}|{\"b\":2}",
         nullptr},
        {"case differs",
         {{"sessiontimeout", "5"}},
         "timeout",
         "-1",
         L"GetEnfProfileAttrs: Ignore unknown auth attribute: sessiontimeout=5"},
        {"empty name", {{"", "5"}}, "timeout", "-1", L"Ignore unknown auth attribute: =5"},
        {"logout not given", {{"HideRetryButton", "true"}}, "logout", "-1", nullptr},
        {"logout false", {{"HideLogoutButton", "false"}}, "logout", "0", nullptr},
        {"logout last wins",
         {{"HideLogoutButton", "false"}, {"HideLogoutButton", "True"}},
         "logout",
         "1",
         nullptr},
        {"retry", {{"HideRetryButton", "true"}}, "retry", "1", nullptr},
        {"quit", {{"HideQuitOption", "TRUE"}, {"HideQuitOption", "no"}}, "quit", "0", nullptr},
        {"sdk", {{"SDKType", "V4"}}, "sdk", "V4/1", nullptr},
        {"no sdk", {{"Message", "m"}}, "sdk", "/0", nullptr},
        {"flags",
         {{"ShowCustomRemediationUI", "true"},
          {"AutoUpdateAgentLibrary", "TRUE"},
          {"ShowPostureResultsInGuestPage", "1"},
          {"EnableEvilTwinDetection", "true"}},
         "flags",
         "1101",
         nullptr},
    };
    qs_test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One capture serves the whole table. Without this, a line logged by an earlier row could
        // satisfy the check of a later one, as several rows expect nearly the same text.
        log.Clear();
        const CEnfProfileAttrsSPtr attrs = Parse(c.attrs);
        ASSERT_TRUE(attrs);
        EXPECT_EQ(kFields.at(c.field)(*attrs), c.expected);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
}

// ToString is compared in full, so a changed default or a new field in the text has to be carried
// over here. The second record leaves out SessionTimeout and still has to show timeout=-1.
TEST(EnforcementAttributes, NoStatusGivesTheDefaultRecord)
{
    const CEnfProfileAttrsSPtr attrs = CAuthSession::GetEnfProfileAttrs(CAuthStatusSPtr(), CStatusSPtr(), {});
    ASSERT_TRUE(attrs) << "never an empty pointer";
    EXPECT_EQ(
        attrs->ToString(),
        L"bounce=false bounceDelay=-1 secs timeout=-1 secs healthcheckquietperiod=-1 secs hideretrybutton=0 "
        L"hidelogoutbutton=0 hidequitoption=0 messages='' scripts='' sdk= sdktypevalid=0 "
        L"showCustomRemediationUI=0 autoUpdateAgentLibrary=0 showPostureResultInGuestPage=0 "
        L"enableEvilTwinDetection=0");
    // The logout button has three states, but ToString prints 0 both for not given and for false.
    // The getter tells them apart, so it is checked on its own.
    EXPECT_EQ(attrs->GetHideLogoutButton(), HIDE_LOGOUT_BUTTON_NOT_GIVEN);
    EXPECT_EQ(attrs->GetMessage(), L"");

    const CEnfProfileAttrsSPtr full = Parse({{"BounceClient", "true"},
                                             {"BounceDelay", "5"},
                                             {"Message", "a"},
                                             {"Message", "b"},
                                             {"AgentScript", "s1"},
                                             {"AgentScript", "s2"},
                                             {"HideLogoutButton", "true"},
                                             {"HealthCheckQuietPeriod", "4"},
                                             {"SDKType", "V4"}});
    EXPECT_EQ(
        full->ToString(),
        L"bounce=true bounceDelay=5 secs timeout=-1 secs healthcheckquietperiod=4 secs hideretrybutton=0 "
        L"hidelogoutbutton=1 hidequitoption=0 messages='a, b' scripts='s1, s2' sdk=V4 sdktypevalid=1 "
        L"showCustomRemediationUI=0 autoUpdateAgentLibrary=0 showPostureResultInGuestPage=0 "
        L"enableEvilTwinDetection=0");
}

TEST(EnforcementAttributes, ListsAreCappedInCountAndSize)
{
    qs_test::LogCapture log;
    // With a cap of 2, messages 1 and 2 stay while 3 and 4 are dropped. It takes two dropped
    // entries to tell one warning per list from one per entry.
    qs_settings::Set("EnforcementListCountCap", "2");
    const CEnfProfileAttrsSPtr counted =
        Parse({{"Message", "1"}, {"Message", "2"}, {"Message", "3"}, {"Message", "4"}, {"AgentScript", "a"}});
    EXPECT_EQ(counted->GetMessage(), L"1\n2");
    EXPECT_EQ(Join(counted->GetAgentScripts()), "a") << "each list has its own cap";
    EXPECT_EQ(log.Count(L"GetEnfProfileAttrs: Dropping Message attributes beyond 2 entries"), 1u)
        << "one warning for the rest";
    // Takes the cap of 2 off again, so that the part below is decided by bytes and not by the
    // number of entries.
    qs_settings::Set("EnforcementListCountCap", "");

    // Against a cap of 10, "12345678" uses 8 and "abc" would make 11, so it is refused. "a" would
    // make just 9, yet it is dropped too, because the list closes at the first entry that does not
    // fit. The message is exactly 10 bytes and stays: the cap is inclusive, and the 8 bytes of
    // scripts do not count against it.
    qs_settings::Set("EnforcementListBytesCap", "10");
    const CEnfProfileAttrsSPtr sized = Parse({{"AgentScript", "12345678"},
                                              {"AgentScript", "abc"},
                                              {"AgentScript", "a"},
                                              {"Message", "0123456789"}});
    EXPECT_EQ(Join(sized->GetAgentScripts()), "12345678") << "the rest after the first that does not fit";
    EXPECT_EQ(sized->GetMessage(), L"0123456789");
    qs_settings::Set("EnforcementListBytesCap", "");

    // An entry over the cap is left out whole and not cut to length, so the message comes back
    // empty. The default cap has to stay below 300000 bytes for this check to hold.
    const std::string huge(300000, 'x');
    EXPECT_TRUE(Parse({{"Message", huge}})->GetMessage().empty()) << "the default size cap";
}

TEST(EnforcementAttributes, ProcessEnfAttrsStoresWithTheInterface)
{
    const CClientNetworkInterface iface(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2",
                                        false);
    qs_test::FakeClientInfoCollector collector;
    qs_test::FakeInterfaceStateListener listener;
    qs_test::FakeControllerNotification notification;
    auto channel = std::make_shared<qs_test::FakeWebAuthChannel>(iface);
    CAuthSession session(iface, channel, &collector, &listener, &notification, nullptr);

    // The reply is a denial, yet its attributes are stored below. What decides is that there is an
    // interface state and an evaluation result, not that the login succeeded.
    auto reply = Reply({{"SessionTimeout", "600"}}, AUTH_STATUS_DENY);
    reply->SetOpaqueAuthState("opaque-1");
    const CStatusSPtr evaluation = CStatus::Success(QUARANTINE, std::wstring());
    session.ProcessEnfAttrs(reply, evaluation, {}); // no interface state: nothing to store
    auto state = std::make_shared<CInterfaceState>("127.0.0.1", URL(), std::make_shared<CAgentSettings>());
    session.SetInterfaceState(state);
    // The calls that must store nothing come before the complete one, while the state is still
    // new; later, a record already stored would hide the difference.
    session.ProcessEnfAttrs(reply, CStatusSPtr(), {});
    EXPECT_FALSE(state->GetEnfAttrs()) << "no result: nothing";
    session.ProcessEnfAttrs(reply, evaluation, {});
    // One call fills four things on the state: the attributes, the opaque text, the login outcome
    // and the health state. The last comes from the evaluation and not from the reply.
    ASSERT_TRUE(state->GetEnfAttrs());
    EXPECT_EQ(state->GetEnfAttrs()->GetTimeoutInSec(), 600);
    EXPECT_EQ(state->GetOpaqueAuthState(), "opaque-1");
    EXPECT_FALSE(state->IsAuthSuccess());
    EXPECT_EQ(state->GetHealthState(), QUARANTINE);

    // Holding the first record keeps it alive, so its address cannot be used again for the second
    // one and comparing the two pointers is reliable.
    const CEnfProfileAttrsSPtr first = state->GetEnfAttrs();
    // No attributes, and the default success status. The timeout goes from 600 back to -1, so a
    // record is replaced and not merged with the one before, and the login outcome turns from
    // denied to success.
    session.ProcessEnfAttrs(Reply({}), evaluation, {});
    EXPECT_NE(state->GetEnfAttrs(), first) << "a new reply gives a fresh record";
    EXPECT_EQ(state->GetEnfAttrs()->GetTimeoutInSec(), -1);
    EXPECT_TRUE(state->IsAuthSuccess());
}

TEST(EnforcementAttributes, EveryAttributeOfAPolicyServerReply)
{
    qs_test::ScratchDir root;
    const std::string oldRoot = SystemUtils::GetRootFolder();
    SystemUtils::SetRootFolder(root.Path());
    // Asked for after the root has moved, so that the path belongs to the scratch root. The part
    // before the last slash is the folder to create for it.
    const std::string conf = SystemUtils::GetAgentConfFileFullPath();
    ASSERT_TRUE(qs_posix::CreateFolders(conf.substr(0, conf.rfind('/')), 0700));
    ASSERT_TRUE(qs_posix::WriteFileAtomic(
        conf, "ServerCommunicationMode=IP\nServerCertificateValidation=Required\n"));
    CAgentResourceHolder::ClearServerCertWarningUserSelection();
    // The same port goes into the client's setting and into the server's scenario below; if the
    // two differed, the client would not find the server.
    const int port = qs_test::FreePortOnEveryLoopback();
    qs_settings::Set("PolicyServerHttpsPort", std::to_string(port));
    qs_settings::Set("PolicyServerRequestTimeoutSecs", "10");
    PinConsoleUser(SystemUtils::GetCurrentProcessUsername());

    // The raw string is broken in two to insert the port. The backslashes in the AgentScript value
    // stay in the raw string and are resolved by the JSON reader, so the record holds
    // {"name":"s.sh"}. The last entry, Unknown, has to leave no trace in the expected text.
    auto server = std::make_unique<qs_policy::PolicyServer>(qs_policy::Scenario::FromJson(
        R"({"servers": {"127.0.0.1": {"httpsPort": )" + std::to_string(port) +
            R"(, "control": false, "settings": {"params": {"formType": "healthApplet", "skipHealthCheck": "true",
                "ServerCommunicationMode": "IP"}},
              "postureCheck": {"opaqueState": "op-7", "enforcement": [
                {"name": "SessionTimeout", "value": "3600"}, {"name": "BounceClient", "value": "true"},
                {"name": "BounceDelay", "value": "15"}, {"name": "AgentScript", "value": "{\"name\":\"s.sh\"}"},
                {"name": "HideRetryButton", "value": "true"}, {"name": "HideLogoutButton", "value": "false"},
                {"name": "HideQuitOption", "value": "TRUE"}, {"name": "Message", "value": "Welcome"},
                {"name": "Message", "value": "Second line"}, {"name": "HealthCheckQuietPeriod", "value": "24"},
                {"name": "SDKType", "value": "V4"}, {"name": "ShowCustomRemediationUI", "value": "true"},
                {"name": "AutoUpdateAgentLibrary", "value": "true"},
                {"name": "ShowPostureResultsInGuestPage", "value": "true"},
                {"name": "EnableEvilTwinDetection", "value": "true"}, {"name": "Unknown", "value": "x"}]}}}})",
        root.Path()));
    // The conf above sets ServerCertificateValidation to Required and the server brings its own
    // CA, so that CA has to be an anchor before the channel connects.
    qs_platform::TrustStoreAddAnchor(qs_test::FromPem(server->CaPem()).get());
    {
        // The inner block ends the life of the session and the channel before the server is taken
        // down, so neither outlives the server it talks to.
        const CClientNetworkInterface iface(L"en0", INTERFACE_WIRED, L"Ethernet", "001122334455", "127.0.0.2",
                                            false);
        qs_test::ManualClock clock;
        qs_test::FakeClientInfoCollector collector;
        collector.hostInfo.Set(CHostInfo("macOS", "arm64", "mac.example", "host-id", "Mac", "macOS 14.1"));
        qs_test::FakeInterfaceStateListener listener;
        qs_test::FakeControllerNotification notification;
        auto channel = std::make_shared<CHttpAuthChannel>(IpAddress("127.0.0.2"), iface);
        // The free port is not part of this URL; the test hands it to the client side through the
        // PolicyServerHttpsPort setting.
        const URL url("https", "127.0.0.1", "/agent", -1);
        CAgentSettingsSPtr settings = channel->Init(url, INTERFACE_WIRED, false);
        ASSERT_TRUE(settings);
        CAuthSession session(iface, channel, &collector, &listener, &notification, nullptr);
        auto state = std::make_shared<CInterfaceState>("127.0.0.1", url, settings);
        // Has to precede Authenticate: without an interface state ProcessEnfAttrs stores nothing,
        // and the checks below would find no record.
        session.SetInterfaceState(state);
        bool isError = false;
        EXPECT_TRUE(session.Authenticate(CUserAuthInfo("001122334455", "001122334455", L""),
                                         {CNetworkInterfaceInfo("127.0.0.2", "001122334455")}, isError));
        const CEnfProfileAttrsSPtr attrs = state->GetEnfAttrs();
        ASSERT_TRUE(attrs);
        EXPECT_EQ(attrs->ToString(),
                  L"bounce=true bounceDelay=15 secs timeout=3600 secs healthcheckquietperiod=24 secs "
                  L"hideretrybutton=1 hidelogoutbutton=0 hidequitoption=1 messages='Welcome, Second line' "
                  L"scripts='{\"name\":\"s.sh\"}' sdk=V4 sdktypevalid=1 showCustomRemediationUI=1 "
                  L"autoUpdateAgentLibrary=1 showPostureResultInGuestPage=1 enableEvilTwinDetection=1");
        // The hidelogoutbutton=0 above would look the same for a missing attribute; this shows
        // that the false sent by the server arrived.
        EXPECT_EQ(attrs->GetHideLogoutButton(), HIDE_LOGOUT_BUTTON_FALSE);
        EXPECT_EQ(state->GetOpaqueAuthState(), "op-7");
        EXPECT_TRUE(state->IsAuthSuccess());
        EXPECT_EQ(state->GetHealthState(), HEALTHY);
    }
    // The server stops first, then the anchors, the pinned user, the settings and the root are put
    // back. A later test in the same process would otherwise meet the port of a stopped server or
    // a scratch root that is no longer in use.
    server.reset();
    qs_platform::TrustStoreClearAddedAnchors();
    UnpinConsoleUser();
    qs_settings::Set("PolicyServerHttpsPort", "443");
    qs_settings::Set("PolicyServerRequestTimeoutSecs", "60");
    CAgentResourceHolder::ClearServerCertWarningUserSelection();
    SystemUtils::SetRootFolder(oldRoot);
}
