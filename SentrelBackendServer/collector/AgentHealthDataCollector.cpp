#include "SentrelBackendServer/collector/AgentHealthDataCollector.h"

#include <iomanip>
#include <sstream>

#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"

using VELMAR_COMMON::CHealthReq;
using VELMAR_COMMON::CHealthRes;
using VELMAR_COMMON::SoHAttr;

namespace {

constexpr UINT32 kMacSystemHealthId = VELMAR_COMMON::VelmarSoH::VELMAR_MAC_SYSTEM_HEALTH_ID;
// Longest response the reader's 16-bit length can describe.
constexpr int kMaxResponseLength = 0xFFFF;

std::wstring Hex(int32_t value)
{
    std::wostringstream out;
    out << std::hex << static_cast<uint32_t>(value);
    return out.str();
}

} // namespace

const VELMAR_COMMON::Logger& CAgentHealthDataCollector::logger()
{
    static const VELMAR_COMMON::Logger s_log("MacREZ.AgentHealthDataCollector");
    return s_log;
}

CAgentHealthDataCollector::CAgentHealthDataCollector()
{
    QS_LOG_DEBUG(logger(), L"CAgentHealthDataCollector: Creating new object.");
}

CAgentHealthDataCollector::~CAgentHealthDataCollector()
{
    QS_LOG_DEBUG(logger(), L"~CAgentHealthDataCollector: Deleting object.");
    CHealthFactoryEx::FreeInstance();
}

void CAgentHealthDataCollector::ResetLastHealthReq()
{
    m_lastHealthReq.m_strProductName.clear();
    m_lastHealthReq.m_uiProductVersion = 0;
    m_lastHealthReq.m_ucSoHVersion = 0;
    m_lastHealthReq.clear();
}

bool CAgentHealthDataCollector::CollectHealthInfo()
{
    ResetLastHealthReq();
    QS_LOG_INFO(logger(), L"CollectHealthInfo:Start collecting health info");
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"CollectHealthInfo:Cannot create health factory");
        return false;
    }
    const HRESULT result = engine->GetHealthRequest(m_lastHealthReq);
    if (result < 0) {
        QS_LOG_ERROR(logger(), L"CollectHealthInfo:Health data collection failed with error=" << result);
        return false;
    }
    return true;
}

std::vector<SoHAttr> CAgentHealthDataCollector::GetAttrList()
{
    std::vector<SoHAttr> attributes;
    if (!PopulateAttrList(m_lastHealthReq, attributes))
        QS_LOG_ERROR(logger(), L"Getting SoH attributes failed");
    return attributes;
}

bool CAgentHealthDataCollector::PopulateAttrList(const CHealthReq& request, std::vector<SoHAttr>& attributes)
{
    VELMAR_COMMON::AgentSoHConstructor soh;
    const HRESULT result = VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHRequest(request, soh);
    if (result < 0) {
        QS_LOG_ERROR(logger(), L"Creating SoHRequest failed with error=" << result);
        return false;
    }
    attributes.assign(soh.m_attributeList.begin(), soh.m_attributeList.end());
    return true;
}

bool CAgentHealthDataCollector::IsHealthStateChanged()
{
    QS_LOG_INFO(logger(), L"isHealthStateChanged: Start collecting health info");
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"isHealthStateChanged: Cannot create health factory");
        return false;
    }
    CHealthReq fresh;
    const HRESULT result = engine->GetHealthRequest(fresh);
    if (result < 0) {
        QS_LOG_ERROR(logger(), L"isHealthStateChanged: Health data collection failed with error=" << result);
        return false;
    }
    if (m_lastHealthReq != fresh) {
        QS_LOG_INFO(logger(), L"isHealthStateChanged: Health state has changed");
        UpdateHealthMonitorInfoFile();
        return true;
    }
    QS_LOG_INFO(logger(), L"isHealthStateChanged: Health state has not changed");
    return false;
}

bool CAgentHealthDataCollector::UpdateHealthMonitorInfoFile()
{
    QS_LOG_INFO(logger(), L"UpdateHealthMonitorInfoFile: Updating Health Monitor Info file");
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"UpdateHealthMonitorInfoFile: Cannot get health factory instance");
        return false;
    }
    return engine->UpdateHealthMonitorInfoFile();
}

