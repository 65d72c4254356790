#include "SentrelBackendServer/SystemHealthAgent/CustomScriptHealthClassInfoFactory.h"

#include <json/value.h>

#include <chrono>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CCustomScriptHelper;
using VELMAR_COMMON::CCustomScriptOutput;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;
using ScriptMap = std::map<std::string, CCustomScriptDetails>;

namespace {

constexpr TextId CUSTOM_SCRIPT_TEXT = static_cast<TextId>(733);
constexpr TextId CUSTOM_SCRIPT_UNHEALTHY_TEXT = static_cast<TextId>(744);
constexpr TextId CUSTOM_REMEDIATION_SCRIPT_EXECUTE_FAILED_TEXT = static_cast<TextId>(745);
constexpr TextId CUSTOM_REMEDIATION_SCRIPT_EXECUTE_SUCCESS_TEXT = static_cast<TextId>(746);

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text);
}

// A server text for the user, with the line end every message carries.
std::wstring UserText(const std::string& text)
{
    return Wide(text) + L"\r";
}

// The record as it is persisted: without the verdict, which lives in memory.
CCustomScriptDetails PersistedForm(CCustomScriptDetails script)
{
    script.m_healthState = VELMAR_COMMON::NOTSET;
    script.m_lastUnhealthyTimeStamp = 0;
    return script;
}

} // namespace

const VELMAR_COMMON::Logger& CCustomScriptHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURI.CustomScriptHealthClassInfoFactory");
    return s_logger;
}

CCustomScriptHealthClassInfoFactory::CCustomScriptHealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(kClassId, MessageConstants::MK_CUSTOM_SCRIPT, config)
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    ReadScriptsToMonitor();
}

CCustomScriptHealthClassInfoFactory::~CCustomScriptHealthClassInfoFactory() = default;

time_t CCustomScriptHealthClassInfoFactory::Now()
{
    return static_cast<time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(VELMAR_COMMON::GetClock().Now().time_since_epoch())
            .count());
}

time_t CCustomScriptHealthClassInfoFactory::SteadyNow()
{
    return static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   VELMAR_COMMON::GetClock().SteadyNow().time_since_epoch())
                                   .count());
}

void CCustomScriptHealthClassInfoFactory::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    m_config = config;
    ReadScriptsToMonitor();
}

HRESULT CCustomScriptHealthClassInfoFactory::ReadScriptsToMonitor()
{
    if (m_config == nullptr)
        return HEALTH_CLASS_S_OK;
    m_bEnableCollectHealth = m_config->getEnableCollectHealth(kClassId);
    QS_LOG_INFO(logger(), L"ReadScriptsToMonitor: CustomScript Collect Health - " << m_bEnableCollectHealth);
    const bool notify = m_config->getEnableUserNotification(kClassId);
    QS_LOG_INFO(logger(), L"ReadScriptsToMonitor: CustomScript User Notification - " << notify);
    ApplyNotificationLevel(logger(), notify);
    m_scriptsToMonitor = m_config->getScriptsToMonitor();
    QS_LOG_INFO(logger(), L"ReadScriptsToMonitor: ScriptsToMonitor size - " << m_scriptsToMonitor.size());
    for (const auto& entry : m_scriptsToMonitor)
        QS_LOG_DEBUG(logger(), L"ReadScriptsToMonitor: Custom script name - " << Widen(entry.first));
    return HEALTH_CLASS_S_OK;
}

HRESULT CCustomScriptHealthClassInfoFactory::WriteScriptsToMonitor()
{
    ScriptMap persisted;
    for (const auto& [key, script] : m_scriptsToMonitor)
        persisted.emplace(key, PersistedForm(script));
    QS_LOG_INFO(logger(), L"WriteScriptsToMonitor: ScriptsToMonitor size - " << persisted.size());
    for (const auto& entry : m_scriptsToMonitor)
        QS_LOG_DEBUG(logger(), L"WriteScriptsToMonitor: Script Info - " << Widen(entry.second.ToString()));
    if (m_config != nullptr)
        m_config->setScriptsToMonitor(persisted);
    return HEALTH_CLASS_S_OK;
}

// ---- Collection ----

