#include "SentrelPluginManager/auth/Status.h"

#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::tagHealthState;

CStatus::CStatus(bool success, const std::wstring& message, const std::wstring& remediationUrl)
    : CStatus(success, CreateMsgList(message), HEALTH_STATE_NONE, remediationUrl)
{
}

CStatus::CStatus(bool success, const std::list<std::wstring>& messages, tagHealthState state,
                 const std::wstring& remediationUrl)
    : m_eHealthState(state), m_lstMsgList(messages), m_wsRemediationUrl(remediationUrl), m_bError(false),
      m_bSuccess(success)
{
}

CStatus::~CStatus() = default;

std::list<std::wstring> CStatus::CreateMsgList(const std::wstring& message)
{
    return std::list<std::wstring>{message};
}

CStatusSPtr CStatus::Fail(const std::wstring& message)
{
    return std::make_shared<CStatus>(false, message, std::wstring());
}

CStatusSPtr CStatus::Fail(const std::list<std::wstring>& messages)
{
    return std::make_shared<CStatus>(false, messages, HEALTH_STATE_NONE, std::wstring());
}

CStatusSPtr CStatus::Error(const std::wstring& message)
{
    CStatusSPtr status = Fail(message);
    status->SetIsError();
    return status;
}

CStatusSPtr CStatus::Success()
{
    return Success(std::list<std::wstring>(), HEALTH_STATE_NONE, std::wstring());
}

CStatusSPtr CStatus::Success(tagHealthState state, const std::wstring& remediationUrl)
{
    return Success(std::list<std::wstring>(), state, remediationUrl);
}

CStatusSPtr CStatus::Success(const std::list<std::wstring>& messages, tagHealthState state,
                             const std::wstring& remediationUrl)
{
    return std::make_shared<CStatus>(true, messages, state, remediationUrl);
}

std::wstring CStatus::ToString() const
{
    return L"Status [healthState=" + std::to_wstring(static_cast<int32_t>(m_eHealthState)) + L", msgList=" +
           StringUtils::convertListToString(m_lstMsgList, true) + L", remediationUrl=" + m_wsRemediationUrl +
           L", error=" + (m_bError ? L"1" : L"0") + L", success=" + (m_bSuccess ? L"1" : L"0") + L"]";
}
