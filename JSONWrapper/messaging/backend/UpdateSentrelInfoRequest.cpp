#include "JSONWrapper/messaging/backend/UpdateSentrelInfoRequest.h"

#include <openssl/crypto.h>

#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.UpdateSentrelInfoRequest");
}

CUpdateSentrelInfoRequest::CUpdateSentrelInfoRequest() : CEncryptedMessage(MT_UPDATE_SENTREL_INFO_REQUEST) {}

CUpdateSentrelInfoRequest::~CUpdateSentrelInfoRequest() = default;

int CUpdateSentrelInfoRequest::Serialize(int id)
{
    std::string text = m_oSentrelInfo.ToJsonString();
    QS_LOG_DEBUG(s_log, L"Serialize: Sentrel Info - " << Widen(m_oSentrelInfo.ToString()));
    const std::string enciphered = CSentrelInfo::Encipher(text);
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    if (enciphered.empty()) {
        QS_LOG_ERROR(s_log, L"Serialize: Failed to encrypt Sentrel info.");
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Serialize: Data size - " << enciphered.size());
    ContentObject()[MSG_CONTENT_TEXT] = enciphered;
    return CEncryptedMessage::Serialize(id);
}

int CUpdateSentrelInfoRequest::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* info = ContentFields::Get(m_contentObj, MSG_CONTENT_TEXT);
    if (info == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Update Sentrel Info message contents");
        return 1;
    }
    if (!info->isString()) {
        QS_LOG_ERROR(s_log,
                     L"Invalid Update Sentrel Info content data type = " << ContentFields::TypeOf(*info));
        return 1;
    }
    m_sEncryptedInfo = info->asString();
    QS_LOG_DEBUG(s_log, L"Update Sentrel Info contents size = " << m_sEncryptedInfo.size());
    return 0;
}

} // namespace JSON_WRAPPER