HRESULT CCustomScriptHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    std::map<std::string, CApplicationInfo> applications;
    for (const auto& [key, listed] : m_scriptsToMonitor) {
        CCustomScriptDetails script = listed;
        if (script.m_path.empty() || script.m_command.empty() || script.m_executionLevel.empty()) {
            QS_LOG_ERROR(logger(),
                         L"GetHealth: Script - '" << Widen(key) << L"' is not valid. Not collecting health.");
            continue;
        }
        const time_t now = SteadyNow();
        const time_t cacheTime = GetCacheTimeForScript(key);
        QS_LOG_INFO(logger(), L"GetHealth: Health collection interval for '"
                                  << Widen(key) << L"' - " << script.m_healthCollectionInterval
                                  << L" seconds.");
        CApplicationInfo app;
        bool cached = false;
        if (cacheTime != 0 && static_cast<int64_t>(now) - static_cast<int64_t>(cacheTime) <
                                  static_cast<int64_t>(script.m_healthCollectionInterval)) {
            auto found = m_previousHealth.m_applicationMap.find(ScriptKey(script));
            if (found != m_previousHealth.m_applicationMap.end()) {
                QS_LOG_DEBUG(logger(), L"GetHealth: Found health in previous map - '" << Widen(key) << L"'");
                app = found->second;
                cached = true;
            } else {
                QS_LOG_DEBUG(logger(),
                             L"GetHealth: Health not found in previous map - '" << Widen(key) << L"'");
            }
        }
        if (!cached) {
            QS_LOG_INFO(logger(), L"GetHealth: Updating health for custom script - '" << Widen(key) << L"'");
            const HRESULT result = GetCustomScriptAppInfo(script, app);
            UpdateCacheTimeForScript(key, now);
            if (result < 0) {
                QS_LOG_ERROR(logger(),
                             L"GetHealth: Failed to get Custom Script Info. Not adding customScript - '"
                                 << Widen(key) << L"'. Error - " << result);
                continue;
            }
        } else {
            QS_LOG_DEBUG(logger(),
                         L"GetHealth: Returning cached health for custom script - '" << Widen(key) << L"'");
        }
        if (app.m_attributeMap.empty()) {
            QS_LOG_ERROR(logger(), L"GetHealth: Failed to get Custom Script Info. Not adding customScript - '"
                                       << Widen(key) << L"'. Error - 0");
            continue;
        }
        QS_LOG_INFO(logger(), L"GetHealth: Adding customScript - " << Widen(key));
        applications[ScriptKey(script)] = app;
    }

    m_previousHealth.clear();
    SetRecordHeader(m_previousHealth);
    m_previousHealth.m_complianceCodes.clear();
    m_previousHealth.m_applicationMap = std::move(applications);

    info.m_bCompare = m_previousHealth.m_bCompare;
    info.m_classId = m_previousHealth.m_classId;
    info.m_hrStatus = m_previousHealth.m_hrStatus;
    info.m_complianceCodes = m_previousHealth.m_complianceCodes;
    info.m_applicationMap = m_previousHealth.m_applicationMap;
    return HEALTH_CLASS_S_OK;
}

HRESULT CCustomScriptHealthClassInfoFactory::GetCustomScriptAppInfo(CCustomScriptDetails& script,
                                                                    CApplicationInfo& app)
{
    const std::string key = ScriptKey(script);
    if (key.empty()) {
        QS_LOG_ERROR(logger(), L"GetCustomScriptAppInfo: Script Name is empty.");
        return HEALTH_CLASS_E_FAIL;
    }
    CCustomScriptOutput output;
    std::wstring message;
    std::wstring logMessage;
    if (!StringUtils::caseIgnoreCmp(script.m_osType, MessageConstants::MAC_AGENT_OS)) {
        QS_LOG_ERROR(logger(),
                     L"GetCustomScriptAppInfo: Invalid OS Type. OS Type " << Widen(script.m_osType));
        output.exitCode = static_cast<int32_t>(CCustomScriptHelper::kOtherOS);
    } else if (!CCustomScriptHelper::ExecuteCustomScript(script, output, true, message, logMessage)) {
        QS_LOG_ERROR(logger(), L"GetCustomScriptAppInfo: Failed to execute script - "
                                   << Widen(key) << L". Exit code - " << output.exitCode);
        QS_LOG_DEBUG(logger(), L"GetCustomScriptAppInfo: " << message << L" " << logMessage);
    } else {
        QS_LOG_DEBUG(logger(), L"GetCustomScriptAppInfo: Custom script executed successfully - "
                                   << Widen(key) << L". Message - " << message);
        QS_LOG_DEBUG(logger(), L"GetCustomScriptAppInfo: Script Output - "
                                   << VELMAR_COMMON::Logging::LogExcerpt(output.ToString()));
    }

    app.m_strName = key;
    app.m_hrStatus = 0;
    app.AddAttribute(CAttribute(kScriptName, key));
    const std::string json =
        CCustomScriptHelper::GetOuputAsJsonString(output, HealthListAttribute::kMaxValueBytes);
    if (!json.empty())
        app.AddAttribute(CAttribute(kScriptOutput, json));
    const time_t lastUnhealthy = GetLastUnhealthyTimeStamp(key);
    if (lastUnhealthy > 0)
        app.AddAttribute(CAttribute(kLastUnhealthyTimeStamp, VELMAR_COMMON::SystemUtils::GetTimeAsScanTime(
                                                                 static_cast<long>(lastUnhealthy))));
    CAttribute grace;
    if (GetIsGracePeriodValid(key, grace) && !grace.m_strValue.empty()) {
        QS_LOG_DEBUG(logger(), L"GetCustomScriptAppInfo: Adding IsGracePeriodValid attribute");
        app.AddAttribute(grace);
    }
    return HEALTH_CLASS_S_OK;
}

