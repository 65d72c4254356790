// COesisJsonVMListResult: the reply to a guest-list request:
// "hypervisor_type" and "signature", given to every guest, and
// "virtual_machines", an array of guest objects. Each Deserialize replaces
// the list.
#pragma once

#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"

namespace JSON_WRAPPER {

class COesisJsonVMListResult : public COesisJsonResult {
public:
    OesisVirtualMachineList GetVMList() const { return m_list; }
    void SetVMList(const OesisVirtualMachineList& list) { m_list = list; }

    int Serialize(int) override { return 0; }
    int Deserialize(MessageObj& reply) override;
    std::string ToString() override;

    // False only for an element that is null or not an object.
    static bool ParseVirtualMachineInfo(const Json::Value& element, OesisVirtualMachineInfo& out);

private:
    OesisVirtualMachineList m_list;
};

} // namespace JSON_WRAPPER
