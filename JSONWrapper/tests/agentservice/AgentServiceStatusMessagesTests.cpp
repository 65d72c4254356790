// The agent-service status messages: encrypted round trips of the parts and
// the aggregate, their log texts, and lenient decoding of every bad shape.
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

namespace {

template <class A, class B> int RoundTrip(A& msg, B& out)
{
    EXPECT_EQ(0, msg.Serialize(7));
    MessageObj content = msg.m_envelope[Message::MSG_CONTENT_TEXT];
    return out.Deserialize(content);
}

// The deciphered body of an envelope's content.
MessageObj Body(const Json::Value& envelope)
{
    CEncryptedMessage body;
    MessageObj content = envelope[Message::MSG_CONTENT_TEXT];
    EXPECT_EQ(0, body.Deserialize(content));
    return body.m_contentObj;
}

// Decodes the plain members given into out, as if they had been sent.
template <class T> int Decode(const Json::Value& members, T& out)
{
    CEncryptedMessage carrier(out.m_type);
    carrier.m_contentObj = members;
    carrier.Serialize(3);
    MessageObj content = carrier.m_envelope[Message::MSG_CONTENT_TEXT];
    return out.Deserialize(content);
}

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(JSONUtils::DecodeFromJSON(text, v, false)) << text;
    return v;
}

TEST(AgentServiceStatus, AggregateWithOnlyTheButtonsPartEnciphersItTwice)
{
    CAgentButtonsState buttons;
    buttons.m_sIfName = L"en0";
    buttons.m_iButtonsState = CAgentButtonsState::kHideRetry | CAgentButtonsState::kHideQuit;
    CAgentServiceStatusMessage sent;
    sent.SetAgentButtonsState(buttons);
    ASSERT_EQ(0, sent.Serialize(9));

    // The aggregate's body holds the part's whole envelope, its content enciphered again.
    const MessageObj body = Body(sent.m_envelope);
    EXPECT_FALSE(body.isMember("AgentHealthStatus"));
    EXPECT_FALSE(body.isMember("AgentUpgradeInfo"));
    EXPECT_FALSE(body.isMember("AgentNotifyMessage"));
    const Json::Value& part = body["AgentButtonsState"];
    EXPECT_EQ(part["name"].asString(), "AgentButtonsState");
    EXPECT_EQ(part["id"].asInt(), 9);
    ASSERT_TRUE(part["content"].isString());
    EXPECT_EQ(part["content"].asString().find("buttonsState"), std::string::npos);
    EXPECT_EQ(Body(part)["buttonsState"].asUInt(), 5u);

    CAgentServiceStatusMessage received;
    ASSERT_EQ(0, RoundTrip(sent, received));
    EXPECT_EQ(received.GetAgentButtonsState().m_sIfName, L"en0");
    EXPECT_EQ(received.GetAgentButtonsState().m_iButtonsState, 5u);
    EXPECT_TRUE(received.GetAgentHealthStatus().m_sIfName.empty());
    EXPECT_EQ(received.GetAgentHealthStatus().m_eHealthState, VELMAR_COMMON::NOTSET);
    EXPECT_TRUE(received.GetAgentUpgradeInfo().m_sAgentVersion.empty());
    EXPECT_TRUE(received.GetAgentNotifyMessage().m_sMessage.empty());
    EXPECT_EQ(
        received.ToString(),
        L"Agent Health Status=[Interface Name= Remediation URL= Health State=NOTSET IsError=False No "
        L"messages.] Agent Upgrade Info=[Interface Name= Agent Version= Upgrade Action= Installer URL=] "
        L"Agent Button States=[Interface Name=en0 Buttons State=5]");
}

TEST(AgentServiceStatus, EmptyAggregateGivesFourDefaultPartsAndFourWarnings)
{
    CAgentServiceStatusMessage sent;
    ASSERT_EQ(0, sent.Serialize(3));
    const MessageObj body = Body(sent.m_envelope);
    for (const char* name :
         {"AgentHealthStatus", "AgentUpgradeInfo", "AgentNotifyMessage", "AgentButtonsState"})
        EXPECT_FALSE(body.isMember(name)) << name;

    qs_test::LogCapture log;
    CAgentServiceStatusMessage received;
    ASSERT_EQ(0, RoundTrip(sent, received));
    for (const wchar_t* line :
         {L"Deserialize: Agent Health Status is empty", L"Deserialize: Agent Upgrade Info is empty",
          L"Deserialize: Agent Notify Message is empty", L"Deserialize: Agent Buttons State is empty"})
        EXPECT_EQ(log.Count(line), 1u) << line;
    EXPECT_EQ(received.GetAgentButtonsState().m_iButtonsState, 0u);
    EXPECT_TRUE(received.GetAgentHealthStatus().m_messages.empty());
}

