// COesisJsonHostVMInfoResult: the reply to the question whether the Mac
// itself is virtual: "is_virtual" and, only when it is true, "details" with
// the "manufacturer". Each Deserialize replaces the record.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonHostVMInfoResult : public COesisJsonResult {
public:
    OesisVirtualMachineHostInfo GetVMHostInfo() const { return m_host; }
    void SetVMHostInfo(const OesisVirtualMachineHostInfo& host) { m_host = host; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

private:
    OesisVirtualMachineHostInfo m_host;
};

} // namespace JSON_WRAPPER
