// COesisJsonProductVersionResult: the reply to a version request, its
// "version" text (empty when missing or not a string).
#pragma once

#include <string>

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonProductVersionResult : public COesisJsonResult {
public:
    std::string GetProductVersion() const { return m_version; }
    void SetProductVersion(const std::string& version) { m_version = version; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    std::string m_version;
};

} // namespace JSON_WRAPPER