time_t CCustomScriptHealthClassInfoFactory::GetCacheTimeForScript(const std::string& key)
{
    auto found = m_cacheTimes.find(key);
    if (found == m_cacheTimes.end()) {
        QS_LOG_DEBUG(logger(), L"GetCacheTimeForScript: Cache time not found in map for - " << Widen(key));
        return 0;
    }
    return found->second;
}

void CCustomScriptHealthClassInfoFactory::UpdateCacheTimeForScript(const std::string& key, time_t t)
{
    if (key.empty()) {
        QS_LOG_DEBUG(logger(),
                     L"UpdateCacheTimeForScript: Script name is empty. Not updating cache time in map for - "
                         << Widen(key));
        return;
    }
    m_cacheTimes[key] = t;
    QS_LOG_DEBUG(logger(), L"UpdateCacheTimeForScript: Updated cache time for - " << Widen(key) << L" to "
                                                                                  << static_cast<int64_t>(t));
}

void CCustomScriptHealthClassInfoFactory::ClearCacheTimeForAllScripts()
{
    m_cacheTimes.clear();
}

time_t CCustomScriptHealthClassInfoFactory::GetLastUnhealthyTimeStamp(const std::string& key)
{
    CCustomScriptDetails script;
    if (!GetCustomScriptInfoFromMap(key, script)) {
        QS_LOG_DEBUG(logger(), L"GetLastUnhealthyTimeStamp: Script not found in map - " << Widen(key));
        return 0;
    }
    return static_cast<time_t>(script.m_lastUnhealthyTimeStamp);
}

bool CCustomScriptHealthClassInfoFactory::GetIsGracePeriodValid(const std::string& key, CAttribute& attribute)
{
    attribute = CAttribute(kIsGracePeriodValid, std::string());
    CCustomScriptDetails script;
    if (!GetCustomScriptInfoFromMap(key, script)) {
        QS_LOG_DEBUG(logger(), L"GetIsGracePeriodValid: Script not found in map - " << Widen(key));
        return false;
    }
    const bool valid = IsScriptInGracePeriod(script);
    QS_LOG_DEBUG(logger(),
                 L"GetIsGracePeriodValid: Is Grace Period Valid - " << (valid ? L"True" : L"False"));
    attribute = CAttribute(kIsGracePeriodValid, std::string(1, valid ? '\1' : '\0'));
    return true;
}

bool CCustomScriptHealthClassInfoFactory::IsScriptInGracePeriod(const CCustomScriptDetails& script)
{
    if (script.m_gracePeriod <= 0 || script.m_lastUnhealthyTimeStamp <= 0)
        return false;
    const int64_t now = static_cast<int64_t>(Now());
    QS_LOG_DEBUG(logger(), L"IsScriptInGracePeriod: Grace Period - "
                               << script.m_gracePeriod << L" Current Time - " << now
                               << L" Grace Start Timestamp - " << script.m_lastUnhealthyTimeStamp);
    return now - script.m_lastUnhealthyTimeStamp < static_cast<int64_t>(script.m_gracePeriod);
}

bool CCustomScriptHealthClassInfoFactory::GetCustomScriptInfoFromMap(const std::string& key,
                                                                     CCustomScriptDetails& out)
{
    std::lock_guard<std::mutex> lock(m_scriptsMutex);
    auto found = m_scriptsToMonitor.find(key);
    if (found == m_scriptsToMonitor.end())
        return false;
    out = found->second;
    return true;
}

