#include "JSONWrapper/messaging/EncryptedMessage.h"

#include <chrono>
#include <utility>

#include <openssl/crypto.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/ByteArrayCut.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.EncryptedMessage");

// The plain text of a content object may hold credentials.
void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
}

} // namespace

CEncryptedMessage::CEncryptedMessage() : m_timeStamp(0) {}

CEncryptedMessage::CEncryptedMessage(const MessageType& type) : Message(type), m_timeStamp(0) {}

CEncryptedMessage::~CEncryptedMessage()
{
    for (auto& entry : m_bytes)
        Wipe(entry.second);
}

MessageObj& CEncryptedMessage::ContentObject()
{
    if (!m_contentObj.isObject())
        m_contentObj = Json::Value(Json::objectValue);
    return m_contentObj;
}

int CEncryptedMessage::Serialize(int id)
{
    Message::Serialize(id);
    if (!m_contentObj.isObject() && !m_contentObj.isNull()) {
        QS_LOG_ERROR(s_log, L"Serialize: Invalid content object data type = "
                                << static_cast<int>(m_contentObj.type()));
        return 1;
    }
    if (m_timeStamp == 0) {
        m_timeStamp = std::chrono::duration_cast<std::chrono::seconds>(
                          VELMAR_COMMON::GetClock().Now().time_since_epoch())
                          .count();
    }
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_MSG_TIME_STAMP] = std::to_string(m_timeStamp);
    if (!m_clientId.empty())
        content[MessageConstants::MK_CLIENT_ID] = m_clientId;

    std::string text;
    JSONUtils::EncodeToJSON(content, &text, true);
    const std::string cipher = SystemUtils::EncryptData(text, true);
    Wipe(text);
    if (cipher.empty()) {
        QS_LOG_ERROR(s_log, L"Serialize: Failed to encrypt the content");
        return 1;
    }
    m_envelope[MSG_CONTENT_TEXT] =
        SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size()));
    return 0;
}

int CEncryptedMessage::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CEncryptedMessage::Deserialize()");
    if (!content.isString()) {
        QS_LOG_ERROR(s_log, L"Invalid Content data type = " << static_cast<int>(content.type()));
        return 1;
    }
    // Read in place: the content of a large request is not copied.
    const char* begin = nullptr;
    const char* end = nullptr;
    content.getString(&begin, &end);
    std::string cipher = SystemUtils::DecodeBase64(begin, static_cast<std::size_t>(end - begin));
    const bool hadCipher = !cipher.empty();
    std::string text = SystemUtils::DecryptData(std::move(cipher), true);
    if (text.empty() && hadCipher) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to decrypt the content");
        return 1;
    }
    for (auto& entry : m_bytes)
        Wipe(entry.second);
    m_bytes.clear();
    std::string rest;
    const bool cut = !m_byteKeys.empty() && CutByteArrays(text, m_byteKeys, &rest, &m_bytes);
    Json::Value value;
    const bool decoded = JSONUtils::DecodeFromJSON(cut ? rest : text, value, false);
    const size_t length = cut ? rest.size() : text.size();
    Wipe(text);
    Wipe(rest);
    if (!decoded) {
        // The plain text is not logged: it may hold credentials.
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to decode Json String - " << length << L" bytes");
        return 1;
    }
    if (!value.isObject() && !value.isNull()) {
        QS_LOG_ERROR(s_log,
                     L"Deserialize: Invalid content object data type = " << static_cast<int>(value.type()));
        return 1;
    }
    m_contentObj = std::move(value);

    const Json::Value* stamp = m_contentObj.Find(MessageConstants::MK_MSG_TIME_STAMP);
    if (stamp == nullptr || stamp->isNull()) {
        QS_LOG_DEBUG(s_log, L"Message does not contain timestamp");
    } else if (stamp->isString()) {
        long parsed = 0;
        if (StringUtils::toIntType<long>(stamp->asString(), &parsed))
            SetMessageTimeStamp(parsed);
    }
    const Json::Value* clientId = m_contentObj.Find(MessageConstants::MK_CLIENT_ID);
    if (clientId != nullptr && clientId->isString())
        SetClientId(clientId->asString());
    else
        QS_LOG_DEBUG(s_log, L"Deserialize: Message does not contain Id.");
    return 0;
}

void CEncryptedMessage::ReadAsBytes(const std::string& key)
{
    m_byteKeys.push_back(key);
}

bool CEncryptedMessage::TakeBytes(const std::string& key, std::string* out)
{
    auto it = m_bytes.find(key);
    if (it == m_bytes.end() || out == nullptr)
        return false;
    *out = std::move(it->second);
    m_bytes.erase(it);
    return true;
}

long CEncryptedMessage::GetMessageTimeStamp()
{
    return static_cast<long>(m_timeStamp);
}

void CEncryptedMessage::SetMessageTimeStamp(long timeStamp)
{
    m_timeStamp = timeStamp;
}

std::string CEncryptedMessage::GetClientId()
{
    return m_clientId;
}

void CEncryptedMessage::SetClientId(std::string clientId)
{
    m_clientId = std::move(clientId);
}

} // namespace JSON_WRAPPER
