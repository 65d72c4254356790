#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"

#include <exception>
#include <iomanip>
#include <memory>

#include <boost/thread/exceptions.hpp>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using JSON_WRAPPER::JSONUtils;
using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::GetVelmarHealthClassName;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.HealthFactoryEx");

// Merges an object into a stored result; a null result becomes an object
// once a member is copied into it.
void MergeInto(const Json::Value& from, Json::Value& to, bool appendToArrays)
{
    if (to.isNull() && from.isObject()) {
        for (const std::string& name : from.getMemberNames()) {
            if (!name.empty() && !from[name].isNull()) {
                to = Json::Value(Json::objectValue);
                break;
            }
        }
    }
    JSONUtils::AppendJsonObjects(from, to, appendToArrays);
}

} // namespace

CHealthFactoryEx* CHealthFactoryEx::m_hInstance = nullptr;
std::mutex CHealthFactoryEx::s_instanceMutex;
CHealthFactoryEx::ClassRegistrar CHealthFactoryEx::s_registrar = &RegisterHealthClasses;

CHealthFactoryEx* CHealthFactoryEx::GetInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (m_hInstance == nullptr) {
        try {
            m_hInstance = new CHealthFactoryEx();
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_log,
                         L"CHealthFactoryEx: Cannot create Health Class  Factory - " << Widen(e.what()));
            m_hInstance = nullptr;
        } catch (...) {
            QS_LOG_ERROR(s_log, L"CHealthFactoryEx: Cannot create Health Class  Factory - unknown error");
            m_hInstance = nullptr;
        }
    }
    return m_hInstance;
}

void CHealthFactoryEx::FreeInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete m_hInstance;
    m_hInstance = nullptr;
}

CHealthFactoryEx::ClassRegistrar CHealthFactoryEx::SetClassRegistrar(ClassRegistrar registrar)
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    ClassRegistrar previous = s_registrar;
    s_registrar = registrar != nullptr ? registrar : &RegisterHealthClasses;
    return previous;
}

CHealthFactoryEx::CHealthFactoryEx()
{
    // A failing registration must not leak what was built before it.
    struct Undo {
        CHealthFactoryEx* engine;
        ~Undo()
        {
            if (engine == nullptr)
                return;
            for (auto* map : {&engine->m_nativeClasses, &engine->m_sdkClasses}) {
                for (auto& entry : *map)
                    delete entry.second;
                map->clear();
            }
            engine->ReleaseSdk();
            delete engine->m_config;
        }
    } undo{this};
    setHealthClassInfoConfig(new CHealthClassInfoConfig());
    s_registrar(*this);
    undo.engine = nullptr;
}

CHealthFactoryEx::~CHealthFactoryEx()
{
    for (auto& entry : m_nativeClasses) {
        QS_LOG_DEBUG(s_log, L"~CHealthFactoryEx: Deleting Health Class Info Factory - "
                                << GetVelmarHealthClassName(entry.first) << L"(" << entry.first << L")");
        delete entry.second;
    }
    m_nativeClasses.clear();
    for (auto& entry : m_sdkClasses) {
        QS_LOG_DEBUG(s_log, L"~CHealthFactoryEx: Deleting Health Class Info Factory for V4 - "
                                << GetVelmarHealthClassName(entry.first) << L"(" << entry.first << L")");
        delete entry.second;
    }
    m_sdkClasses.clear();
    ReleaseSdk();
    delete m_config;
}

void CHealthFactoryEx::Register(ClassMap& map, CHealthClassInfoFactory* healthClass)
{
    if (healthClass == nullptr)
        return;
    const auto id = static_cast<VELMAR_COMMON::tagHealthClassType>(healthClass->getHealthClassId());
    auto found = map.find(id);
    if (found != map.end()) {
        if (found->second != healthClass)
            delete found->second;
        found->second = healthClass;
    } else {
        map.emplace(id, healthClass);
    }
}

void CHealthFactoryEx::RegisterNativeHealthClass(CHealthClassInfoFactory* healthClass)
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    Register(m_nativeClasses, healthClass);
}

void CHealthFactoryEx::RegisterSdkHealthClass(CHealthClassInfoFactory* healthClass)
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    Register(m_sdkClasses, healthClass);
}

CHealthFactoryEx::ClassMap CHealthFactoryEx::GetHealthClassInfoFactoryMap() const
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    ClassMap merged = m_nativeClasses;
    merged.insert(m_sdkClasses.begin(), m_sdkClasses.end()); // keeps native entries
    return merged;
}

void CHealthFactoryEx::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    if (config != m_config) {
        delete m_config;
        m_config = config;
    }
    for (auto& entry : m_nativeClasses)
        entry.second->setHealthClassInfoConfig(config);
    for (auto& entry : m_sdkClasses)
        entry.second->setHealthClassInfoConfig(config);
}

