// COesisJsonAppStatusResult: the reply to every enabled, running or scanning
// question ("signature", "enabled", "running", "state"). The status kind is
// that of the last of the three flags the reply holds as a boolean.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonAppStatusResult : public COesisJsonResult {
public:
    OesisAppStatus GetAppStatus() const { return m_status; }
    void SetAppStatus(const OesisAppStatus& status) { m_status = status; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    OesisAppStatus m_status;
};

} // namespace JSON_WRAPPER
