// Helpers for the posture-service link message tests: the full sending and
// receiving path, and hand-made content objects enciphered like a peer's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"

namespace backend_test {

using JSON_WRAPPER::CEncryptedMessage;
using JSON_WRAPPER::Message;
using JSON_WRAPPER::MessageObj;
using JSON_WRAPPER::MessageType;

// Serialize -> frame -> netstring decode -> ParseJSON -> type from the name.
// Returns the received envelope; *type gets the catalogue's type of its name.
inline Message SendThroughFrame(CEncryptedMessage& sent, int id, MessageType* type)
{
    Message received;
    EXPECT_EQ(sent.Serialize(id), 0);
    JSON_WRAPPER::CAgentJSONTransformer transformer;
    std::string frame;
    EXPECT_EQ(transformer.FormatToJSON(sent.m_envelope, &frame, true), 0);

    // Fed in two pieces, as a socket may deliver it.
    JSON_WRAPPER::NetstringDecoder decoder;
    std::string payload;
    decoder.Feed(frame.substr(0, frame.size() / 2));
    EXPECT_EQ(decoder.Next(&payload), JSON_WRAPPER::NetstringDecoder::Status::Incomplete);
    decoder.Feed(frame.substr(frame.size() / 2));
    EXPECT_EQ(decoder.Next(&payload), JSON_WRAPPER::NetstringDecoder::Status::Frame);

    EXPECT_EQ(transformer.ParseJSON(payload, &received, true), 0);
    *type = JSON_WRAPPER::MessageConstants::GetInstance()->GetMessageType(received.m_name);
    return received;
}

// The envelope "content" a peer would send for this content object.
inline MessageObj EncipherContent(const Json::Value& contentObject)
{
    CEncryptedMessage carrier(JSON_WRAPPER::MT_NONE_RESPONSE);
    carrier.m_contentObj = contentObject;
    carrier.m_timeStamp = 1700000000;
    EXPECT_EQ(carrier.Serialize(7), 0);
    return MessageObj(carrier.m_envelope[Message::MSG_CONTENT_TEXT]);
}

// One edit of a valid content object and what reading it must give.
enum class Edit { Remove, Null, Set };

template <typename T> struct KeyCase {
    std::string key;
    Edit edit;
    Json::Value value; // for Edit::Set
    int result;
    std::function<void(const T&)> check; // fields kept after reading
};

inline const char* EditName(Edit e)
{
    return e == Edit::Remove ? "missing" : e == Edit::Null ? "null" : "set";
}

// For each case: fill a message, serialise it for its content object, edit
// one key, encipher it again and read it into a fresh message.
template <typename T>
void RunKeyCases(const std::function<void(T&)>& fill, const std::vector<KeyCase<T>>& cases)
{
    for (const KeyCase<T>& c : cases) {
        SCOPED_TRACE(c.key + " " + EditName(c.edit) + " " + c.value.toStyledString());
        T source;
        fill(source);
        ASSERT_EQ(source.Serialize(1), 0);
        Json::Value object = source.m_contentObj;
        switch (c.edit) {
        case Edit::Remove:
            object.removeMember(c.key);
            break;
        case Edit::Null:
            object[c.key] = Json::Value();
            break;
        case Edit::Set:
            object[c.key] = c.value;
            break;
        }
        MessageObj content = EncipherContent(object);
        T target;
        EXPECT_EQ(target.Deserialize(content), c.result);
        if (c.check)
            c.check(target);
    }
}

// A JSON array of signed byte values.
inline Json::Value ByteArray(std::initializer_list<int> bytes)
{
    Json::Value a(Json::arrayValue);
    for (int b : bytes)
        a.append(b);
    return a;
}

} // namespace backend_test