HRESULT CHealthFactoryEx::GetHealthRequest(VELMAR_COMMON::CHealthReq& request)
{
    QS_LOG_INFO(s_log, L"GetHealthRequest: Started collecting Health of the Client");
    request.m_uiSystemHealthId = kSystemHealthId;
    request.m_strProductName = kProductName;
    request.m_uiProductVersion = kProductVersion;
    request.m_ucSoHVersion = kSoHVersion;
    request.m_healthClassMap.clear();

    CHealthClassInfo record;
    record.m_hrStatus = VELMAR_COMMON::HEALTH_CLASS_STATUS_NOT_REPORTED;
    for (const auto& entry : GetHealthClassInfoFactoryMap()) {
        HRESULT status = 0;
        try {
            status = entry.second->GetHealth(record);
        } catch (const boost::thread_interrupted&) {
            QS_LOG_INFO(s_log, L"GetHealthRequest: Caught Thread interrupted exception.");
            throw;
        }
        if (status < 0) {
            QS_LOG_ERROR(s_log, L"GetHealthRequest: Cannot get Health Class Info - "
                                    << GetVelmarHealthClassName(entry.first) << L"(" << entry.first
                                    << L"), Error - " << std::hex << static_cast<uint32_t>(status));
            record.clear();
        }
        if (!record.m_applicationMap.empty()) {
            QS_LOG_DEBUG(s_log, L"GetHealthRequest: Adding Health Class Info - "
                                    << GetVelmarHealthClassName(entry.first) << L"(" << entry.first << L")");
            request.AddHealthClass(record);
        } else {
            QS_LOG_DEBUG(s_log, L"GetHealthRequest: Not adding Health Class Info - "
                                    << GetVelmarHealthClassName(entry.first) << L"(" << entry.first << L")");
        }
        record.clear();
    }
    QS_LOG_INFO(s_log, L"GetHealthRequest: Finished collecting Health of the Client");
    return 0;
}

HRESULT CHealthFactoryEx::ProcessHealthResponse(VELMAR_COMMON::CHealthRes& response, BOOL remediate,
                                                CShaMessages& messages, CRemediationHandler& handler)
{
    const UINT32 version = response.m_uiProductVersion;
    QS_LOG_INFO(s_log, L"ProcessHealthResponse: Started processing Health Response. Remediate Flag - "
                           << (remediate ? 1 : 0) << L", Product Version - " << (version >> 24) << L"."
                           << ((version >> 16) & 0xFF) << L"." << (version & 0xFFFF) << L", SoH Version - "
                           << static_cast<unsigned>(response.m_ucSoHVersion) << L", Product Name - "
                           << Widen(response.m_strProductName));
    if (!response.m_strQuarantineMessage.empty()) {
        QS_LOG_INFO(s_log, L"ProcessHealthResponse: Global Quarantine Message - "
                               << Widen(response.m_strQuarantineMessage));
        messages.SetQuarantineMessage(
            StringUtils::convertStringToWideString(response.m_strQuarantineMessage));
    }

    const ClassMap classes = GetHealthClassInfoFactoryMap();
    for (const auto& entry : classes) {
        entry.second->setCompareHealth(false);
        entry.second->setEnableCollectHealth(false);
    }

    HRESULT result = 0;
    Json::Value healthy(Json::arrayValue);
    Json::Value unhealthy(Json::arrayValue);
    for (auto& entry : response.m_healthClassMap) {
        CHealthClassInfo& record = entry.second;
        auto found = classes.find(record.m_classId);
        if (found == classes.end()) {
            QS_LOG_ERROR(s_log,
                         L"ProcessHealthResponse: Cannot get V4 Health Class Info Factory for health class - "
                             << record.m_classId);
            result = HEALTH_CLASS_E_FAIL;
            continue;
        }
        CHealthClassInfoFactory* healthClass = found->second;
        healthClass->setCompareHealth(true);
        healthClass->setEnableCollectHealth(true);
        const HRESULT status =
            healthClass->ProcessHealthResponse(record, response.m_ucSoHVersion, remediate, messages, handler);
        if (status < 0) {
            result = HEALTH_CLASS_E_FAIL;
            if (remediate)
                QS_LOG_ERROR(s_log, L"ProcessHealthResponse: Remediation of Health Class - "
                                        << record.m_classId << L" failed. ");
            else
                QS_LOG_ERROR(s_log, L"ProcessHealthResponse: Processing Health Class - "
                                        << record.m_classId << L" response failed. ");
        } else if (remediate) {
            QS_LOG_INFO(s_log, L"ProcessHealthResponse: Remediation of Health Class - " << record.m_classId
                                                                                        << L" succeeded.");
        } else {
            QS_LOG_INFO(s_log, L"ProcessHealthResponse: Processing Health Class - "
                                   << record.m_classId << L" response succeeded.");
        }
        (record.m_hrStatus == 0 ? healthy : unhealthy).append(healthClass->getHealthClassNameForJson());
    }

    Json::Value healthCheck(Json::objectValue);
    Json::Value autoRemediation(Json::objectValue);
    for (const auto& entry : classes) {
        entry.second->updateEnableCollectHealth();
        const Json::Value check = entry.second->getLastHealthCheckResult();
        if (!check.empty())
            MergeInto(check, healthCheck, false);
        else
            QS_LOG_DEBUG(s_log, L"ProcessHealthResponse: No health check result for - " << entry.first);
        const Json::Value remediation = entry.second->getLastAutoRemediationResult();
        if (!remediation.empty())
            MergeInto(remediation, autoRemediation, false);
        else
            QS_LOG_DEBUG(s_log, L"ProcessHealthResponse: No auto remediation result for - " << entry.first);
    }
    healthCheck[MessageConstants::MK_HEALTHY] = healthy;
    healthCheck[MessageConstants::MK_UNHEALTHY] = unhealthy;
    SetHealthCheckResultJson(healthCheck);
    SetAutoRemediationResultJson(autoRemediation);

    if (result < 0)
        QS_LOG_INFO(s_log, L"ProcessHealthResponse: Finished processing Health Response - "
                               << (remediate ? L"Remediation failed." : L"Processing failed."));
    else
        QS_LOG_INFO(s_log, L"ProcessHealthResponse: Finished processing Health Response -  "
                               << (remediate ? L"Remediation succeeded." : L" Processing succeeded."));
    return result;
}

