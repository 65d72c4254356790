// Bounce the managed interfaces (type 32), now or later; no reply.
#pragma once

#include <cstdint>

#include "JSONWrapper/messaging/EncryptedMessage.h"

namespace JSON_WRAPPER {

class CBounceManagedRequest : public CEncryptedMessage {
public:
    CBounceManagedRequest();
    ~CBounceManagedRequest() override;

    int Serialize(int id) override;
    // "now" is required; a missing "interfaceBounceDelay" reads as -1.
    int Deserialize(MessageObj& content) override;

    bool m_bNow;
    std::int32_t m_iInterfaceBounceDelay; // minutes, -1 when not given
};

} // namespace JSON_WRAPPER
