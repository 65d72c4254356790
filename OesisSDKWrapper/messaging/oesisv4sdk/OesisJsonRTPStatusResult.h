// COesisJsonRTPStatusResult: the reply to a real-time protection request:
// "signature", "enabled" and "details" with the "antivirus" and
// "antispyware" flags and "other" components. Each Deserialize replaces the
// record.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisAntiMalwareTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonRTPStatusResult : public COesisJsonResult {
public:
    OesisAVRTPStatus GetRTPStatus() const { return m_status; }
    void SetRTPStatus(const OesisAVRTPStatus& status) { m_status = status; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

    // False only for an element that is null or not an object.
    static bool ParseAVComponentInfo(const Json::Value& element, OesisAVComponentInfo& out);

private:
    OesisAVRTPStatus m_status;
};

} // namespace JSON_WRAPPER
