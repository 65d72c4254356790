#include "JSONWrapper/messaging/backend/ProcessSoHRRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.ProcessSoHRRequest");
}

CProcessSoHRRequest::CProcessSoHRRequest()
    : CEncryptedMessage(MT_PROCESS_SOHR_REQUEST), m_bRemediate(false), m_bSoftReauth(false), m_sLanguage("en")
{
    ReadAsBytes(MessageConstants::MK_SOHR);
}

CProcessSoHRRequest::~CProcessSoHRRequest() = default;

int CProcessSoHRRequest::Serialize(int id)
{
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_SOHR] = JSONUtils::ConvertStringToArrayValue(m_sSoHR);
    content[MessageConstants::MK_REMEDIATE] = m_bRemediate;
    content[MessageConstants::MK_SOFT_REAUTH] = m_bSoftReauth;
    content[MessageConstants::MK_LANGUAGE] = m_sLanguage;
    return CEncryptedMessage::Serialize(id);
}

int CProcessSoHRRequest::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CProcessSoHRRequest::Deserialize()");
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    if (!TakeBytes(MessageConstants::MK_SOHR, &m_sSoHR)) {
        const Json::Value* sohr = ContentFields::Get(m_contentObj, MessageConstants::MK_SOHR);
        if (sohr == nullptr) {
            QS_LOG_ERROR(s_log, L"Failed to retrieve SoHR contents");
            return 1;
        }
        if (!sohr->isArray()) {
            QS_LOG_ERROR(s_log, L"Invalid inner SoHR data type = " << ContentFields::TypeOf(*sohr));
            return 1;
        }
        m_sSoHR = JSONUtils::ConvertArrayValueToString(*sohr);
    }
    QS_LOG_DEBUG(s_log, L"SoHR contents size = " << m_sSoHR.size());
    QS_LOG_DEBUG(s_log, L"SoHR buffer = {" << Widen(StringUtils::toHexString(m_sSoHR)) << L"}");

    const Json::Value* remediate = ContentFields::Get(m_contentObj, MessageConstants::MK_REMEDIATE);
    if (remediate == nullptr) {
        QS_LOG_DEBUG(s_log, L"No remediation flag in the SOHR contents. Assuming it to be false");
        m_bRemediate = false;
    } else if (remediate->isBool()) {
        m_bRemediate = remediate->asBool();
    } else {
        QS_LOG_ERROR(s_log, L"Invalid remediate flag in the SOHR contents. ");
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Remediate flag value = " << m_bRemediate);

    const Json::Value* language = ContentFields::Get(m_contentObj, MessageConstants::MK_LANGUAGE);
    if (language == nullptr) {
        QS_LOG_DEBUG(s_log, L"No language in the SOHR contents.");
    } else if (language->isString()) {
        m_sLanguage = language->asString();
    }
    QS_LOG_DEBUG(s_log, L"Language = " << Widen(m_sLanguage));

    const Json::Value* soft = ContentFields::Get(m_contentObj, MessageConstants::MK_SOFT_REAUTH);
    if (soft == nullptr) {
        QS_LOG_DEBUG(s_log, L"No Soft Reauth in the SOHR contents. Assuming it to be false");
        m_bSoftReauth = false;
    } else if (soft->isBool()) {
        m_bSoftReauth = soft->asBool();
    } else {
        QS_LOG_ERROR(s_log, L"Invalid SoftReauth flag in the SOHR contents. ");
        m_bSoftReauth = false;
    }
    QS_LOG_DEBUG(s_log, L"SoftReauth flag = " << m_bSoftReauth);
    return 0;
}

} // namespace JSON_WRAPPER
