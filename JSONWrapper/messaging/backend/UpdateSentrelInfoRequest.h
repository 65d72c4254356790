// The stored credentials sent by the agent for the posture service to keep in
// "Sentrel.info" (type 35, no reply). The content holds one key, "content":
// the enciphered form of the record (see CSentrelInfo), which the receiver
// keeps unchanged and does not decipher.
#pragma once

#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/backend/SentrelInfo.h"

namespace JSON_WRAPPER {

class CUpdateSentrelInfoRequest : public CEncryptedMessage {
public:
    CUpdateSentrelInfoRequest();
    ~CUpdateSentrelInfoRequest() override;

    // Stamps the record (host id, time) and sends its enciphered form.
    int Serialize(int id) override;
    // Takes the enciphered text into m_sEncryptedInfo; m_oSentrelInfo stays empty.
    int Deserialize(MessageObj& content) override;

    CSentrelInfo m_oSentrelInfo;  // filled by the sender
    std::string m_sEncryptedInfo; // filled by Deserialize
};

} // namespace JSON_WRAPPER
