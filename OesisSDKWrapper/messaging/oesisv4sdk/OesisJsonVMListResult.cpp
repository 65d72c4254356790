#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMListResult.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonVMListResult");

using Kind = OesisJsonKind;

} // namespace

bool COesisJsonVMListResult::ParseVirtualMachineInfo(const Json::Value& element, OesisVirtualMachineInfo& out)
{
    if (element.isNull()) {
        QS_LOG_ERROR(s_log, L"ParseVirtualMachineInfo: Empty value for virtual machine info.");
        return false;
    }
    if (!element.isObject()) {
        QS_LOG_ERROR(s_log, L"ParseVirtualMachineInfo: Invalid data type for virtual machine info : "
                                << int(element.type()));
        return false;
    }
    struct Text {
        const wchar_t* key;
        const wchar_t* wrong;
        std::string OesisVirtualMachineInfo::*field;
    };
    const Text texts[] = {
        {L"vm_id", L"ParseVirtualMachineInfo: Invalid vm_id data type = ", &OesisVirtualMachineInfo::m_id},
        {L"vm_name", L"ParseVirtualMachineInfo: Invalid vm_name data type = ",
         &OesisVirtualMachineInfo::m_name},
        {L"vm_path", L"ParseVirtualMachineInfo: Invalid vm_path data type = ",
         &OesisVirtualMachineInfo::m_path},
    };
    for (const Text& text : texts)
        if (const Json::Value* v = ReadOesisMember(s_log, element, text.key, Kind::String, text.wrong))
            out.*text.field = v->asString();
    return true;
}

int COesisJsonVMListResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisVirtualMachineList list;
    int32_t hypervisorType = 0;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"hypervisor_type", Kind::Integer,
                                               L"Deserialize: Invalid hypervisor_type data type = "))
        hypervisorType = v->asInt();
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"signature", Kind::Integer,
                                               L"Deserialize: Invalid signature data type = "))
        list.m_signature = v->asInt();
    if (const Json::Value* machines =
            ReadOesisMember(s_log, *result, L"virtual_machines", Kind::Array,
                            L"Deserialize: Invalid virtual_machines data type = ")) {
        QS_LOG_DEBUG(s_log, L"Deserialize: Virtual Machines array size - " << machines->size());
        for (Json::ArrayIndex i = 0; i < machines->size(); ++i) {
            OesisVirtualMachineInfo machine;
            if (!ParseVirtualMachineInfo((*machines)[i], machine)) {
                QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse virtual machine info at index - " << i);
                continue;
            }
            machine.m_signature = list.m_signature;
            machine.m_hypervisorType = hypervisorType;
            list.m_virtualMachines.push_back(std::move(machine));
        }
    }
    m_list = std::move(list);
    return 0;
}

std::string COesisJsonVMListResult::ToString()
{
    return COesisJsonResult::ToString() + " Virtual Machines=[" + m_list.ToString() + "]";
}

} // namespace JSON_WRAPPER
