// Whether a policy server could be picked for an interface (type 34); an
// accepted request is answered with a "NoneResponse".
#pragma once

#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"

namespace JSON_WRAPPER {

class CAuthServerReachableRequest : public CEncryptedMessage {
public:
    CAuthServerReachableRequest();
    ~CAuthServerReachableRequest() override;

    int Serialize(int id) override;
    // "ifName" and "status" are required; "ifType" is optional.
    int Deserialize(MessageObj& content) override;

    bool m_bReachable;     // "status"
    std::string m_sIfName; // UTF-8
    std::string m_sIfType; // "WIRED", "WIRELESS", "VPN", "OTHER"
};

} // namespace JSON_WRAPPER
