#include "JSONWrapper/messaging/backend/BannerMessage.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.BannerRequest");

// A required string member; false (with its log line) when absent or mistyped.
bool ReadText(const MessageObj& content, const std::string& key, const wchar_t* name, std::string& out)
{
    const Json::Value* value = ContentFields::Get(content, key);
    if (value == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Banner::" << name);
        return false;
    }
    if (!value->isString()) {
        QS_LOG_ERROR(s_log, L"Invalid Banner::" << name << L" content data type = "
                                                << ContentFields::TypeOf(*value));
        return false;
    }
    out = value->asString();
    return true;
}

} // namespace

CBannerMessage::CBannerMessage() : CEncryptedMessage(MT_BANNER) {}

CBannerMessage::~CBannerMessage() = default;

int CBannerMessage::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_OS] = m_sOS;
    content[MessageConstants::MK_SERVER] = m_sServer;
    content[MessageConstants::MK_VERSION] = m_sVersion;
    return CEncryptedMessage::Serialize(id);
}

int CBannerMessage::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    if (!ReadText(m_contentObj, MessageConstants::MK_OS, L"os", m_sOS) ||
        !ReadText(m_contentObj, MessageConstants::MK_SERVER, L"server", m_sServer) ||
        !ReadText(m_contentObj, MessageConstants::MK_VERSION, L"version", m_sVersion)) {
        return 1;
    }
    const Json::Value* clientId = ContentFields::Get(m_contentObj, MessageConstants::MK_CLIENT_ID);
    if (clientId == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Banner::Id");
        return 1;
    }
    if (clientId->isArray()) {
        // Hex cipher text of the client id. Text that does not decipher is
        // rejected rather than taken as the id.
        const std::string cipher = JSONUtils::ConvertArrayValueToString(*clientId);
        const std::string plain = VELMAR_COMMON::SystemUtils::DecryptData(cipher, false);
        if (plain.empty()) {
            QS_LOG_ERROR(s_log, L"Deserialize: Failed to decrypt Banner::Id");
            return 1;
        }
        SetClientId(plain);
    }
    // A string "id" is already the client id.
    return 0;
}

} // namespace JSON_WRAPPER
