// The outcome of an interface's authentication (type 33); no reply.
#pragma once

#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"

namespace JSON_WRAPPER {

class CAuthStatusUpdateRequest : public CEncryptedMessage {
public:
    CAuthStatusUpdateRequest();
    ~CAuthStatusUpdateRequest() override;

    // Authentication succeeded and the health status is exactly "HEALTHY".
    bool IsValidStatus() const;

    int Serialize(int id) override;
    // "authSuccess" and "healthStatus" are required; "ifName" is optional.
    int Deserialize(MessageObj& content) override;

    bool m_bAuthSuccess;
    std::string m_sHealthStatus; // "NOTSET", "HEALTHY", "PENDING", "QUARANTINE", "UNKNOWN"
    std::string m_sIfName;       // UTF-8
};

} // namespace JSON_WRAPPER
