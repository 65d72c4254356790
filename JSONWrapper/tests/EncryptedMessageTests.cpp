#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/StatusMessage.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "common/SystemUtils/Crypto.h"
#include "common/SystemUtils/SystemUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ManualClock.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::SystemUtils;

namespace {

std::string Decipher(const Json::Value& content)
{
    return SystemUtils::DecryptData(SystemUtils::DecodeBase64(content.asString()), true);
}

// The envelope content that carries this plain text.
MessageObj Encipher(const std::string& plain)
{
    const std::string cipher = SystemUtils::EncryptData(plain, true);
    return MessageObj(SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size())));
}

int FailingRandom(unsigned char*, int)
{
    return 0;
}

} // namespace

TEST(EncryptedMessage, GoldenMessage)
{
    CEncryptedMessage m(MT_QUERY_HEALTH_STATE_CHANGE_REQUEST);
    m.SetClientId("abc");
    m.SetMessageTimeStamp(1700000000);
    ASSERT_EQ(m.Serialize(4), 0);
    EXPECT_EQ(m.m_envelope.getMemberNames(), (std::vector<std::string>{"content", "id", "name"}));
    EXPECT_EQ(m.m_envelope["id"].asInt(), 4);
    EXPECT_EQ(m.m_envelope["name"].asString(), "QueryHealthStateChangeRequest");
    const std::string plain = "{\"MessageTimeStamp\":\"1700000000\",\"id\":\"abc\"}\n";
    EXPECT_EQ(Decipher(m.m_envelope["content"]), plain);
    // Vector plus the text and its zero byte, zero-filled to whole blocks.
    const size_t cipherLength = 8 + 8 * ((plain.size() + 8) / 8);
    EXPECT_EQ(SystemUtils::DecodeBase64(m.m_envelope["content"].asString()).size(), cipherLength);
    EXPECT_EQ(m.m_envelope["content"].asString().size(), 4 * ((cipherLength + 2) / 3));

    CEncryptedMessage anonymous(MT_QUERY_HEALTH_STATE_CHANGE_REQUEST);
    anonymous.SetMessageTimeStamp(1700000000);
    anonymous.Serialize(4);
    EXPECT_EQ(Decipher(anonymous.m_envelope["content"]), "{\"MessageTimeStamp\":\"1700000000\"}\n");
}

TEST(EncryptedMessage, FirstSerializeFixesTheTimeStamp)
{
    qs_test::ManualClock clock; // 1700000000 s
    CEncryptedMessage m(MT_NONE_RESPONSE);
    ASSERT_EQ(m.Serialize(1), 0);
    EXPECT_EQ(m.GetMessageTimeStamp(), 1700000000);
    clock.Advance(std::chrono::minutes(1));
    ASSERT_EQ(m.Serialize(3), 0);
    EXPECT_EQ(m.GetMessageTimeStamp(), 1700000000);
    EXPECT_EQ(Decipher(m.m_envelope["content"]), "{\"MessageTimeStamp\":\"1700000000\"}\n");
}

TEST(EncryptedMessage, RoundTripThroughTheFrame)
{
    qs_test::ManualClock clock;
    StatusMessage sent(MT_BOUNCE_INTERFACE_RESPONSE);
    sent.SetClientId("18bcfe56800-a-00ff");
    sent.SetStatus(1);
    ASSERT_EQ(sent.Serialize(9), 0);
    CAgentJSONTransformer transformer;
    std::string frame;
    ASSERT_EQ(transformer.FormatToJSON(sent.m_envelope, &frame, true), 0);

    std::string payload;
    ASSERT_TRUE(Netstrings::Decode(frame, &payload, true));
    Message envelope;
    ASSERT_EQ(transformer.ParseJSON(payload, &envelope, true), 0);
    ASSERT_EQ(MessageConstants::GetInstance()->GetMessageType(envelope.m_name), MT_BOUNCE_INTERFACE_RESPONSE);
    StatusMessage received(MT_BOUNCE_INTERFACE_RESPONSE);
    ASSERT_EQ(received.Deserialize(envelope.m_content), 0);
    EXPECT_EQ(envelope.m_id, 9);
    EXPECT_EQ(received.GetStatus(), 1);
    EXPECT_EQ(received.GetClientId(), "18bcfe56800-a-00ff");
    EXPECT_EQ(received.GetMessageTimeStamp(), 1700000000);
}

