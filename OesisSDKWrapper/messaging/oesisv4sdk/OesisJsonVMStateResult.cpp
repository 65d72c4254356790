#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMStateResult.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonVMStateResult");
}

int COesisJsonVMStateResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    const Json::Value* v = ReadOesisMember(s_log, *result, L"state", OesisJsonKind::String,
                                           L"Deserialize: Invalid state data type = ");
    m_state = v != nullptr ? v->asString() : std::string();
    return 0;
}

std::string COesisJsonVMStateResult::ToString()
{
    return COesisJsonResult::ToString() + " VMState=" + m_state;
}

} // namespace JSON_WRAPPER
