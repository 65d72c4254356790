#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonProductVersionResult.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.JsonWrapper.OesisJsonProductVersionResult");
}

int COesisJsonProductVersionResult::Deserialize(MessageObj& reply)
{
    const Json::Value* result = ReadCommonPart(reply, s_log);
    if (result == nullptr)
        return 1;
    const Json::Value* version = ReadOesisMember(s_log, *result, L"version", OesisJsonKind::String,
                                                 L"Deserialize: Invalid version data type = ",
                                                 L"Deserialize: Message does not contain version");
    m_version = version != nullptr ? version->asString() : std::string();
    return 0;
}

std::string COesisJsonProductVersionResult::ToString()
{
    return COesisJsonResult::ToString() + " ProductsVersion=" + m_version;
}

} // namespace JSON_WRAPPER