TEST(EncryptedMessage, DeserializeReadsWhatIsThere)
{
    struct Case {
        const char* plain;
        long timeStamp;
        const char* clientId;
    } cases[] = {
        {R"({"MessageTimeStamp":"1700000000","id":"abc"})", 1700000000, "abc"},
        {R"({"MessageTimeStamp":1700000000})", 0, ""},
        {R"({"MessageTimeStamp":"17x"})", 0, ""},
        {R"({"MessageTimeStamp":" 42","id":7})", 42, ""},
        {R"({"MessageTimeStamp":"-5"})", -5, ""},
        {"{}", 0, ""},
    };
    for (const Case& c : cases) {
        CEncryptedMessage m;
        MessageObj content = Encipher(c.plain);
        ASSERT_EQ(m.Deserialize(content), 0) << c.plain;
        EXPECT_EQ(m.GetMessageTimeStamp(), c.timeStamp) << c.plain;
        EXPECT_EQ(m.GetClientId(), c.clientId) << c.plain;
        EXPECT_TRUE(m.m_contentObj.isObject()) << c.plain;
    }

    // An empty content string carries nothing: accepted, and left to the
    // server's client-id and age checks.
    CEncryptedMessage empty;
    MessageObj nothing("");
    EXPECT_EQ(empty.Deserialize(nothing), 0);
    EXPECT_EQ(empty.GetMessageTimeStamp(), 0);
    EXPECT_EQ(empty.GetClientId(), "");
}

TEST(EncryptedMessage, DeserializeFailures)
{
    struct Case {
        MessageObj content;
        const wchar_t* log;
    } cases[] = {
        {MessageObj(5), L"Invalid Content data type = 1"},
        {MessageObj(), L"Invalid Content data type = 0"},
        {MessageObj("QUJDREVGR0g="), L"Deserialize: Failed to decrypt the content"}, // never enciphered
        {Encipher("password=hunter2"), L"Deserialize: Failed to decode Json String - 16 bytes"},
        {Encipher("[1,2]"), L"Deserialize: Invalid content object data type = 6"},
    };
    for (Case& c : cases) {
        qs_test::LogCapture log;
        CEncryptedMessage m;
        EXPECT_EQ(m.Deserialize(c.content), 1) << c.content.toStyledString();
        EXPECT_TRUE(log.Contains(c.log)) << c.content.toStyledString();
        EXPECT_FALSE(log.Contains(L"hunter2"));
        EXPECT_TRUE(m.m_contentObj.isNull());
    }
}

TEST(EncryptedMessage, CipherFailureFailsSerialize)
{
    const auto previous = VELMAR_COMMON::Crypto::SetRandomSource(&FailingRandom);
    qs_test::LogCapture log;
    CEncryptedMessage m(MT_NONE_RESPONSE);
    EXPECT_EQ(m.Serialize(1), 1);
    VELMAR_COMMON::Crypto::SetRandomSource(previous);
    EXPECT_TRUE(log.Contains(L"Serialize: Failed to encrypt the content"));
    EXPECT_FALSE(m.m_envelope.isMember("content"));

    CEncryptedMessage bad(MT_NONE_RESPONSE);
    bad.m_contentObj = Json::Value("not an object");
    EXPECT_EQ(bad.Serialize(1), 1);
    EXPECT_FALSE(bad.m_envelope.isMember("content"));
}

TEST(StatusMessage, StatusIsTrueOnlyForOne)
{
    for (int status : {0, 1, 2, -1}) {
        StatusMessage sent(MT_STOP_MANAGE_RESPONSE);
        sent.SetStatus(status);
        sent.SetMessageTimeStamp(1);
        ASSERT_EQ(sent.Serialize(2), 0);
        EXPECT_EQ(Decipher(sent.m_envelope["content"]),
                  std::string("{\"MessageTimeStamp\":\"1\",\"status\":") + (status == 1 ? "true" : "false") +
                      "}\n");
        StatusMessage received(MT_STOP_MANAGE_RESPONSE);
        received.SetStatus(7);
        MessageObj content(sent.m_envelope["content"]);
        ASSERT_EQ(received.Deserialize(content), 0);
        EXPECT_EQ(received.GetStatus(), status == 1 ? 1 : 0);
    }
}

TEST(StatusMessage, FailuresKeepWhatWasReadBefore)
{
    struct Case {
        const char* plain;
        const wchar_t* log;
    } cases[] = {
        {R"({"MessageTimeStamp":"42","id":"c"})", L"Failed to retrieve status in the message contents"},
        {R"({"MessageTimeStamp":"42","id":"c","status":null})",
         L"Failed to retrieve status in the message contents"},
        {R"({"MessageTimeStamp":"42","id":"c","status":"yes"})", L"Invalid status data type = 4"},
        {R"({"MessageTimeStamp":"42","id":"c","status":1})", L"Invalid status data type = 1"},
    };
    for (const Case& c : cases) {
        qs_test::LogCapture log;
        StatusMessage m(MT_STOP_MANAGE_RESPONSE);
        MessageObj content = Encipher(c.plain);
        EXPECT_EQ(m.Deserialize(content), 1) << c.plain;
        EXPECT_TRUE(log.Contains(c.log)) << c.plain;
        EXPECT_EQ(m.GetMessageTimeStamp(), 42);
        EXPECT_EQ(m.GetClientId(), "c");
    }
    qs_test::LogCapture log;
    StatusMessage m(MT_STOP_MANAGE_RESPONSE);
    MessageObj number(3);
    EXPECT_EQ(m.Deserialize(number), 1);
    EXPECT_TRUE(log.Contains(L"Deserialize: Failed to parse message contents."));
}
