// Entry function of the SDK reply fuzz target: the reply path of every SDK
// call (wide text to message, then the common part of the reply and every
// module's reply parser), walking what each read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDetectProductsResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonEncryptionStateResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonGetOSInfo.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonInstallationDirectories.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonProductVersionResult.h"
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
    JSON_WRAPPER::COesisJsonResult common;
    JSON_WRAPPER::COesisJsonDetectProductsResult products;
    JSON_WRAPPER::COesisJsonProductVersionResult version;
    JSON_WRAPPER::COesisJsonAppStatusResult status;
    JSON_WRAPPER::COesisJsonGetOSInfo os;
    JSON_WRAPPER::COesisJsonInstallationDirectories directories;
    JSON_WRAPPER::COesisJsonEncryptionStateResult encryption;
    JSON_WRAPPER::COesisJsonResult* const parsers[] = {&common, &products,    &version,   &status,
                                                       &os,     &directories, &encryption};
    volatile size_t sum = 0;
    for (JSON_WRAPPER::COesisJsonResult* parser : parsers)
        if (parser->Deserialize(content) == 0)
            sum = sum + parser->ToString().size() + static_cast<size_t>(parser->GetMethodId());
    (void)sum;
    return 0;
}

} // namespace qs_fuzz