TEST(AgentServiceStatus, HealthStatusKeepsItsMessagesInOrderAndTheErrorApart)
{
    CAgentHealthStatus sent;
    sent.m_sIfName = L"en0";
    sent.m_messages = {L"first", L"", L"second"};
    sent.m_eHealthState = VELMAR_COMMON::QUARANTINE;
    sent.m_sRemediationURL = "https://fix.example/";
    sent.m_bIsError = true;
    sent.m_sErrorMessage = L"broken";
    CAgentHealthStatus received;
    ASSERT_EQ(0, RoundTrip(sent, received));
    // The empty message travels as null and is dropped.
    EXPECT_EQ(received.m_messages, (std::vector<std::wstring>{L"first", L"second"}));
    EXPECT_EQ(received.m_sErrorMessage, L"broken");
    EXPECT_TRUE(received.m_bIsError);
    EXPECT_EQ(received.m_eHealthState, VELMAR_COMMON::QUARANTINE);
    EXPECT_EQ(received.m_sRemediationURL, "https://fix.example/");
    EXPECT_EQ(received.ToString(), L"Interface Name=en0 Remediation URL=https://fix.example/ Health "
                                   L"State=QUARANTINE IsError=True Msg: first Msg: second Msg: broken");

    // Empty URL and error message read back empty, with their debug lines.
    qs_test::LogCapture log;
    CAgentHealthStatus plain;
    plain.m_sIfName = L"en0";
    CAgentHealthStatus back;
    ASSERT_EQ(0, RoundTrip(plain, back));
    EXPECT_TRUE(back.m_sRemediationURL.empty());
    EXPECT_TRUE(log.Contains(L"Deserialize: URL is empty."));
    EXPECT_TRUE(log.Contains(L"Deserialize: Message is empty."));
    EXPECT_EQ(back.ToString(),
              L"Interface Name=en0 Remediation URL= Health State=NOTSET IsError=False No messages.");
}

TEST(AgentServiceStatus, TextsOutsideAsciiSurvive)
{
    CAgentNotifyMessage sent;
    sent.m_sIfName = L"Ethernet \u00e9\u4e2d";
    sent.m_sMessage = L"V\u00e9rifiez \U0001F600";
    sent.m_sInfoURL = "https://info.example/\xc3\xa9";
    CAgentNotifyMessage received;
    ASSERT_EQ(0, RoundTrip(sent, received));
    EXPECT_EQ(received.m_sIfName, sent.m_sIfName);
    EXPECT_EQ(received.m_sMessage, sent.m_sMessage);
    EXPECT_EQ(received.m_sInfoURL, sent.m_sInfoURL);

    CAgentUpgradeInfo upgrade;
    upgrade.m_sIfName = L"en0";
    upgrade.m_sAgentVersion = "4.2.0.1";
    upgrade.m_sUpgradeAction = "AutoUpdate";
    upgrade.m_sInstallerURL = "https://dl.example/a.pkg";
    CAgentUpgradeInfo upgraded;
    ASSERT_EQ(0, RoundTrip(upgrade, upgraded));
    EXPECT_EQ(upgraded.ToString(), L"Interface Name=en0 Agent Version=4.2.0.1 Upgrade Action=AutoUpdate "
                                   L"Installer URL=https://dl.example/a.pkg");
}

TEST(AgentServiceStatus, ButtonsAboveTheSignedRangeReadBackInvalid)
{
    CAgentButtonsState sent;
    sent.m_sIfName = L"en0";
    sent.m_iButtonsState = 0x80000000u;
    ASSERT_EQ(0, sent.Serialize(3));
    EXPECT_EQ(sent.m_contentObj["buttonsState"].asUInt(), 0x80000000u);
    qs_test::LogCapture log;
    CAgentButtonsState received;
    ASSERT_EQ(0, RoundTrip(sent, received));
    EXPECT_EQ(received.m_iButtonsState, 0u);
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Buttons State data type = "));
}

TEST(AgentServiceStatus, ResetPartsAreLeftOutOfTheAggregate)
{
    CAgentNotifyMessage notify;
    notify.m_sIfName = L"en0";
    notify.m_sMessage = L"x";
    notify.Reset();
    ASSERT_EQ(0, notify.Serialize(3));
    EXPECT_TRUE(notify.m_contentObj["ifName"].isNull());
    CAgentServiceStatusMessage aggregate;
    aggregate.SetAgentNotifyMessage(notify);
    qs_test::LogCapture log;
    ASSERT_EQ(0, aggregate.Serialize(3));
    EXPECT_FALSE(Body(aggregate.m_envelope).isMember("AgentNotifyMessage"));
    EXPECT_TRUE(log.Contains(L"Serialize: Interface Name is empty for Agent Notify Message."));
}

