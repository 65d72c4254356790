#include "JSONWrapper/messaging/backend/NotifyHealthStatusChangeRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.NotifyHealthStatusChangeRequest");
}

CNotifyHealthStatusChangeRequest::CNotifyHealthStatusChangeRequest()
    : StatusMessage(MT_NOTIFY_HEALTH_STATUS_CHANGE), m_bForceHealthCheck(false)
{
}

CNotifyHealthStatusChangeRequest::~CNotifyHealthStatusChangeRequest() = default;

int CNotifyHealthStatusChangeRequest::Serialize(int id)
{
    ContentObject()[MessageConstants::MK_FORCE_HEALTH_CHECK] = m_bForceHealthCheck;
    return StatusMessage::Serialize(id);
}

int CNotifyHealthStatusChangeRequest::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CNotifyHealthStatusChangeRequest::Deserialize()");
    // A missing or mistyped status is no failure here, but content that does
    // not decipher is: the content object then stays empty.
    m_contentObj = Json::Value();
    StatusMessage::Deserialize(content);
    if (!m_contentObj.isObject()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* force = ContentFields::Get(m_contentObj, MessageConstants::MK_FORCE_HEALTH_CHECK);
    if (force == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve forceHealthCheck in the message contents");
        return 1;
    }
    if (!force->isBool()) {
        QS_LOG_ERROR(s_log, L"Invalid forceHealthCheck data type = " << ContentFields::TypeOf(*force));
        return 1;
    }
    m_bForceHealthCheck = force->asBool();
    QS_LOG_DEBUG(s_log, L"CNotifyHealthStatusChangeRequest::ForceHealthCheck=" << m_bForceHealthCheck);
    return 0;
}

} // namespace JSON_WRAPPER
