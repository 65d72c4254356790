#include "JSONWrapper/messaging/backend/AgentLibraryUpdateRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_requestLog("JsonWrapper.AgentLibraryUpdateRequest");
VELMAR_COMMON::Logger s_responseLog("JsonWrapper.AgentLibraryUpdateResponse");
} // namespace

CAgentLibraryUpdateRequest::CAgentLibraryUpdateRequest() : CEncryptedMessage(MT_AGENT_LIBRARY_UPDATE_REQUEST)
{
}

CAgentLibraryUpdateRequest::~CAgentLibraryUpdateRequest() = default;

int CAgentLibraryUpdateRequest::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_PATH] = JSONUtils::ConvertStringToArrayValue(m_sFilePath);
    content[MessageConstants::MK_COMMAND_ARGS] = m_sCommandArgs;
    content[MessageConstants::MK_LIBRARY_VERSION] = m_sLibraryVersion;
    return CEncryptedMessage::Serialize(id);
}

int CAgentLibraryUpdateRequest::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_requestLog, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* path = ContentFields::Get(m_contentObj, MessageConstants::MK_PATH);
    if (path == nullptr) {
        QS_LOG_DEBUG(s_requestLog, L"Library Update Request does not contain path");
    } else if (path->isArray()) {
        m_sFilePath = JSONUtils::ConvertArrayValueToString(*path);
    } else {
        QS_LOG_ERROR(s_requestLog,
                     L"Invalid Library Update Request path data type = " << ContentFields::TypeOf(*path));
        return 1;
    }

    const Json::Value* args = ContentFields::Get(m_contentObj, MessageConstants::MK_COMMAND_ARGS);
    if (args == nullptr) {
        QS_LOG_DEBUG(s_requestLog, L"Library Update Request does not contain command args");
    } else if (args->isString()) {
        m_sCommandArgs = args->asString();
    } else {
        QS_LOG_ERROR(s_requestLog, L"Invalid Library Update Request command args data type = "
                                       << ContentFields::TypeOf(*args));
    }

    const Json::Value* version = ContentFields::Get(m_contentObj, MessageConstants::MK_LIBRARY_VERSION);
    if (version == nullptr) {
        QS_LOG_DEBUG(s_requestLog, L"Library Update Request does not contain library version");
    } else if (version->isString()) {
        m_sLibraryVersion = version->asString();
    } else {
        QS_LOG_ERROR(s_requestLog, L"Invalid Library Update Request library version data type = "
                                       << ContentFields::TypeOf(*version));
    }
    QS_LOG_DEBUG(s_requestLog, Widen(ToString()));
    return 0;
}

std::string CAgentLibraryUpdateRequest::ToString() const
{
    return "AgentLibraryUpdateRequest [FilePath=" + m_sFilePath + " LibraryVersion=" + m_sLibraryVersion +
           " CommandArgs=" + m_sCommandArgs + "]";
}

CAgentLibraryUpdateResponse::CAgentLibraryUpdateResponse()
    : CEncryptedMessage(MT_AGENT_LIBRARY_UPDATE_RESPONSE), m_bSuccess(false)
{
}

CAgentLibraryUpdateResponse::~CAgentLibraryUpdateResponse() = default;

int CAgentLibraryUpdateResponse::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_SUCCESS] = m_bSuccess;
    content[MessageConstants::MK_ERROR_MESSAGE] = JSONUtils::ConvertStringToArrayValue(m_sMessage);
    return CEncryptedMessage::Serialize(id);
}

int CAgentLibraryUpdateResponse::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_responseLog, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* success = ContentFields::Get(m_contentObj, MessageConstants::MK_SUCCESS);
    if (success == nullptr) {
        QS_LOG_ERROR(s_responseLog, L"Agent Library Update Response does not contain success");
        return 1;
    }
    if (!success->isBool()) {
        QS_LOG_ERROR(s_responseLog, L"Invalid Agent Library Update Response success data type = "
                                        << ContentFields::TypeOf(*success));
        return 1;
    }
    m_bSuccess = success->asBool();

    const Json::Value* message = ContentFields::Get(m_contentObj, MessageConstants::MK_ERROR_MESSAGE);
    if (message == nullptr) {
        QS_LOG_DEBUG(s_responseLog, L"Message is empty/null.");
    } else if (message->isArray()) {
        m_sMessage = JSONUtils::ConvertArrayValueToString(*message);
    } else {
        QS_LOG_ERROR(s_responseLog, L"Invalid Agent Library Update Response error message data type = "
                                        << ContentFields::TypeOf(*message));
    }
    QS_LOG_DEBUG(s_responseLog, Widen(ToString()));
    return 0;
}

std::string CAgentLibraryUpdateResponse::ToString() const
{
    return std::string("AgentLibraryUpdateResponse [Success=") + (m_bSuccess ? "true" : "false") +
           " Message=" + m_sMessage + "]";
}

} // namespace JSON_WRAPPER
