// COesisJsonEncryptionStateResult: the reply to a disk-encryption state
// request: the two flags, the signature and "locations", an array of
// location objects or one location object. Each Deserialize replaces the
// record.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonEncryptionStateResult : public COesisJsonResult {
public:
    OesisDiskEncryptionState GetEncryptionState() const { return m_state; }
    void SetEncryptionState(const OesisDiskEncryptionState& state) { m_state = state; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

    // False only for a location that is null or not an object; a member that
    // is missing or mistyped leaves its field as it was.
    static bool ParseLocationInfo(const Json::Value& location, OesisDiskEncryptionLocation& out);

private:
    OesisDiskEncryptionState m_state;
};

} // namespace JSON_WRAPPER
