// CAgentHealthDataCollector: the posture service's one entry to the health
// check engine and the statement-of-health codec. It keeps the last collected
// health request, turns it into statement-of-health attributes, tells whether
// health changed since, and applies the policy server's evaluation to the
// engine. It takes no lock: the health processor serialises its callers.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "SentrelBackendServer/server/REZHealthEvaluationResponse.h"
#include "common/SoHFactory/HealthRecords.h"
#include "common/SoHFactory/soh/SoHConstructor.h"

class CRemediationHandler;
namespace VELMAR_COMMON {
class Logger;
}

class CAgentHealthDataCollector {
public:
    // The failure text of an evaluation that could not be read or applied.
    static constexpr const wchar_t* kProcessingFailed = L"Processing health response failed";
    static constexpr const wchar_t* kProcessingFailedMac =
        L"Processing health response failed for Quillgate Mac Universal System";

    CAgentHealthDataCollector();
    // Frees the process-wide engine.
    virtual ~CAgentHealthDataCollector();
    CAgentHealthDataCollector(const CAgentHealthDataCollector&) = delete;
    CAgentHealthDataCollector& operator=(const CAgentHealthDataCollector&) = delete;

    bool CollectHealthInfo();
    void ResetLastHealthReq();
    // The attributes of the last request; empty (logged) when it cannot be encoded.
    std::vector<VELMAR_COMMON::SoHAttr> GetAttrList();
    static bool PopulateAttrList(const VELMAR_COMMON::CHealthReq& request,
                                 std::vector<VELMAR_COMMON::SoHAttr>& attributes);
    // A fresh request compared with the last one (which stays): once a change
    // is found it is reported until the next CollectHealthInfo.
    bool IsHealthStateChanged();
    bool UpdateHealthMonitorInfoFile();

    // Reads the maker's response bytes and lets the engine evaluate them, and
    // remediate through handler when remediate is set. A length outside 0 to
    // 65535 is refused like bytes that cannot be read.
    REZHealthEvaluationResponse ProcessHealthResponse(const char* bytes, int length, bool remediate,
                                                      CRemediationHandler& handler, bool passOn);
    // The same with a handler that only logs.
    REZHealthEvaluationResponse ProcessHealthResponse(const char* bytes, int length, bool remediate,
                                                      bool passOn);
    // False as soon as a class status is negative.
    bool GetHealthStatus(const VELMAR_COMMON::CHealthRes& response);

    bool SetMissingPatchesInstallationResult(bool installed);
    bool GetLastHealthCheckResult(Json::Value& out);
    bool GetLastAutoRemediateResult(Json::Value& out);
    void ClearHealthCheckResultsJson();
    void ClearAutoRemediationResultsJson();
    void GetOesisSDKTypeAndVersion(std::string& type, std::string& version);
    void GetHostMachineType(std::string& type);
    bool LoadOesisSDK();
    bool UnloadOesisSDK();

    const VELMAR_COMMON::CHealthReq& GetLastHealthReq() const { return m_lastHealthReq; }

    static const VELMAR_COMMON::Logger& logger();

private:
    VELMAR_COMMON::CHealthReq m_lastHealthReq;
};
