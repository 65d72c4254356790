// Message: the base of every message. Serialize writes the envelope
// {"id":..,"name":..,"content":..}; a received message gets id, name and content
// from the envelope decoder, and its class reads the content in Deserialize.
// Results of Serialize/Deserialize: 0 success, non-zero failure; nothing throws.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "JSONWrapper/messaging/MessageObj.h"
#include "JSONWrapper/messaging/MessageType.h"

namespace JSON_WRAPPER {

class Message {
public:
    static inline const std::string MSG_ID_TEXT = "id";
    static inline const std::string MSG_NAME_TEXT = "name";
    static inline const std::string MSG_CONTENT_TEXT = "content";

    // The envelope keys "id", "name", "content", in that order; filled once.
    static std::list<std::string> m_lstMessageKeys;
    static void BuildMessageKeys();

    Message();
    explicit Message(const MessageType& type);
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    // A received message is moved into its list, content and all: a large
    // request's content is not copied.
    Message(Message&&) = default;
    Message& operator=(Message&&) = default;
    virtual ~Message();

    // 1 for messages whose content is a list of records, else 0.
    virtual int GetContentType() const;
    // 2 for "id", 3 for "status" and "healthStatus", 4 for "soh", else 0.
    virtual int GetContentType(const std::string& key) const;
    // Sets the envelope's "id" and "name"; leaves every other member alone.
    virtual int Serialize(int id);
    virtual int Deserialize(MessageObj& content);

    MessageType m_type;
    std::int32_t m_id;     // id of a received message
    std::string m_name;    // wire name of the type, or of a received envelope
    MessageObj m_content;  // "content" of a received envelope, as received
    MessageObj m_envelope; // the outgoing envelope
};

} // namespace JSON_WRAPPER
