#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.DisplayMessageRequest");
}

CDisplayMessageRequest::CDisplayMessageRequest() : CEncryptedMessage(MT_DISPLAY_MESSAGE) {}

CDisplayMessageRequest::~CDisplayMessageRequest() = default;

int CDisplayMessageRequest::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_LEVEL] = m_sLevel;
    content[MessageConstants::MK_MESSAGE] = JSONUtils::ConvertStringToArrayValue(m_sMessage);
    return CEncryptedMessage::Serialize(id);
}

int CDisplayMessageRequest::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CDisplayMessageRequest::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* message = ContentFields::Get(m_contentObj, MessageConstants::MK_MESSAGE);
    if (message == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve DisplayMessage message contents");
        return 1;
    }
    if (!message->isArray()) {
        QS_LOG_ERROR(s_log,
                     L"Invalid DisplayMessage message data type = " << ContentFields::TypeOf(*message));
        return 1;
    }
    m_sMessage = JSONUtils::ConvertArrayValueToString(*message);

    const Json::Value* level = ContentFields::Get(m_contentObj, MessageConstants::MK_LEVEL);
    if (level == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve DisplayMessage level");
        return 1;
    }
    if (!level->isString()) {
        QS_LOG_ERROR(s_log, L"Invalid DisplayMessage level data type = " << ContentFields::TypeOf(*level));
        return 1;
    }
    m_sLevel = level->asString();
    return 0;
}

} // namespace JSON_WRAPPER
