// COesisJsonVMStateResult: the reply to a guest-state request, its "state"
// text (empty when missing or not a string).
#pragma once

#include <string>

#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonVMStateResult : public COesisJsonResult {
public:
    std::string GetVMState() const { return m_state; }
    void SetVMState(const std::string& state) { m_state = state; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    std::string m_state;
};

} // namespace JSON_WRAPPER
