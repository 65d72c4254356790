#include "JSONWrapper/messaging/backend/SoHResponse.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.SoHResponse");

void ReadOptionalText(const MessageObj& content, const std::string& key, const wchar_t* what,
                      std::string& out)
{
    const Json::Value* value = ContentFields::Get(content, key);
    if (value != nullptr && value->isString()) {
        out = value->asString();
        QS_LOG_DEBUG(s_log, what << L" = " << Widen(out));
    } else {
        QS_LOG_DEBUG(s_log,
                     L"Failed to retrieve " << what << L" - " << (value ? ContentFields::TypeOf(*value) : 0));
    }
}

} // namespace

CSoHResponse::CSoHResponse() : CEncryptedMessage(MT_SOH_RESPONSE) {}

CSoHResponse::~CSoHResponse() = default;

int CSoHResponse::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_SOH] = JSONUtils::ConvertStringToArrayValue(m_sSoH);
    content[MessageConstants::MK_SDK_TYPE] = m_sSDKType;
    content[MessageConstants::MK_SDK_VERSION] = m_sSDKVersion;
    content[MessageConstants::MK_MACHINE_TYPE] = m_sMachineType;
    return CEncryptedMessage::Serialize(id);
}

int CSoHResponse::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CSoHResponse::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* soh = ContentFields::Get(m_contentObj, MessageConstants::MK_SOH);
    if (soh == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve SoH contents");
        return 1;
    }
    if (!soh->isArray()) {
        QS_LOG_ERROR(s_log, L"Invalid inner SoH data type = " << ContentFields::TypeOf(*soh));
        return 1;
    }
    m_sSoH = JSONUtils::ConvertArrayValueToString(*soh);
    QS_LOG_DEBUG(s_log, L"SoH contents size = " << soh->size());
    QS_LOG_DEBUG(s_log, L"SoH buffer = {" << Widen(StringUtils::toHexString(m_sSoH)) << L"}");

    ReadOptionalText(m_contentObj, MessageConstants::MK_SDK_TYPE, L"SDK Type", m_sSDKType);
    ReadOptionalText(m_contentObj, MessageConstants::MK_SDK_VERSION, L"SDK Version", m_sSDKVersion);
    ReadOptionalText(m_contentObj, MessageConstants::MK_MACHINE_TYPE, L"Host Machine Type", m_sMachineType);
    return 0;
}

} // namespace JSON_WRAPPER