void CHealthFactoryEx::SetHealthCheckResultJson(const Json::Value& result)
{
    std::lock_guard<std::mutex> lock(m_healthCheckResultMutex);
    QS_LOG_DEBUG(s_log, L"SetHealthCheckResultJson: Updating health check results");
    MergeInto(result, m_healthCheckResult, true);
}

void CHealthFactoryEx::SetAutoRemediationResultJson(const Json::Value& result)
{
    std::lock_guard<std::mutex> lock(m_autoRemediationResultMutex);
    QS_LOG_DEBUG(s_log, L"SetAutoRemediationResultJson: Updating health check results");
    MergeInto(result, m_autoRemediationResult, true);
}

void CHealthFactoryEx::ClearHealthCheckResultsJson()
{
    std::lock_guard<std::mutex> lock(m_healthCheckResultMutex);
    QS_LOG_DEBUG(s_log, L"ClearHealthCheckResultsJson: Clearing health check results");
    if (!m_healthCheckResult.isNull())
        m_healthCheckResult = Json::Value(Json::objectValue);
}

void CHealthFactoryEx::ClearAutoRemediationResultsJson()
{
    std::lock_guard<std::mutex> lock(m_autoRemediationResultMutex);
    QS_LOG_DEBUG(s_log, L"ClearAutoRemediationResultsJson: Clearing auto remediation results");
    if (!m_autoRemediationResult.isNull())
        m_autoRemediationResult = Json::Value(Json::objectValue);
}

Json::Value CHealthFactoryEx::GetLastHealthCheckResultJson()
{
    std::lock_guard<std::mutex> lock(m_healthCheckResultMutex);
    return m_healthCheckResult;
}

Json::Value CHealthFactoryEx::GetLastAutoRemediationResultJson()
{
    std::lock_guard<std::mutex> lock(m_autoRemediationResultMutex);
    return m_autoRemediationResult;
}

void CHealthFactoryEx::resetCache()
{
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    QS_LOG_INFO(s_log, L"Reset health info cache");
    for (auto& entry : m_nativeClasses)
        entry.second->resetCache();
    for (auto& entry : m_sdkClasses)
        entry.second->resetCache();
}

bool CHealthFactoryEx::SetMissingPatchesInstallationResult(bool installed)
{
    // Held across the call: an unload of the SDK deletes the patch class.
    std::lock_guard<std::recursive_mutex> lock(m_sdkMutex);
    const ClassMap classes = GetHealthClassInfoFactoryMap();
    auto found = classes.find(VELMAR_COMMON::HEALTH_CLASS_PATCH_MANAGEMENT);
    auto* sink = found == classes.end() ? nullptr
                                        : dynamic_cast<CMissingPatchesInstallationResultSink*>(found->second);
    if (sink == nullptr) {
        QS_LOG_ERROR(s_log, L"SetMissingPatchesInstallationResult: Cannot get Health Class Info Factory for "
                            L"health class - "
                                << 11);
        return false;
    }
    if (!sink->SetMissingPatchesInstallationResult(installed)) {
        QS_LOG_ERROR(
            s_log, L"SetMissingPatchesInstallationResult: failed to set Missing Patches Installation result");
        return false;
    }
    return true;
}

bool CHealthFactoryEx::UpdateHealthMonitorInfoFile()
{
    return m_config != nullptr && m_config->updateHealthMonitorInfoFile(false);
}
