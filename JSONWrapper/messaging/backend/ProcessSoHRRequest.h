// The policy server's statement-of-health response handed to the posture
// service for evaluation (type 18).
#pragma once

#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"

namespace JSON_WRAPPER {

class CProcessSoHRRequest : public CEncryptedMessage {
public:
    CProcessSoHRRequest();
    ~CProcessSoHRRequest() override;

    int Serialize(int id) override;
    // "sohr" is required. A missing remediate or soft re-authentication flag
    // reads as false; a missing or mistyped language keeps the current one.
    int Deserialize(MessageObj& content) override;

    std::string m_sSoHR; // bytes
    bool m_bRemediate;
    bool m_bSoftReauth;
    std::string m_sLanguage; // "en" unless set
};

} // namespace JSON_WRAPPER
