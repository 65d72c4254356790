#include "JSONWrapper/messaging/backend/ProcessSoHRResponse.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.ProcessSoHRResponse");
}

CProcessSoHRResponse::CProcessSoHRResponse()
    : CEncryptedMessage(MT_PROCESS_SOHR_RESPONSE),
      m_pEvaluation(std::make_unique<CHealthEvaluationResponse>())
{
}

CProcessSoHRResponse::CProcessSoHRResponse(const CProcessSoHRResponse& other)
    : CEncryptedMessage(other),
      m_pEvaluation(std::make_unique<CHealthEvaluationResponse>(*other.m_pEvaluation))
{
}

CProcessSoHRResponse& CProcessSoHRResponse::operator=(const CProcessSoHRResponse& other)
{
    if (this != &other) {
        CEncryptedMessage::operator=(other);
        *m_pEvaluation = *other.m_pEvaluation;
    }
    return *this;
}

CProcessSoHRResponse::~CProcessSoHRResponse() = default;

void CProcessSoHRResponse::SetHealthEvaluationResponse(const CHealthEvaluationResponse& evaluation)
{
    *m_pEvaluation = evaluation;
}

int CProcessSoHRResponse::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_STATUS] = m_pEvaluation->IsSuccess();
    content[MessageConstants::MK_HEALTH_STATUS] = m_pEvaluation->IsHealthy();
    content[MessageConstants::MK_REMEDIATION_URL] = m_pEvaluation->GetRemediationURL();
    content.removeMember(MessageConstants::MK_MESSAGES);
    const std::vector<std::wstring> messages = m_pEvaluation->GetMessages();
    if (!messages.empty()) {
        Json::Value list(Json::arrayValue);
        for (const std::wstring& message : messages)
            list.append(JSONUtils::ConvertWideStringToArrayValue(message));
        content[MessageConstants::MK_MESSAGES] = list;
    }
    return CEncryptedMessage::Serialize(id);
}

int CProcessSoHRResponse::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CProcessSoHRResponse::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* status = ContentFields::Get(m_contentObj, MessageConstants::MK_STATUS);
    if (status == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Status contents");
        return 1;
    }
    if (!status->isBool()) {
        QS_LOG_ERROR(s_log, L"Invalid inner Status data type = " << ContentFields::TypeOf(*status));
        return 1;
    }
    m_pEvaluation->SetSuccess(status->asBool());
    QS_LOG_DEBUG(s_log, L"Status = " << m_pEvaluation->IsSuccess());

    const Json::Value* healthy = ContentFields::Get(m_contentObj, MessageConstants::MK_HEALTH_STATUS);
    if (healthy == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Health Status contents");
        return 1;
    }
    if (!healthy->isBool()) {
        QS_LOG_ERROR(s_log, L"Invalid inner Health Status data type = " << ContentFields::TypeOf(*healthy));
        return 1;
    }
    m_pEvaluation->SetHealthy(healthy->asBool());
    QS_LOG_DEBUG(s_log, L"Health Status = " << m_pEvaluation->IsHealthy());

    const Json::Value* url = ContentFields::Get(m_contentObj, MessageConstants::MK_REMEDIATION_URL);
    if (url == nullptr) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve Remediation URL contents");
        return 1;
    }
    if (!url->isString()) {
        QS_LOG_ERROR(s_log, L"Invalid inner Remediation URL data type = " << ContentFields::TypeOf(*url));
        return 1;
    }
    m_pEvaluation->SetRemediationURL(url->asString());
    QS_LOG_DEBUG(s_log, L"Remediation URL = " << Widen(m_pEvaluation->GetRemediationURL()));

    const Json::Value* messages = ContentFields::Get(m_contentObj, MessageConstants::MK_MESSAGES);
    if (messages == nullptr) {
        // The writer's form of an evaluation without messages.
        QS_LOG_DEBUG(s_log, L"Message List size = 0");
        return 0;
    }
    if (!messages->isArray()) {
        QS_LOG_ERROR(s_log, L"Invalid Interface Message data type = " << ContentFields::TypeOf(*messages));
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Message List size = " << messages->size());
    for (const Json::Value& element : *messages) {
        std::wstring text; // a null element is an empty message
        if (element.isArray()) {
            text = JSONUtils::ConvertArrayValueToWideString(element);
        } else if (!element.isNull()) {
            QS_LOG_ERROR(s_log, L"Invalid Message content data type = " << ContentFields::TypeOf(element));
            return 1;
        }
        QS_LOG_DEBUG(s_log, L"Message=" << text);
        m_pEvaluation->AddMessage(std::move(text));
    }
    return 0;
}

} // namespace JSON_WRAPPER
