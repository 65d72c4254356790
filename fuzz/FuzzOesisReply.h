// Entry function of the SDK reply fuzz target: the reply path of every SDK
// call (wide text to message, then the common part of the reply), walking
// what it read. The module parsers add their Deserialize here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"
#include "common/SystemUtils/StringUtils.h"

namespace qs_fuzz {

inline int FuzzOesisReply(const uint8_t* data, size_t size)
{
    const std::wstring reply =
        StringUtils::convertStringToWideString(std::string(reinterpret_cast<const char*>(data), size));
    JSON_WRAPPER::Message message(static_cast<JSON_WRAPPER::MessageType>(-1));
    if (!COesisHelper::CreateMessageFromJSON(reply, &message))
        return 0;
    JSON_WRAPPER::MessageObj content(message.m_content);
    JSON_WRAPPER::COesisJsonResult result;
    if (result.Deserialize(content) == 0) {
        volatile size_t sum = result.ToString().size() + static_cast<size_t>(result.GetMethodId());
        (void)sum;
    }
    return 0;
}

} // namespace qs_fuzz
