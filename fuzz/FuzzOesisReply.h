// Entry function of the SDK reply fuzz target: the reply path of every SDK
// call (wide text to message, then the common part of the reply and every
// module's reply parser), walking what each read, the patch array written
// back from a missing-patch reply, and the set-up reply with its versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "OesisSDKWrapper/OesisHelper/OesisHelper.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonAppStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonConfig.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDefinitionStateResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonDetectProductsResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonEncryptionStateResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonGetOSInfo.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonHostVMInfoResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonInstallationDirectories.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonLastScanTimeResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMissingPatchesList.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonProductVersionResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonRTPStatusResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMListResult.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonVMStateResult.h"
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
    JSON_WRAPPER::COesisJsonDefinitionStateResult definitions;
    JSON_WRAPPER::COesisJsonRTPStatusResult rtp;
    JSON_WRAPPER::COesisJsonLastScanTimeResult lastScan;
    JSON_WRAPPER::COesisJsonMissingPatchesList patches;
    JSON_WRAPPER::COesisJsonVMListResult guests;
    JSON_WRAPPER::COesisJsonVMStateResult guestState;
    JSON_WRAPPER::COesisJsonHostVMInfoResult host;
    JSON_WRAPPER::COesisJsonResult* const parsers[] = {
        &common,      &products, &version,  &status,  &os,     &directories, &encryption,
        &definitions, &rtp,      &lastScan, &patches, &guests, &guestState,  &host};
    volatile size_t sum = 0;
    for (JSON_WRAPPER::COesisJsonResult* parser : parsers)
        if (parser->Deserialize(content) == 0)
            sum = sum + parser->ToString().size() + static_cast<size_t>(parser->GetMethodId());
    // The installation request is written from what a reply gave.
    patches.Serialize(0);
    sum = sum + patches.m_envelope.size();
    JSON_WRAPPER::COesisJsonConfig config;
    config.Deserialize(content);
    std::string versions;
    config.GetV4SDKVersion(versions);
    config.GetV4ResourceVersion(versions);
    sum = sum + config.ToString().size() + config.GetErrorMap().size() + versions.size();
    (void)sum;
    return 0;
}

} // namespace qs_fuzz
