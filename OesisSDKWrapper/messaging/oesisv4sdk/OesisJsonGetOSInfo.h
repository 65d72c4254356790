// COesisJsonGetOSInfo: the reply to the operating-system request (name,
// version, architecture, service pack, type, id and the "details" object with
// computer type and language). Missing members are logged as warnings.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisSDKTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonGetOSInfo : public COesisJsonResult {
public:
    OesisOSInfo GetOSInfo() const { return m_info; }
    void SetOSInfo(const OesisOSInfo& info) { m_info = info; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    OesisOSInfo m_info;
};

} // namespace JSON_WRAPPER
