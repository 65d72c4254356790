// CStatus: the outcome of one authentication step, handed on as CStatusSPtr
// (an empty pointer means that no result could be produced).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "common/SoHFactory/HealthTypes.h"

class CStatus;
typedef std::shared_ptr<CStatus> CStatusSPtr;

class CStatus {
public:
    // Health state of a status whose creator gave none; printed "UNKNOWN".
    static constexpr VELMAR_COMMON::tagHealthState HEALTH_STATE_NONE =
        static_cast<VELMAR_COMMON::tagHealthState>(4);

    // Health state 4 and a list of exactly this message, even an empty one.
    CStatus(bool success, const std::wstring& message, const std::wstring& remediationUrl);
    CStatus(bool success, const std::list<std::wstring>& messages, VELMAR_COMMON::tagHealthState state,
            const std::wstring& remediationUrl);
    virtual ~CStatus();

    static std::list<std::wstring> CreateMsgList(const std::wstring& message);

    static CStatusSPtr Fail(const std::wstring& message);
    static CStatusSPtr Fail(const std::list<std::wstring>& messages);
    // Fail(message) with the error flag set.
    static CStatusSPtr Error(const std::wstring& message);
    static CStatusSPtr Success();
    static CStatusSPtr Success(VELMAR_COMMON::tagHealthState state, const std::wstring& remediationUrl);
    static CStatusSPtr Success(const std::list<std::wstring>& messages, VELMAR_COMMON::tagHealthState state,
                               const std::wstring& remediationUrl);

    void SetIsError() { m_bError = true; }
    bool IsSuccess() const { return m_bSuccess; }
    bool IsError() const { return m_bError; }
    VELMAR_COMMON::tagHealthState GetHealthState() const { return m_eHealthState; }
    std::list<std::wstring> GetMsgList() const { return m_lstMsgList; }
    std::wstring GetRemediationUrl() const { return m_wsRemediationUrl; }

    // "Status [healthState=4, msgList=a, b, remediationUrl=, error=0, success=1]"
    std::wstring ToString() const;

private:
    VELMAR_COMMON::tagHealthState m_eHealthState;
    std::list<std::wstring> m_lstMsgList;
    std::wstring m_wsRemediationUrl;
    bool m_bError;
    bool m_bSuccess;
};
