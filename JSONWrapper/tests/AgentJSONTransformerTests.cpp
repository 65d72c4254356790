#include <gtest/gtest.h>

#include <list>
#include <string>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

TEST(AgentJSONTransformer, PingFrameIsExact)
{
    Message ping(MT_PING_REQUEST);
    ASSERT_EQ(ping.Serialize(5), 0);
    CAgentJSONTransformer transformer;
    std::string frame;
    ASSERT_EQ(transformer.FormatToJSON(ping.m_envelope, &frame, true), 0);
    EXPECT_EQ(frame, "30:{\"id\":5,\"name\":\"PingRequest\"}\n,");
    EXPECT_EQ(transformer.FormatToJSON(ping.m_envelope, nullptr, true), 1);

    std::string payload;
    ASSERT_TRUE(Netstrings::Decode(frame, &payload, true));
    Message received;
    ASSERT_EQ(transformer.ParseJSON(payload, &received, true), 0);
    EXPECT_EQ(received.m_id, 5);
    EXPECT_EQ(received.m_name, "PingRequest");
    EXPECT_TRUE(received.m_content.isNull());
    EXPECT_EQ(received.m_type, MT_NO_TYPE);
}

TEST(AgentJSONTransformer, ParseJSONCases)
{
    struct Case {
        const char* text;
        int result;
        const wchar_t* log;
    } cases[] = {
        {R"({"id":3,"name":"Banner","content":"QQ=="})", 0, nullptr},
        {R"({"id":3,"name":"Banner","content":true})", 0, nullptr},
        {R"({"name":"Banner"})", 1, L"Wrong message format. Missing id information"},
        {R"({"id":"3","name":"Banner"})", 1, L"Bad message data type for the key id"},
        {R"({"id":3,"name":5})", 1, L"Bad message data type for the key name"},
        {R"({"id":3,"name":[1]})", 1, L"Bad message data type for the key name"},
        {R"({"id":3,"name":true})", 1, L"Wrong message format.  Missing name information"},
        {R"([1,2])", 1, L"Wrong message format.  Missing name information"},
        {"", 1, L"Wrong message format.  Missing name information"},
        {"{\"id\":3,", 1, L"Wrong message format.  Missing name information"},
        {R"({"id":2147483648,"name":"Banner"})", 1, L"Wrong message format. Missing id information"},
        {R"({"id":3.0,"name":"Banner"})", 1, L"Wrong message format. Missing id information"},
        {R"({"id":-3000000000,"name":"Banner"})", 1, L"Bad message data type for the key id"},
        {R"({"id":-2147483648,"name":"Banner"})", 0, nullptr},
    };
    CAgentJSONTransformer transformer;
    for (const Case& c : cases) {
        qs_test::LogCapture log;
        Message out;
        out.m_content = "before";
        EXPECT_EQ(transformer.ParseJSON(c.text, &out, true), c.result) << c.text;
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log)) << c.text;
        }
        if (c.result != 0) {
            EXPECT_EQ(out.m_id, 0) << c.text;
            EXPECT_EQ(out.m_name, "") << c.text;
        }
    }

    Message out;
    ASSERT_EQ(transformer.ParseJSON(R"({"id":3,"name":"Banner","content":"QQ=="})", &out, true), 0);
    EXPECT_EQ(out.m_id, 3);
    EXPECT_EQ(out.m_name, "Banner");
    EXPECT_EQ(out.m_content, Json::Value("QQ=="));

    Message kept;
    kept.m_content = "before";
    ASSERT_EQ(transformer.ParseJSON(R"({"id":3,"name":"Banner","content":true})", &kept, true), 0);
    EXPECT_EQ(kept.m_content, Json::Value("before")); // a boolean content is not taken

    qs_test::LogCapture log;
    EXPECT_EQ(transformer.ParseJSON("{}", nullptr, true), 1);
    EXPECT_TRUE(log.Contains(L"NULL out message"));
}

// A received message moves into its list with the content's own buffer: a
// large request's content is not copied on the way.
TEST(AgentJSONTransformer, ReceivedContentMovesWithItsMessage)
{
    const std::string content(1 << 20, 'Q');
    CAgentJSONTransformer transformer;
    Message received;
    ASSERT_EQ(
        transformer.ParseJSON(R"({"id":3,"name":"Banner","content":")" + content + "\"}", &received, true),
        0);
    const char* begin = nullptr;
    const char* end = nullptr;
    ASSERT_TRUE(received.m_content.getString(&begin, &end));
    const char* const held = begin;

    std::list<Message> messages;
    messages.push_back(std::move(received));
    ASSERT_TRUE(messages.back().m_content.getString(&begin, &end));
    EXPECT_EQ(begin, held);
    EXPECT_EQ(std::string(begin, end), content);

    Message assigned;
    assigned = std::move(messages.back());
    ASSERT_TRUE(assigned.m_content.getString(&begin, &end));
    EXPECT_EQ(begin, held);
    EXPECT_EQ(assigned.m_id, 3);
    EXPECT_EQ(assigned.m_name, "Banner");
}
