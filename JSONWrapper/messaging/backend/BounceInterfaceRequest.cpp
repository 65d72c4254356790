#include "JSONWrapper/messaging/backend/BounceInterfaceRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.BounceInterfaceRequest");
}

CBounceInterfaceRequest::CBounceInterfaceRequest() : CEncryptedMessage(MT_BOUNCE_INTERFACE_REQUEST) {}

CBounceInterfaceRequest::~CBounceInterfaceRequest() = default;

int CBounceInterfaceRequest::Serialize(int id)
{
    ContentObject()[MessageConstants::MK_IFNAME] = JSONUtils::ConvertStringToArrayValue(m_sIfName);
    return CEncryptedMessage::Serialize(id);
}

int CBounceInterfaceRequest::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* name = ContentFields::Get(m_contentObj, MessageConstants::MK_IFNAME);
    if (name == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Bounce Interface message contents");
        return 1;
    }
    if (!name->isArray()) {
        QS_LOG_ERROR(s_log, L"Invalid Bounce Interface content data type = " << ContentFields::TypeOf(*name));
        return 1;
    }
    m_sIfName = JSONUtils::ConvertArrayValueToString(*name);
    return 0;
}

CBounceInterfaceResponse::CBounceInterfaceResponse() : StatusMessage(MT_BOUNCE_INTERFACE_RESPONSE) {}

CBounceInterfaceResponse::~CBounceInterfaceResponse() = default;

} // namespace JSON_WRAPPER
