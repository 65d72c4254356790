#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonHostVMInfoResult.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonHostVMInfoResult");

using Kind = OesisJsonKind;

} // namespace

int COesisJsonHostVMInfoResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    OesisVirtualMachineHostInfo host;
    if (const Json::Value* v = ReadOesisMember(s_log, *result, L"is_virtual", Kind::Boolean,
                                               L"Deserialize: Invalid is_virtual data type = "))
        host.m_isVirtual = v->asBool();
    if (host.m_isVirtual)
        if (const Json::Value* details = ReadOesisMember(s_log, *result, L"details", Kind::Object,
                                                         L"Deserialize: Invalid details data type = "))
            if (const Json::Value* v = ReadOesisMember(s_log, *details, L"manufacturer", Kind::String,
                                                       L"Deserialize: Invalid manufacturer data type = "))
                host.m_manufacturer = v->asString();
    m_host = host;
    return 0;
}

std::string COesisJsonHostVMInfoResult::ToString()
{
    return COesisJsonResult::ToString() + " HostVMInfo=" + m_host.ToString();
}

} // namespace JSON_WRAPPER
