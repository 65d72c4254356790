#include "JSONWrapper/messaging/control/ControlServerRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

CControlServerRequest::CControlServerRequest(MessageType type, const ControlRequestTexts& texts,
                                             const VELMAR_COMMON::Logger& log, const std::string& message,
                                             const std::string& infoUrl)
    : Message(type), m_pTexts(&texts), m_pLog(&log), m_sMessage(message), m_sInfoUrl(infoUrl)
{
}

CControlServerRequest::~CControlServerRequest() = default;

int CControlServerRequest::Serialize(int id)
{
    Message::Serialize(id);
    Json::Value content(Json::objectValue);
    content[MessageConstants::MK_MESSAGE] = m_sMessage;
    content[MessageConstants::MK_INFO_URL] = m_sInfoUrl;
    m_envelope[MSG_CONTENT_TEXT] = content;
    return 0;
}

int CControlServerRequest::Deserialize(MessageObj& content)
{
    const VELMAR_COMMON::Logger& log = *m_pLog;
    QS_LOG_DEBUG(log, L"In " << m_pTexts->className << L"::Deserialize()");
    // No content at all is a request without texts.
    if (!content.isObject() && !content.isNull()) {
        QS_LOG_ERROR(log, m_pTexts->contentBadType << ContentFields::TypeOf(content));
        return 1;
    }
    const Json::Value* message = ContentFields::Get(content, MessageConstants::MK_MESSAGE);
    if (message == nullptr) {
        QS_LOG_DEBUG(log, m_pTexts->messageMissing);
    } else if (!message->isString()) {
        QS_LOG_ERROR(log, m_pTexts->messageBadType << ContentFields::TypeOf(*message));
        return 1;
    } else {
        m_sMessage = message->asString();
    }
    const Json::Value* url = ContentFields::Get(content, MessageConstants::MK_INFO_URL);
    if (url == nullptr) {
        QS_LOG_DEBUG(log, m_pTexts->infoUrlMissing);
        return 0;
    }
    if (!url->isString()) {
        QS_LOG_ERROR(log, m_pTexts->infoUrlBadType << ContentFields::TypeOf(*url));
        return 1;
    }
    m_sInfoUrl = url->asString();
    return 0;
}

std::string CControlServerRequest::ToString() const
{
    return std::string(m_pTexts->label) + " [" + m_sMessage + ", Info URL: " + m_sInfoUrl + "]";
}

} // namespace JSON_WRAPPER
