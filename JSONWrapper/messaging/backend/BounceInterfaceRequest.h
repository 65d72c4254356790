// Bounce one named interface (type 20), answered by a status reply (type 21).
#pragma once

#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/StatusMessage.h"

namespace JSON_WRAPPER {

class CBounceInterfaceRequest : public CEncryptedMessage {
public:
    CBounceInterfaceRequest();
    ~CBounceInterfaceRequest() override;

    int Serialize(int id) override;
    int Deserialize(MessageObj& content) override;

    std::string m_sIfName; // UTF-8
};

class CBounceInterfaceResponse : public StatusMessage {
public:
    CBounceInterfaceResponse();
    ~CBounceInterfaceResponse() override;
};

} // namespace JSON_WRAPPER