REZHealthEvaluationResponse CAgentHealthDataCollector::ProcessHealthResponse(const char* bytes, int length,
                                                                             bool remediate,
                                                                             CRemediationHandler& handler,
                                                                             bool /*passOn*/)
{
    REZHealthEvaluationResponse outcome;
    CShaMessages messages;
    VELMAR_COMMON::CAgentSoHProcessor reader;

    // The reader's length is 16 bits: a longer part would be read as a prefix.
    if (length < 0 || length > kMaxResponseLength || (bytes == nullptr && length > 0)) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Refusing SoHR of length " << length);
        outcome.messages.push_back(kProcessingFailed);
        return outcome;
    }
    const HRESULT read =
        reader.initialize(reinterpret_cast<const BYTE*>(bytes), static_cast<UINT32>(length), 0, 0);
    if (read < 0) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Failed to interpret SoHR. Error=" << read);
        outcome.messages.push_back(kProcessingFailed);
        return outcome;
    }
    const UINT32 id = reader.getSystemHealthId();
    if (id != kMacSystemHealthId) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Unknown System Health Id = " << id);
        return outcome;
    }
    QS_LOG_DEBUG(logger(),
                 L"ProcessHealthResponse: Processing Quillgate Mac Universal System uncompressed SoHR");
    CHealthRes response;
    if (VELMAR_COMMON::CHealthFactory::m_hInstance->createHealthResponse(reader, response) < 0) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Intepreting compressed SoHR failed");
        outcome.messages.push_back(kProcessingFailedMac);
        return outcome;
    }
    // Read and decoded, but nothing to apply it to: not a success.
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Cannot get health factory instance");
        outcome.messages.push_back(kProcessingFailed);
        return outcome;
    }
    const HRESULT applied = engine->ProcessHealthResponse(response, remediate ? 1 : 0, messages, handler);
    if (applied < 0)
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: Returned error= 0x" << Hex(applied));
    const bool healthy = GetHealthStatus(response);
    const std::wstring quarantine = messages.GetQuarantineMessage();
    QS_LOG_DEBUG(logger(),
                 L"ProcessHealthResponse: Processing health response done. Quarantine msg=" << quarantine);
    outcome.success = true;
    outcome.healthy = healthy;
    outcome.messages.push_back(quarantine);
    for (const std::wstring& message : messages.GetMessageList()) {
        QS_LOG_DEBUG(logger(), L"ProcessHealthResponse: Adding message=" << message);
        outcome.messages.push_back(message);
    }
    return outcome;
}

REZHealthEvaluationResponse CAgentHealthDataCollector::ProcessHealthResponse(const char* bytes, int length,
                                                                             bool remediate, bool passOn)
{
    CLoggingAVRemediationHandler handler;
    return ProcessHealthResponse(bytes, length, remediate, handler, passOn);
}

bool CAgentHealthDataCollector::GetHealthStatus(const CHealthRes& response)
{
    for (const auto& entry : response.m_healthClassMap) {
        if (static_cast<int32_t>(entry.second.m_hrStatus) < 0) {
            QS_LOG_DEBUG(logger(),
                         L"getHealthStatus: Status of HealthClass " << entry.first << L" Unhealthy");
            return false;
        }
    }
    return true;
}

bool CAgentHealthDataCollector::SetMissingPatchesInstallationResult(bool installed)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"setMissingPatchesInstallationResult: Cannot get health factory instance");
        return false;
    }
    QS_LOG_INFO(logger(),
                L"setMissingPatchesInstallationResult: setting Missing Patches Installation Result");
    return engine->SetMissingPatchesInstallationResult(installed);
}

bool CAgentHealthDataCollector::GetLastHealthCheckResult(Json::Value& out)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"GetLastHealthCheckResult: Cannot get last health check result");
        return false;
    }
    out = engine->GetLastHealthCheckResultJson();
    return true;
}

bool CAgentHealthDataCollector::GetLastAutoRemediateResult(Json::Value& out)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"GetLastAutoRemediateResult: Cannot get last auto remediation result");
        return false;
    }
    out = engine->GetLastAutoRemediationResultJson();
    return true;
}

void CAgentHealthDataCollector::ClearHealthCheckResultsJson()
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"ClearHealthCheckResultsJson: Cannot clear last health check result");
        return;
    }
    engine->ClearHealthCheckResultsJson();
}

void CAgentHealthDataCollector::ClearAutoRemediationResultsJson()
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"ClearAutoRemediationResultsJson: Cannot clear last auto remediation result");
        return;
    }
    engine->ClearAutoRemediationResultsJson();
}

void CAgentHealthDataCollector::GetOesisSDKTypeAndVersion(std::string& type, std::string& version)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"GetOesisSDKTypeAndVersion: CHealthFactoryEx instance is null");
        return;
    }
    engine->GetOesisSDKTypeAndVersion(type, version);
}

void CAgentHealthDataCollector::GetHostMachineType(std::string& type)
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"GetHostMachineType: CHealthFactoryEx instance is null");
        return;
    }
    engine->GetHostMachineType(type);
}

bool CAgentHealthDataCollector::LoadOesisSDK()
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"LoadOesisSDK: CHealthFactoryEx instance is null");
        return false;
    }
    return engine->LoadOesisSDK();
}

bool CAgentHealthDataCollector::UnloadOesisSDK()
{
    CHealthFactoryEx* engine = CHealthFactoryEx::GetInstance();
    if (engine == nullptr) {
        QS_LOG_ERROR(logger(), L"UnloadOesisSDK: CHealthFactoryEx instance is null");
        return true;
    }
    return engine->UnloadOesisSDK();
}