void CCustomScriptHealthClassInfoFactory::UpdateCustomScriptInfoInMap(const CCustomScriptDetails& script)
{
    std::lock_guard<std::mutex> lock(m_scriptsMutex);
    const std::string key = ScriptKey(script);
    m_scriptsToMonitor.erase(key);
    m_scriptsToMonitor.emplace(key, script);
}

// ---- Evaluation ----

HRESULT CCustomScriptHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8,
                                                                   BOOL remediate, CShaMessages& messages,
                                                                   CRemediationHandler&)
{
    CShaMessages local;
    if (remediate)
        ClearCacheTimeForAllScripts();
    m_bChanged = false;

    CApplicationInfo defaultApp;
    auto found = info.m_applicationMap.find(m_defaultAppName);
    if (found != info.m_applicationMap.end())
        defaultApp = found->second;

    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& result = m_lastHealthCheckResult[m_jsonClassName];
    ProcessCustomScriptsToMonitorAttr(defaultApp);

    const bool classHealthy = info.m_hrStatus == 0;
    if (classHealthy) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Status of CustomScript Health Class is Healthy");
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
    } else {
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
        QS_LOG_INFO(logger(),
                    L"ProcessHealthResponse: Status of CustomScript Health Class is Not_Healthy. Global "
                    L"Remediate Flag - "
                        << (remediate ? 1 : 0));
        local.AddMessage(CTextStore::GetTextFromResource(CUSTOM_SCRIPT_TEXT));
    }

    HRESULT status = HEALTH_CLASS_S_OK;
    for (const auto& [key, app] : info.m_applicationMap) {
        if (StringUtils::caseIgnoreCmp(key, m_defaultAppName))
            continue;
        ProcessHealthStatusAndLastUnhealthyTimeStampAttr(app);
        if (app.m_hrStatus == 0) {
            QS_LOG_INFO(logger(),
                        L"ProcessHealthResponse: Custom Script " << Widen(app.m_strName) << L" is Healthy");
            result[app.m_strName][MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
            continue;
        }
        QS_LOG_INFO(logger(),
                    L"ProcessHealthResponse: Custom Script " << Widen(app.m_strName) << L" is Unhealthy.");
        if (classHealthy)
            continue;
        const bool enableRemediation = GetEnableRemediationAttrValue(app, logger());
        const bool enableNotification = GetEnableNotificationAttrValue(app, logger());
        ApplyNotificationLevel(logger(), enableNotification);
        if (m_config != nullptr)
            m_config->setEnableUserNotification(kClassId, enableNotification);
        if (ProcessRemediationScriptAttr(app, enableRemediation && remediate, local) < 0)
            status = HEALTH_CLASS_E_FAIL;
        if (enableNotification)
            messages.AddMessageList(local.GetMessageList());
        result[app.m_strName][MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
        local.Clear();
        local.ClearFailedChecks();
    }

    if (m_bChanged) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Monitored Custom Scripts changed. ");
        WriteScriptsToMonitor();
    }
    return status;
}

std::string CCustomScriptHealthClassInfoFactory::CustomScriptsMapToString(const ScriptMap& scripts)
{
    std::string text;
    for (const auto& entry : scripts)
        text += PersistedForm(entry.second).ToString() + ",";
    return text;
}

