// The three requests a policy server pushes on the control channel: encoding,
// decoding of every kind of content, and their text forms.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/control/BounceRequest.h"
#include "JSONWrapper/messaging/control/NotificationRequest.h"
#include "JSONWrapper/messaging/control/RestartSessionRequest.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "testsupport/LogCapture.h"

using namespace JSON_WRAPPER;

namespace {

// One row for each request class, so that the same contents can be run through all three by way of
// the base class. The three texts are beginnings of log messages; the number of the JSON type
// found is appended to them in the test.
struct RequestKind {
    const char* label;
    // Makes a new request for each case. Decoding leaves a text as it was when the content lacks
    // it, so a reused object would carry values from one case into the next.
    std::function<std::unique_ptr<CControlServerRequest>()> make;
    const wchar_t* messageBadType;
    const wchar_t* infoUrlBadType;
    const wchar_t* contentBadType;
};

const RequestKind kKinds[] = {
    {"Bounce", [] { return std::make_unique<CBounceRequest>(); },
     L"Invalid Bounce Request message data type = ", L"Invalid Bounce Request info url data type = ",
     L"Invalid Bounce Request content data type = "},
    {"Notification", [] { return std::make_unique<CNotificationRequest>(); },
     L"Invalid Notification Request message data type = ",
     L"Invalid Notification Request info url data type = ",
     L"Invalid Notification Request content data type = "},
    {"RestartSession", [] { return std::make_unique<CRestartSessionRequest>(); },
     L"Invalid RestartSession Request message data type = ",
     L"Invalid RestartSession Request info url data type = ",
     L"Invalid RestartSession Request content data type = "},
};

// A failed decode is recorded together with the text, but a MessageObj is still returned and the
// test goes on.
MessageObj Parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(JSONUtils::DecodeFromJSON(text, value, false)) << text;
    return MessageObj(value);
}

// Names the part of the content whose type is wrong, and so which message prefix is looked up.
// None means that the log is not checked for that case.
enum class Bad { None, Message, InfoUrl, Content };

} // namespace

TEST(ControlRequestTest, DecodesAnyContentWithoutCrashing)
{
    // Null counts as missing, both for a member and for the whole content, and gives 0. A string,
    // number or array as content gives 1. The message is read before the info url: with message 5
    // a good infoUrl stays unread and empty, while a bad infoUrl leaves the message "Bye" already
    // stored.
    const struct {
        const char* content;
        int result;
        const char* message;
        const char* infoUrl;
        Bad bad;
        // The JsonCpp type number as text: 1 integer, 4 string, 5 boolean, 6 array, 7 object.
        const char* typeNumber;
    } cases[] = {
        {"{}", 0, "", "", Bad::None, ""},
        {R"({"message":"Bye"})", 0, "Bye", "", Bad::None, ""},
        {R"({"infoUrl":"https://ps/info"})", 0, "", "https://ps/info", Bad::None, ""},
        {R"({"message":"Bye","infoUrl":"https://ps/info","extra":[1,2]})", 0, "Bye", "https://ps/info",
         Bad::None, ""},
        {R"({"message":null,"infoUrl":null})", 0, "", "", Bad::None, ""},
        {R"({"message":"","infoUrl":""})", 0, "", "", Bad::None, ""},
        {R"({"message":5,"infoUrl":"https://ps/info"})", 1, "", "", Bad::Message, "1"},
        {R"({"message":{"a":1}})", 1, "", "", Bad::Message, "7"},
        {R"({"message":"Bye","infoUrl":true})", 1, "Bye", "", Bad::InfoUrl, "5"},
        {R"({"message":"Bye","infoUrl":[104,116]})", 1, "Bye", "", Bad::InfoUrl, "6"},
        {R"("text")", 1, "", "", Bad::Content, "4"},
        {"[1,2,3]", 1, "", "", Bad::Content, "6"},
        {"null", 0, "", "", Bad::None, ""},
        {"-7", 1, "", "", Bad::Content, "1"},
        {"[[[[{}]]]]", 1, "", "", Bad::Content, "6"},
    };
    for (const RequestKind& kind : kKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.label) + " " + c.content);
            // Created for each pair of kind and content, so a message has to come from this decode
            // to count.
            qs_test::LogCapture log;
            std::unique_ptr<CControlServerRequest> request = kind.make();
            MessageObj content = Parse(c.content);
            EXPECT_EQ(request->Deserialize(content), c.result);
            EXPECT_EQ(request->GetMessage(), c.message);
            EXPECT_EQ(request->GetInfoUrl(), c.infoUrl);
            // Picks the prefix for the faulty part of this kind. Null stands for a case with no
            // type error to look for.
            const wchar_t* badText = c.bad == Bad::Message   ? kind.messageBadType
                                     : c.bad == Bad::InfoUrl ? kind.infoUrlBadType
                                     : c.bad == Bad::Content ? kind.contentBadType
                                                             : nullptr;
            if (badText != nullptr) {
                // Widens the digits one character at a time, which is enough for ASCII. For a
                // Bounce whose message is 5 the search is for "Invalid Bounce Request message data
                // type = 1".
                EXPECT_TRUE(log.Contains(std::wstring(badText) +
                                         std::wstring(c.typeNumber, c.typeNumber + strlen(c.typeNumber))));
            }
        }
    }
}

