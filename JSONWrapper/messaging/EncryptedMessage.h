// CEncryptedMessage: the base of every message of the two local links except
// the ping. Its content object (the message's own keys plus "MessageTimeStamp"
// and the client id "id") travels as compact JSON, enciphered with the data
// cipher and Base64-coded, in the envelope's "content" string.
//
// A derived class writes its keys into m_contentObj and then calls
// CEncryptedMessage::Serialize; its Deserialize calls
// CEncryptedMessage::Deserialize first and reads its keys from m_contentObj
// only when that returned 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/Message.h"

namespace JSON_WRAPPER {

class CEncryptedMessage : public Message {
public:
    CEncryptedMessage();
    explicit CEncryptedMessage(const MessageType& type);
    CEncryptedMessage(const CEncryptedMessage&) = default;
    CEncryptedMessage& operator=(const CEncryptedMessage&) = default;
    ~CEncryptedMessage() override;

    // Fixes the time stamp on the first call (UTC seconds), so a message sent
    // again keeps it. 1 when the content object is not an object or the cipher
    // fails; the envelope's "content" is then left as it was.
    int Serialize(int id) override;
    // 1 when content is not a string, does not decipher, or is not a JSON
    // object; the fields read before the failure stay.
    int Deserialize(MessageObj& content) override;

    virtual long GetMessageTimeStamp();
    virtual void SetMessageTimeStamp(long timeStamp);
    virtual std::string GetClientId();
    virtual void SetClientId(std::string clientId);

    std::int64_t m_timeStamp; // 0: not yet set
    std::string m_clientId;
    MessageObj m_contentObj; // the plain content object

protected:
    // m_contentObj as an object, for derived classes to write their keys.
    MessageObj& ContentObject();

    // A derived class whose content is mostly one large byte array names its
    // key here (in its constructor): Deserialize then reads that array straight
    // into bytes, leaving null in m_contentObj, instead of building one JSON
    // value per byte.
    void ReadAsBytes(const std::string& key);
    // True with *out the bytes of the key's array when Deserialize read them
    // that way (moved out; a second call is false). False: read the key from
    // m_contentObj as usual (missing, another type, or an array the quick
    // reader left to the general one).
    bool TakeBytes(const std::string& key, std::string* out);

private:
    std::vector<std::string> m_byteKeys;
    std::map<std::string, std::string> m_bytes;
};

} // namespace JSON_WRAPPER