HRESULT CCustomScriptHealthClassInfoFactory::ProcessCustomScriptsToMonitorAttr(const CApplicationInfo& app)
{
    auto found = app.m_attributeMap.find(kCustomScriptsToMonitor);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_DEBUG(logger(), L"ProcessCustomScriptsToMonitorAttr: Reply from Server does not contain "
                               L"CustomScriptsToMonitor attribute");
        return HEALTH_CLASS_S_OK;
    }
    if (found->second.m_strValue.empty()) {
        QS_LOG_DEBUG(logger(),
                     L"ProcesscustomScriptsToMonitorAttr: value of customScriptsToMonitor is empty");
        return HEALTH_CLASS_S_OK;
    }
    ScriptMap scripts;
    JSON_WRAPPER::CAgentScriptRequest request;
    if (!request.ParseCustomScriptsList(found->second.m_strValue, scripts, true)) {
        // Not a list at all: the scripts being watched stay.
        QS_LOG_ERROR(logger(),
                     L"ProcesscustomScriptsToMonitorAttr: CustomScriptsToMonitor is not a JSON array; "
                     L"keeping the list - "
                         << VELMAR_COMMON::Logging::LogExcerpt(found->second.m_strValue));
        return HEALTH_CLASS_S_OK;
    }
    bool changed = false;
    if (scripts.size() == m_scriptsToMonitor.size()) {
        changed = !StringUtils::caseIgnoreCmp(CustomScriptsMapToString(m_scriptsToMonitor),
                                              CustomScriptsMapToString(scripts));
    } else {
        QS_LOG_INFO(logger(), L"ProcesscustomScriptsToMonitorAttr: Sizes of old and new list differ.");
        changed = true;
    }
    if (changed) {
        m_bChanged = true;
        ClearCacheTimeForAllScripts();
    }
    for (auto& [key, script] : scripts) {
        CCustomScriptDetails old;
        if (GetCustomScriptInfoFromMap(key, old)) {
            script.m_healthState = old.m_healthState;
            script.m_lastUnhealthyTimeStamp = old.m_lastUnhealthyTimeStamp;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_scriptsMutex);
        m_scriptsToMonitor = std::move(scripts);
    }
    QS_LOG_INFO(logger(), L"ProcesscustomScriptsToMonitorAttr: New Scripts to Monitor List size - "
                              << m_scriptsToMonitor.size());
    return HEALTH_CLASS_S_OK;
}

