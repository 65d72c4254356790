// The outcome of one health evaluation, as the posture service reports it and
// the agent core passes it on to its session and user interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/SoHFactory/HealthTypes.h"

class CHealthEvaluationResponse {
public:
    CHealthEvaluationResponse();
    CHealthEvaluationResponse(const CHealthEvaluationResponse&) = default;
    CHealthEvaluationResponse& operator=(const CHealthEvaluationResponse&) = default;
    virtual ~CHealthEvaluationResponse();

    bool IsSuccess() const { return m_bSuccess; }
    void SetSuccess(bool success) { m_bSuccess = success; }
    bool IsHealthy() const { return m_bHealthy; }
    void SetHealthy(bool healthy) { m_bHealthy = healthy; }

    std::vector<std::wstring> GetMessages() const { return m_vMessages; }
    void AddMessage(std::wstring message);
    // Appends each text in order; the texts already held stay.
    void AddMessages(std::vector<std::wstring> messages);

    std::string GetRemediationURL() const { return m_sRemediationURL; }
    void SetRemediationURL(std::string url) { m_sRemediationURL = std::move(url); }

    VELMAR_COMMON::tagHealthState GetHealthState() const { return m_eHealthState; }
    void SetHealthState(VELMAR_COMMON::tagHealthState state) { m_eHealthState = state; }

    // Back to the defaults: success, healthy, NOTSET, no URL, no messages.
    void Reset();

    std::wstring ToString() const;
    // "NOTSET", "HEALTHY", "PENDING", "QUARANTINE"; "Unknown" otherwise.
    static std::wstring GetHealthStateAsString(VELMAR_COMMON::tagHealthState state);

private:
    bool m_bSuccess;
    bool m_bHealthy;
    std::string m_sRemediationURL;
    std::vector<std::wstring> m_vMessages;
    VELMAR_COMMON::tagHealthState m_eHealthState;
};

typedef std::shared_ptr<CHealthEvaluationResponse> CHealthEvaluationResponseSPtr;
