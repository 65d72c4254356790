// The two messages the agent sends on the control channel: their exact
// bodies, the Register decoder's checks and the text forms, which never show
// the opaque state.
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/control/KeepAliveRequest.h"
#include "JSONWrapper/messaging/control/RegisterRequest.h"
#include "JSONWrapper/utils/FrameLog.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

namespace {

std::string Body(Message& message, int id)
{
    // Serialize has to run first, because it fills the m_envelope that is encoded two lines below.
    // Both checks are expectations, so a failure is recorded and the caller's comparison still
    // runs and shows the text.
    EXPECT_EQ(message.Serialize(id), 0);
    std::string text;
    // With true as the last argument the text is a single line that ends in a newline, which is
    // why the expected bodies below end in "\n". Object members come out sorted by key, not in the
    // order they were set.
    EXPECT_TRUE(JSONUtils::EncodeToJSON(message.m_envelope, &text, true));
    return text;
}

} // namespace

TEST(AgentControlRequestTest, GoldenBodies)
{
    // An empty opaque state is still written, as "", while a request without the ack leaves
    // requestAck out altogether.
    CRegisterRequest plain("10.1.2.3", "Darwin", "Sentrel", "host-42", "", false);
    EXPECT_EQ(Body(plain, 6), R"({"content":{"host_id":"host-42","ip":"10.1.2.3","opaqueAuthState":"",)"
                              R"("os":"Darwin","type":"Sentrel"},"id":6,"name":"Register"})"
                              "\n");
    // With the ack set, requestAck appears as a JSON boolean, between os and type because of the
    // key order.
    CRegisterRequest acked("fe80::1", "Darwin", "Sentrel", "h", "c3RhdGU=", true);
    EXPECT_EQ(Body(acked, 8), R"({"content":{"host_id":"h","ip":"fe80::1","opaqueAuthState":"c3RhdGU=",)"
                              R"("os":"Darwin","requestAck":true,"type":"Sentrel"},"id":8,"name":"Register"})"
                              "\n");
    // Without the ack the content is an empty string, not an empty object. It becomes an object
    // once requestAck has to be carried, as the next message shows.
    CKeepAliveRequest keepAlive;
    EXPECT_EQ(Body(keepAlive, 10), R"({"content":"","id":10,"name":"KeepAlive"})"
                                   "\n");
    CKeepAliveRequest keepAliveAcked(true);
    EXPECT_EQ(Body(keepAliveAcked, 12), R"({"content":{"requestAck":true},"id":12,"name":"KeepAlive"})"
                                        "\n");
}

TEST(AgentControlRequestTest, RegisterDecoding)
{
    // The result is 0 for success and 1 for the first faulty member. The members are stored as
    // they are read: when opaqueAuthState is missing, the host id is already "d". A requestAck of
    // the wrong type is no error and leaves the ack false. Numbers in the messages are JsonCpp
    // value types, such as 1 for an integer and 6 for an array.
    const struct {
        const char* content;
        int result;
        const char* hostId;
        const char* opaque;
        bool ack;
        const wchar_t* error;
    } cases[] = {
        {R"({"ip":"a","os":"b","type":"c","host_id":"d","opaqueAuthState":"e","requestAck":true})", 0, "d",
         "e", true, nullptr},
        {R"({"ip":"a","os":"b","type":"c","host_id":"d","opaqueAuthState":"","requestAck":"true"})", 0, "d",
         "", false, nullptr},
        {R"({"ip":"a","os":"b","type":"c","opaqueAuthState":"e"})", 1, "", "", false,
         L"Failed to retrieve Register Request HostID contents"},
        {R"({"ip":"a","os":"b","type":"c","host_id":7,"opaqueAuthState":"e"})", 1, "", "", false,
         L"Invalid Register Request HostID data type = 1"},
        {R"({"ip":["a"],"os":"b","type":"c","host_id":"d","opaqueAuthState":"e"})", 1, "", "", false,
         L"Invalid Register Request IP data type = 6"},
        {R"({"ip":"a","os":"b","type":"c","host_id":"d"})", 1, "d", "", false,
         L"Failed to retrieve Register Request OpaqueAuthState contents"},
        {R"("text")", 1, "", "", false, L"Failed to retrieve Register Request IP contents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        qs_test::LogCapture log;
        Json::Value value;
        ASSERT_TRUE(JSONUtils::DecodeFromJSON(c.content, value, false));
        MessageObj content(value);
        CRegisterRequest request;
        EXPECT_EQ(request.Deserialize(content), c.result);
        EXPECT_EQ(request.GetHostID(), c.hostId);
        EXPECT_EQ(request.GetOpaqueAuthState(), c.opaque);
        EXPECT_EQ(request.GetRequestAck(), c.ack);
        if (c.error != nullptr) {
            EXPECT_TRUE(log.Contains(c.error));
        }
    }
}

TEST(AgentControlRequestTest, TextFormsKeepTheOpaqueStateOut)
{
    // The state has a value here, so the exact comparisons below would fail if a text form
    // included it.
    CRegisterRequest request("10.1.2.3", "Darwin", "Sentrel", "host-42", "SECRET-STATE", true);
    EXPECT_EQ(request.ToString(),
              "Register [ip=10.1.2.3, os=Darwin, type=Sentrel, hostId=host-42, RequestAck=true]");
    request.SetRequestAck(false);
    EXPECT_EQ(request.ToString(), "Register [ip=10.1.2.3, os=Darwin, type=Sentrel, hostId=host-42]");
    EXPECT_EQ(CKeepAliveRequest(true).ToString(), "KeepAlive [RequestAck=true]");
    EXPECT_EQ(CKeepAliveRequest().ToString(), "KeepAlive []");

    // The frame does contain the opaque state. Its log description gives just the type, the id and
    // the size in bytes, and that size includes the trailing newline.
    const std::string frame = Body(request, 14);
    const std::wstring logged = FrameLog::Describe(frame, MT_REGISTER, 14);
    EXPECT_EQ(logged, L"[type 36, id 14, " + std::to_wstring(frame.size()) + L" bytes]");
}
