#include "JSONWrapper/messaging/backend/HealthEvaluationResponse.h"

#include "common/SystemUtils/StringUtils.h"

CHealthEvaluationResponse::CHealthEvaluationResponse()
    : m_bSuccess(true), m_bHealthy(true), m_eHealthState(VELMAR_COMMON::NOTSET)
{
}

CHealthEvaluationResponse::~CHealthEvaluationResponse() = default;

void CHealthEvaluationResponse::AddMessage(std::wstring message)
{
    m_vMessages.push_back(std::move(message));
}

void CHealthEvaluationResponse::AddMessages(std::vector<std::wstring> messages)
{
    for (std::wstring& m : messages) {
        m_vMessages.push_back(std::move(m));
    }
}

void CHealthEvaluationResponse::Reset()
{
    m_bSuccess = true;
    m_bHealthy = true;
    m_eHealthState = VELMAR_COMMON::NOTSET;
    m_sRemediationURL.clear();
    m_vMessages.clear();
}

std::wstring CHealthEvaluationResponse::GetHealthStateAsString(VELMAR_COMMON::tagHealthState state)
{
    switch (static_cast<int>(state)) {
    case VELMAR_COMMON::NOTSET:
        return L"NOTSET";
    case VELMAR_COMMON::HEALTHY:
        return L"HEALTHY";
    case VELMAR_COMMON::PENDING:
        return L"PENDING";
    case VELMAR_COMMON::QUARANTINE:
        return L"QUARANTINE";
    default:
        return L"Unknown";
    }
}

std::wstring CHealthEvaluationResponse::ToString() const
{
    std::wstring text = L"Success=";
    text += m_bSuccess ? L"True" : L"False";
    text += L" Healthy=";
    text += m_bHealthy ? L"True" : L"False";
    text += L" Remediation URL=" + StringUtils::convertStringToWideString(m_sRemediationURL);
    text += L" Health State=" + GetHealthStateAsString(m_eHealthState);
    if (m_vMessages.empty()) {
        text += L" No messages.";
    } else {
        for (const std::wstring& m : m_vMessages) {
            text += L" Msg: " + m;
        }
    }
    return text;
}