TEST(ControlRequestTest, MissingTextsAreLoggedAndKeepTheirValue)
{
    qs_test::LogCapture log;
    // Both texts start out filled, since with empty ones a value that was kept could not be told
    // from one that was cleared.
    CBounceRequest bounce("kept", "https://kept");
    MessageObj empty = Parse("{}");
    EXPECT_EQ(bounce.Deserialize(empty), 0);
    EXPECT_EQ(bounce.GetMessage(), "kept");
    EXPECT_EQ(bounce.GetInfoUrl(), "https://kept");
    EXPECT_TRUE(log.Contains(L"In CBounceRequest::Deserialize()"));
    EXPECT_TRUE(log.Contains(L"Bounce Request does not contain message"));
    EXPECT_TRUE(log.Contains(L"Bounce Request does not containg info url"));

    // The same empty content is decoded a second time, now by another class, and the capture still
    // collects what it logs.
    CNotificationRequest notification;
    EXPECT_EQ(notification.Deserialize(empty), 0);
    EXPECT_TRUE(log.Contains(L"Notification Request does not contain info url"));
}

TEST(ControlRequestTest, SerializeAndTextForms)
{
    // The envelope holds the content, the id and the name, and the name is what tells the kinds
    // apart on the wire.
    CNotificationRequest notification("Update your antivirus", "https://ps/guest/info");
    EXPECT_EQ(notification.Serialize(7), 0);
    std::string text;
    ASSERT_TRUE(JSONUtils::EncodeToJSON(notification.m_envelope, &text, true));
    EXPECT_EQ(text, R"({"content":{"infoUrl":"https://ps/guest/info","message":"Update your antivirus"},)"
                    R"("id":7,"name":"Notification"})"
                    "\n");

    CRestartSessionRequest restart;
    // The content has the same layout for these kinds, so what a Notification wrote can be read by
    // a RestartSession.
    MessageObj content(notification.m_envelope["content"]);
    EXPECT_EQ(restart.Deserialize(content), 0);
    EXPECT_EQ(restart.GetMessage(), "Update your antivirus");

    EXPECT_EQ(CBounceRequest("Bye", "https://u").ToString(), "Bounce [Bye, Info URL: https://u]");
    EXPECT_EQ(notification.ToString(),
              "Notification [Update your antivirus, Info URL: https://ps/guest/info]");
    // Empty texts leave the separators in place, so the form has the same shape with or without
    // values.
    EXPECT_EQ(CRestartSessionRequest().ToString(), "RestartSession [, Info URL: ]");
    // Type and name are already set by the constructor, before anything is serialized.
    EXPECT_EQ(CBounceRequest().m_type, MT_BOUNCE);
    EXPECT_EQ(CRestartSessionRequest().m_name, "RestartSession");

    CBounceRequest copy(CBounceRequest("a", "b"));
    EXPECT_EQ(copy.ToString(), "Bounce [a, Info URL: b]");
}
