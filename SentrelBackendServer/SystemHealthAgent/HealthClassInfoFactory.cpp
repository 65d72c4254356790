#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::LogLevel;
using VELMAR_COMMON::Logging::Widen;

namespace {

// nullptr when absent; else the first byte of the value is non-zero.
const bool* FirstByteFlag(const CApplicationInfo& app, UINT16 id, bool& value)
{
    auto found = app.m_attributeMap.find(id);
    if (found == app.m_attributeMap.end())
        return nullptr;
    value = !found->second.m_strValue.empty() && found->second.m_strValue[0] != 0;
    return &value;
}

} // namespace

CHealthClassInfoFactory::CHealthClassInfoFactory(uint32_t classId, std::string jsonClassName,
                                                 CHealthClassInfoConfig* config)
    : m_config(config), m_classId(classId), m_jsonClassName(std::move(jsonClassName))
{
}

void CHealthClassInfoFactory::updateEnableCollectHealth()
{
    if (m_config != nullptr)
        m_config->setEnableCollectHealth(m_classId, m_bEnableCollectHealth);
}

Json::Value CHealthClassInfoFactory::getLastHealthCheckResult()
{
    return m_bEnableCollectHealth ? m_lastHealthCheckResult : Json::Value();
}

Json::Value CHealthClassInfoFactory::getLastAutoRemediationResult()
{
    return m_bEnableCollectHealth ? m_lastAutoRemediationResult : Json::Value();
}

bool CHealthClassInfoFactory::GetEnableRemediationAttrValue(const CApplicationInfo& app,
                                                            const VELMAR_COMMON::Logger& log)
{
    bool value = true;
    if (FirstByteFlag(app, VELMAR_COMMON::EnableRemediation, value) == nullptr) {
        QS_LOG_DEBUG(log,
                     L"GetEnableRemediationAttrValue: Reply from Server does not contain EnableRemediation "
                     L"attribute");
        return true;
    }
    return value;
}

bool CHealthClassInfoFactory::GetEnableNotificationAttrValue(const CApplicationInfo& app,
                                                             const VELMAR_COMMON::Logger& log)
{
    bool value = true;
    if (FirstByteFlag(app, VELMAR_COMMON::EnableNotification, value) == nullptr) {
        QS_LOG_DEBUG(log, L"GetEnableNotificationAttrValue: Reply from Server does not contain "
                          L"EnableNotification attribute");
        return true;
    }
    return value;
}

void CHealthClassInfoFactory::SaveLoggerLevel(const VELMAR_COMMON::Logger& log)
{
    m_savedLoggerLevel = log.Level();
}

void CHealthClassInfoFactory::ApplyNotificationLevel(const VELMAR_COMMON::Logger& log, bool notify) const
{
    log.SetLevel(notify ? m_savedLoggerLevel : std::optional<LogLevel>(LogLevel::Error));
}

bool CHealthClassInfoFactory::ReadConfigSwitches(const VELMAR_COMMON::Logger& log)
{
    if (m_config == nullptr)
        return false;
    m_bEnableCollectHealth = m_config->getEnableCollectHealth(m_classId);
    ApplyNotificationLevel(log, m_config->getEnableUserNotification(m_classId));
    return true;
}

bool CHealthClassInfoFactory::ApplyEntryNotification(const CApplicationInfo& app,
                                                     const VELMAR_COMMON::Logger& log)
{
    const bool notify = GetEnableNotificationAttrValue(app, log);
    ApplyNotificationLevel(log, notify);
    if (m_config != nullptr)
        m_config->setEnableUserNotification(m_classId, notify);
    return notify;
}

HRESULT CHealthClassInfoFactory::ProcessVerdict(CHealthClassInfo& info, BOOL remediate,
                                                CShaMessages& messages, CRemediationHandler& handler,
                                                const Verdict& verdict)
{
    static const VELMAR_COMMON::Logger s_fallback("ZuvURI.HealthClassInfoFactory");
    const VELMAR_COMMON::Logger& log = verdict.log != nullptr ? *verdict.log : s_fallback;
    CShaMessages local;
    Json::Value remediationResult(Json::objectValue);

    if (info.m_applicationMap.empty()) {
        messages.AddMessage(verdict.headerText);
        messages.AddMessage(verdict.missingAppText);
        QS_LOG_ERROR(log, L"ProcessHealthResponse: Error - reply from Server does not contain "
                              << Widen(verdict.appDescription));
        return HEALTH_CLASS_E_FAIL;
    }
    if (remediate && verdict.castHandler && !verdict.castHandler(handler)) {
        QS_LOG_ERROR(log, L"ProcessHealthResponse: Cannot get remediation handler interface pointer for "
                              << Widen(verdict.statusName));
        messages.AddMessage(verdict.headerText);
        messages.AddMessage(verdict.tryAgainText);
        return HEALTH_CLASS_E_FAIL;
    }
    m_lastHealthCheckResult = Json::Value(Json::objectValue);

    if (info.m_hrStatus == 0) {
        QS_LOG_INFO(log, L"ProcessHealthResponse: Status of " << Widen(verdict.statusName)
                                                              << L" Health Class is Healthy");
        m_lastHealthCheckResult[m_jsonClassName][MessageConstants::MK_APT] =
            MessageConstants::MK_STATUS_HEALTHY;
        return HEALTH_CLASS_S_OK;
    }

    m_lastHealthCheckResult[m_jsonClassName][MessageConstants::MK_APT] =
        MessageConstants::MK_STATUS_UNHEALTHY;
    local.AddMessage(verdict.headerText);
    QS_LOG_INFO(log, L"ProcessHealthResponse: Status of "
                         << Widen(verdict.statusName)
                         << L" Health Class is Not_Healthy. Global Remediate Flag - " << (remediate ? 1 : 0));
    const CApplicationInfo& app = info.m_applicationMap.begin()->second;
    const bool enableRemediation = GetEnableRemediationAttrValue(app, log);
    const bool enableNotification = GetEnableNotificationAttrValue(app, log);

    if (verdict.followsNotification && verdict.log != nullptr)
        ApplyNotificationLevel(*verdict.log, enableNotification);
    if (verdict.recordNotification && m_config != nullptr)
        m_config->setEnableUserNotification(m_classId, enableNotification);

    HRESULT status = HEALTH_CLASS_S_OK;
    if (verdict.actions)
        status = verdict.actions(enableRemediation && remediate, enableNotification, app, local,
                                 remediationResult);

    if (!remediationResult.empty()) {
        remediationResult[MessageConstants::MK_REMEDIATE] = remediate ? true : false;
        m_lastAutoRemediationResult = Json::Value(Json::objectValue);
        m_lastAutoRemediationResult[m_jsonClassName] = remediationResult;
    }
    if (enableNotification)
        messages.AddMessageList(local.GetMessageList());
    const Json::Value failed = local.GetFailedChecks();
    if (!failed.empty())
        m_lastHealthCheckResult[m_jsonClassName][MessageConstants::MK_FAILED_CHECKS] = failed;
    local.Clear();
    local.ClearFailedChecks();
    return status < 0 ? HEALTH_CLASS_E_FAIL : HEALTH_CLASS_S_OK;
}