HRESULT CCustomScriptHealthClassInfoFactory::ProcessHealthStatusAndLastUnhealthyTimeStampAttr(
    const CApplicationInfo& app)
{
    auto status = app.m_attributeMap.find(kHealthStatus);
    bool healthy = false;
    if (status != app.m_attributeMap.end()) {
        healthy = !status->second.m_strValue.empty() && status->second.m_strValue[0] == 1;
        QS_LOG_DEBUG(logger(), L"ProcessHealthStatusAndLastUnhealthyTimeStampAttr: Health Status of "
                                   << Widen(app.m_strName) << L" - "
                                   << (healthy ? L"Healthy" : L"Unhealthy"));
    } else {
        QS_LOG_DEBUG(logger(),
                     L"ProcessHealthStatusAndLastUnhealthyTimeStampAttr: Reply from Server does not "
                     L"contain CustomScriptHealthStatus attribute");
    }
    auto stamp = app.m_attributeMap.find(kLastUnhealthyTimeStamp);
    if (stamp == app.m_attributeMap.end()) {
        QS_LOG_DEBUG(logger(),
                     L"ProcessHealthStatusAndLastUnhealthyTimeStampAttr: Reply from Server does not "
                     L"contain CustomScriptLastUnhealthyTimeStamp attribute");
        return HEALTH_CLASS_E_FAIL;
    }
    // Four bytes, least significant first; any other length reads 0.
    const std::string& bytes = stamp->second.m_strValue;
    uint32_t timeStamp = 0;
    if (bytes.size() == 4)
        for (int i = 3; i >= 0; --i)
            timeStamp = (timeStamp << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    QS_LOG_DEBUG(logger(), L"ProcessHealthStatusAndLastUnhealthyTimeStampAttr: Last Unhealthy timestamp for "
                               << Widen(app.m_strName) << L" - " << timeStamp);
    if (status == app.m_attributeMap.end())
        return HEALTH_CLASS_E_FAIL;
    QS_LOG_DEBUG(logger(),
                 L"ProcessHealthStatusAndLastUnhealthyTimeStampAttr: Updating Health Status and Last "
                 L"Unhealthy timestamp for "
                     << Widen(app.m_strName));
    UpdateHealthStateAndUnhealthyTimeStamp(app, healthy, static_cast<time_t>(timeStamp));
    return HEALTH_CLASS_S_OK;
}

void CCustomScriptHealthClassInfoFactory::UpdateHealthStateAndUnhealthyTimeStamp(const CApplicationInfo& app,
                                                                                 bool healthy,
                                                                                 time_t timeStamp)
{
    CCustomScriptDetails script;
    if (!GetCustomScriptInfoFromMap(app.m_strName, script))
        return;
    const int32_t state = healthy ? VELMAR_COMMON::HEALTHY : VELMAR_COMMON::QUARANTINE;
    if (state != script.m_healthState || static_cast<int64_t>(timeStamp) != script.m_lastUnhealthyTimeStamp)
        m_bChanged = true;
    script.m_healthState = state;
    script.m_lastUnhealthyTimeStamp = static_cast<int64_t>(timeStamp);
    UpdateCustomScriptInfoInMap(script);
    if (m_bChanged)
        UpdateCacheTimeForScript(app.m_strName, 0);
}

HRESULT CCustomScriptHealthClassInfoFactory::GetRemediationMsg(const CApplicationInfo& app,
                                                               std::wstring& message)
{
    CCustomScriptDetails script;
    if (GetCustomScriptInfoFromMap(app.m_strName, script) && !script.m_failureMsg.empty())
        message = UserText(script.m_failureMsg);
    else
        message = CTextStore::GetFormattedTextFromResource(CUSTOM_SCRIPT_UNHEALTHY_TEXT,
                                                           Wide(app.m_strName).c_str());
    QS_LOG_DEBUG(logger(), L"GetRemediationMsg: Remediation Msg - " << message);
    return HEALTH_CLASS_S_OK;
}

HRESULT CCustomScriptHealthClassInfoFactory::ProcessRemediationScriptAttr(const CApplicationInfo& app,
                                                                          BOOL remediate,
                                                                          CShaMessages& messages)
{
    std::wstring message;
    GetRemediationMsg(app, message);
    HRESULT result = HEALTH_CLASS_S_OK;
    auto found = app.m_attributeMap.find(kRemediationScript);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_DEBUG(logger(), L"ProcessRemediationScriptAttr: Reply from Server does not contain "
                               L"CustomScriptRemediationScript attribute");
    } else if (found->second.m_strValue.empty()) {
        QS_LOG_ERROR(logger(),
                     L"ProcessRemediationScriptAttr: value of customScriptRemediationScript is empty");
        result = HEALTH_CLASS_E_FAIL;
    } else {
        JSON_WRAPPER::CAgentScriptRequest request;
        CCustomScriptDetails script;
        if (request.Parse(found->second.m_strValue, true))
            script = request.GetCustomScriptDetails();
        const std::string name = ScriptKey(script);
        QS_LOG_DEBUG(logger(), L"ProcessRemediationScriptAttr: Remediation Script Details - "
                                   << Widen(script.ToString()));
        if (!remediate) {
            QS_LOG_INFO(logger(), L"ProcessRemediationScriptAttr: Reply from Server contains "
                                  L"customScriptRemediationScript attribute but remediation flag is false.");
            result = HEALTH_CLASS_E_FAIL;
        } else {
            message = !script.m_failureMsg.empty()
                          ? UserText(script.m_failureMsg)
                          : CTextStore::GetFormattedTextFromResource(
                                CUSTOM_REMEDIATION_SCRIPT_EXECUTE_FAILED_TEXT, Wide(name).c_str());
            if (name.empty()) {
                QS_LOG_ERROR(logger(), L"ProcessRemediationScriptAttr: Script Name is empty.");
                result = HEALTH_CLASS_E_FAIL;
            } else if (!StringUtils::caseIgnoreCmp(script.m_osType, MessageConstants::MAC_AGENT_OS)) {
                QS_LOG_ERROR(logger(), L"ProcessRemediationScriptAttr: Invalid OS Type. OS Type "
                                           << Widen(script.m_osType));
                result = HEALTH_CLASS_E_FAIL;
            } else {
                CCustomScriptOutput output;
                std::wstring runnerMessage;
                std::wstring logMessage;
                // Done only when the script ran to its end with status 0.
                if (!CCustomScriptHelper::ExecuteCustomScript(script, output, false, runnerMessage,
                                                              logMessage)) {
                    QS_LOG_ERROR(logger(), L"ProcessRemediationScriptAttr: Failed to execute script - "
                                               << Widen(name) << L". Exit code - " << output.exitCode);
                    QS_LOG_DEBUG(logger(),
                                 L"ProcessRemediationScriptAttr: " << runnerMessage << L" " << logMessage);
                    result = HEALTH_CLASS_E_FAIL;
                } else {
                    QS_LOG_DEBUG(logger(),
                                 L"ProcessRemediationScriptAttr: Custom script executed successfully - "
                                     << Widen(name) << L". Message - " << runnerMessage);
                    message = !script.m_successMsg.empty()
                                  ? UserText(script.m_successMsg)
                                  : CTextStore::GetFormattedTextFromResource(
                                        CUSTOM_REMEDIATION_SCRIPT_EXECUTE_SUCCESS_TEXT, Wide(name).c_str());
                }
            }
        }
    }
    if (!message.empty())
        messages.AddMessage(message);
    return result;
}
