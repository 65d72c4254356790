// COesisJsonLastScanTimeResult: the reply to a last-scan request:
// "signature", "scan_type" and "scan_time" (a text; a number is refused).
// Each Deserialize replaces the record.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisAntiMalwareTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonLastScanTimeResult : public COesisJsonResult {
public:
    OesisAVLastScanTime GetLastScanTime() const { return m_lastScan; }
    void SetLastScanTime(const OesisAVLastScanTime& lastScan) { m_lastScan = lastScan; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    OesisAVLastScanTime m_lastScan;
};

} // namespace JSON_WRAPPER
