// The agent-service command messages: wire bodies, lenient decoding and
// encrypted round trips.
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

namespace {

// Serialises msg and decodes it into out through the envelope's content.
template <class A, class B> int RoundTrip(A& msg, B& out)
{
    EXPECT_EQ(0, msg.Serialize(7));
    MessageObj content = msg.m_envelope[Message::MSG_CONTENT_TEXT];
    return out.Deserialize(content);
}

// A message 74 whose plain content is the given JSON members.
int DecodeSettings(const Json::Value& members, CAgentUpdateAgentSettings& out)
{
    CEncryptedMessage carrier(MT_AGENT_UPDATE_AGENT_SETTINGS);
    carrier.m_contentObj = members;
    carrier.Serialize(3);
    MessageObj content = carrier.m_envelope[Message::MSG_CONTENT_TEXT];
    return out.Deserialize(content);
}

TEST(AgentServiceMessages, ByteArraysOfInterfaceNames)
{
    CSentrelStartReconnect ascii(L"en0");
    ascii.Serialize(1);
    ASSERT_EQ(ascii.m_contentObj["ifName"].size(), 3u);
    EXPECT_EQ(ascii.m_contentObj["ifName"][0].asInt(), 'e');
    EXPECT_EQ(ascii.m_contentObj["ifName"][2].asInt(), '0');
    EXPECT_FALSE(ascii.m_contentObj.isMember("serviceMessageType"));

    CSentrelStartReconnect wide(L"\u00e9");
    wide.Serialize(1);
    ASSERT_EQ(wide.m_contentObj["ifName"].size(), 2u);
    EXPECT_EQ(wide.m_contentObj["ifName"][0].asInt(), 0xC3 - 256);
    EXPECT_EQ(wide.m_contentObj["ifName"][1].asInt(), 0xA9 - 256);

    qs_test::LogCapture log;
    CAgentServiceMessage down;
    down.m_iServiceMessageType = CAgentServiceMessage::kInterfaceDown;
    down.Serialize(1);
    EXPECT_TRUE(down.m_contentObj["ifName"].isNull());
    EXPECT_EQ(down.m_contentObj["serviceMessageType"].asInt(), 4);
    CAgentServiceMessage back;
    EXPECT_EQ(0, RoundTrip(down, back));
    EXPECT_TRUE(back.m_sIfName.empty());
    EXPECT_EQ(back.m_iServiceMessageType, 4);
    EXPECT_TRUE(log.Contains(L"Deserialize: Interface Name is empty."));
}

TEST(AgentServiceMessages, EncryptedRoundTrips)
{
    CAgentUpdateAgentSettings settings;
    settings.m_sIfName = L"en1";
    settings.m_settings.m_bIsHealthOnly = true;
    settings.m_settings.m_SentrelMode = 3;
    settings.m_settings.m_eAuthType = 2;          // not carried
    settings.m_settings.m_sCertFilter = "filter"; // not carried
    settings.m_settings.m_sUsernameLabel = "Nom d'utilisateur";
    settings.m_settings.m_iCacheCredentialsForDays = 30;
    settings.m_settings.m_sSupportEmailAddress = "help@example.org";
    CAgentUpdateAgentSettings settingsBack;
    EXPECT_EQ(0, RoundTrip(settings, settingsBack));
    EXPECT_EQ(settingsBack.m_sIfName, L"en1");
    EXPECT_TRUE(settingsBack.m_settings.m_bIsHealthOnly);
    EXPECT_EQ(settingsBack.m_settings.m_SentrelMode, 3);
    EXPECT_EQ(settingsBack.m_settings.m_eAuthType, 1);
    EXPECT_TRUE(settingsBack.m_settings.m_sCertFilter.empty());
    EXPECT_EQ(settingsBack.m_settings.m_sUsernameLabel, "Nom d'utilisateur");
    EXPECT_EQ(settingsBack.m_settings.m_iCacheCredentialsForDays, 30);
    EXPECT_EQ(settingsBack.m_settings.m_sSupportEmailAddress, "help@example.org");

    CAgentUpdateStatusMessage status;
    status.m_sMessage = L"Checking \u00e9tat";
    status.m_sLevel = L"INFO";
    CAgentUpdateStatusMessage statusBack;
    EXPECT_EQ(0, RoundTrip(status, statusBack));
    EXPECT_EQ(statusBack.ToString(), L"Interface Name= Level=INFO Message=Checking \u00e9tat");

    CAgentDiagnosticLogMessage diag;
    diag.m_sMessage = L"line";
    diag.m_iLevel = 3;
    CAgentDiagnosticLogMessage diagBack;
    EXPECT_EQ(0, RoundTrip(diag, diagBack));
    EXPECT_EQ(diagBack.ToString(), L" Message=line Level=3");

    // A body that does not decipher fails the base (and the derived keep defaults).
    MessageObj garbage(Json::Value("not-a-cipher-text"));
    CAgentDiagnosticLogMessage bad;
    EXPECT_EQ(1, bad.Deserialize(garbage));
    CAgentUpdateAgentSettings badSettings;
    EXPECT_EQ(0, badSettings.Deserialize(garbage));
    EXPECT_EQ(badSettings.m_settings.m_iCacheCredentialsForDays, 15);
}

TEST(AgentServiceMessages, LenientSettingsDecoding)
{
    struct Case {
        const char* key;
        Json::Value value; // null: member left out
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"cacheCred", Json::Value("30"), L"Deserialize: Invalid Cache Cred data type = 4"},
        {"appMode", Json::Value(), L"Deserialize: Invalid Application Mode data type = 0"},
        {"isHealthOnly", Json::Value(1), L"Deserialize: Invalid Is Health Only data type = 1"},
        {"usernameLabel", Json::Value(7), L"Deserialize: Invalid Username Label data type = 1"},
        {"sentrelMode", Json::Value(true), L"Deserialize: Invalid Sentrel Mode data type = 5"},
    };
    for (const Case& c : cases) {
        qs_test::LogCapture log;
        Json::Value members(Json::objectValue);
        members["cacheCred"] = 20;
        members["appMode"] = 1;
        if (!c.value.isNull())
            members[c.key] = c.value;
        else
            members.removeMember(c.key);
        CAgentUpdateAgentSettings out;
        EXPECT_EQ(0, DecodeSettings(members, out)) << c.key;
        EXPECT_TRUE(log.Contains(c.logged)) << c.key;
        const tagAgentSettings defaults;
        if (std::string(c.key) == "cacheCred") {
            EXPECT_EQ(out.m_settings.m_iCacheCredentialsForDays, defaults.m_iCacheCredentialsForDays);
        }
        if (std::string(c.key) == "appMode") {
            EXPECT_EQ(out.m_settings.m_iApplicationMode, defaults.m_iApplicationMode);
        }
    }

    qs_test::LogCapture log;
    CEncryptedMessage carrier(MT_AGENT_DIAGNOSTIC_LOG_MESSAGE);
    carrier.m_contentObj = Json::Value(Json::objectValue);
    carrier.m_contentObj["level"] = "high";
    carrier.Serialize(1);
    MessageObj content = carrier.m_envelope[Message::MSG_CONTENT_TEXT];
    CAgentDiagnosticLogMessage diag;
    EXPECT_EQ(0, diag.Deserialize(content));
    EXPECT_EQ(diag.m_iLevel, 0);
    EXPECT_TRUE(log.Contains(L"Deserialize: Invalid Log Level data type = 4"));

    CAgentUpdateAgentSettings fresh;
    EXPECT_EQ(fresh.ToString(), L"Interface Name= IsHealthOnly=0 SentrelMode=0 VPNMode=0 UsernameLabel= "
                                L"PasswordLabel= CacheCred=15 ApplicationMode=2 SupportEmail= RunAsMode=0");
}

} // namespace
