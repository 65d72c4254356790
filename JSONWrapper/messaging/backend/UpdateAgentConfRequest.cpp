#include "JSONWrapper/messaging/backend/UpdateAgentConfRequest.h"

#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.UpdateAgentConfRequest");
}

CUpdateAgentConfRequest::CUpdateAgentConfRequest() : CEncryptedMessage(MT_UPDATE_AGENT_CONF_REQUEST)
{
    ReadAsBytes(MSG_CONTENT_TEXT);
}

CUpdateAgentConfRequest::~CUpdateAgentConfRequest() = default;

int CUpdateAgentConfRequest::Serialize(int id)
{
    ContentObject()[MSG_CONTENT_TEXT] = JSONUtils::ConvertStringToArrayValue(m_sContent);
    return CEncryptedMessage::Serialize(id);
}

int CUpdateAgentConfRequest::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    if (TakeBytes(MSG_CONTENT_TEXT, &m_sContent)) {
        QS_LOG_DEBUG(s_log, L"Update Agent Configuration contents size = " << m_sContent.size());
        return 0;
    }
    const Json::Value* conf = ContentFields::Get(m_contentObj, MSG_CONTENT_TEXT);
    if (conf == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Update Agent Configuration message contents");
        return 1;
    }
    if (!conf->isArray()) {
        QS_LOG_ERROR(s_log, L"Invalid Update Agent Configuration content data type = "
                                << ContentFields::TypeOf(*conf));
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Update Agent Configuration contents size = " << conf->size());
    m_sContent = JSONUtils::ConvertArrayValueToString(*conf);
    return 0;
}

CUpdateAgentConfResponse::CUpdateAgentConfResponse() : StatusMessage(MT_UPDATE_AGENT_CONF_RESPONSE) {}

CUpdateAgentConfResponse::~CUpdateAgentConfResponse() = default;

} // namespace JSON_WRAPPER