// Every bad member keeps its default, logs its line and never fails the part.
TEST(AgentServiceStatus, BadMembersKeepDefaultsAndAreLogged)
{
    struct Case {
        const char* body;
        const wchar_t* line;
    };
    const Case health[] = {
        {R"({"ifName":[101,110,48],"messages":[[97],7,[98]],"healthStatus":1,"isError":false})",
         L"Deserialize: Invalid Messages list item data type = 1"},
        {R"({"messages":"x","healthStatus":1,"isError":false})",
         L"Deserialize: Invalid Messages list data type = 4"},
        {R"({"healthStatus":"1","isError":false})", L"Deserialize: Invalid Health State data type = 4"},
        {R"({"isError":false})", L"Deserialize: Invalid Health State data type = 0"},
        {R"({"healthStatus":1,"isError":1})", L"Deserialize: Invalid IsError data type = 1"},
        {R"({"healthStatus":1,"isError":false,"infoUrl":"https://x/"})",
         L"Deserialize: Invalid URL data type = 4"},
        {R"({"healthStatus":1,"isError":false,"message":["a","b"]})",
         L"Deserialize: Invalid Message data type = 6"},
        {R"({"healthStatus":1,"isError":false,"message":[1.5]})",
         L"Deserialize: Invalid Message data type = 6"},
    };
    for (const Case& c : health) {
        SCOPED_TRACE(c.body);
        qs_test::LogCapture log;
        CAgentHealthStatus part;
        EXPECT_EQ(0, Decode(Parse(c.body), part));
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_TRUE(part.m_sErrorMessage.empty());
        EXPECT_TRUE(part.m_sRemediationURL.empty());
    }
    {
        CAgentHealthStatus part;
        Decode(Parse(health[0].body), part);
        EXPECT_EQ(part.m_messages, (std::vector<std::wstring>{L"a", L"b"}));
        EXPECT_EQ(part.m_sIfName, L"en0");
    }

    const Case others[] = {
        {R"({"buttonsState":"5"})", L"Deserialize: Invalid Buttons State data type = 4"},
        {R"({"version":1,"upgradeAction":"DoNothing","infoUrl":"u"})",
         L"Deserialize: Invalid Agent Version data type = 1"},
        {R"({"version":"1.0.0.1","upgradeAction":[1],"infoUrl":"u"})",
         L"Deserialize: Invalid Upgrade Action data type = 6"},
        {R"({"version":"1.0.0.1","upgradeAction":"DoNothing","infoUrl":[104,116]})",
         L"Deserialize: Invalid Installer URL data type = 6"},
        {R"({"message":{"a":1}})", L"Deserialize: Invalid Message data type = 7"},
        {R"({"message":[65],"infoUrl":true})", L"Deserialize: Invalid URL data type = 5"},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.body);
        qs_test::LogCapture log;
        CAgentButtonsState buttons;
        CAgentUpgradeInfo upgrade;
        CAgentNotifyMessage notify;
        EXPECT_EQ(0, Decode(Parse(c.body), buttons));
        EXPECT_EQ(0, Decode(Parse(c.body), upgrade));
        EXPECT_EQ(0, Decode(Parse(c.body), notify));
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_EQ(buttons.m_iButtonsState, 0u);
    }
    CAgentUpgradeInfo upgrade;
    Decode(Parse(others[3].body), upgrade);
    EXPECT_TRUE(upgrade.m_sInstallerURL.empty());
    EXPECT_EQ(upgrade.m_sAgentVersion, "1.0.0.1");
}

TEST(AgentServiceStatus, AggregateBodiesThatDoNotDecodeOrHoldOddParts)
{
    qs_test::LogCapture log;
    CAgentServiceStatusMessage aggregate;
    MessageObj garbage = Json::Value("bm90IGEgY2lwaGVyIHRleHQ=");
    EXPECT_EQ(1, aggregate.Deserialize(garbage));
    EXPECT_TRUE(log.Contains(L"Deserialize: Failed to parse message contents."));
    MessageObj notText = Json::Value(5);
    EXPECT_EQ(1, aggregate.Deserialize(notText));

    // A part of a wrong type, and a part whose own content does not decipher.
    CAgentServiceStatusMessage odd;
    EXPECT_EQ(0, Decode(Parse(R"({"AgentNotifyMessage":"x","AgentButtonsState":{"content":"AAAA"},)"
                              R"("AgentHealthStatus":[1]})"),
                        odd));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Agent Notify Message data type - 4"));
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Agent Health Status data type - 6"));
    EXPECT_TRUE(odd.GetAgentButtonsState().m_sIfName.empty());
    EXPECT_EQ(odd.GetAgentButtonsState().m_iButtonsState, 0u);
}

} // namespace
