#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId NULL_REM_OBJECT_TEXT = static_cast<TextId>(391);
constexpr TextId INSTALL_PRODUCT_TEXT = static_cast<TextId>(395);
constexpr TextId AV_PRODUCT_VER_ERROR_TEXT = static_cast<TextId>(403);
constexpr TextId PM_CHECK_TEXT = static_cast<TextId>(479);
constexpr TextId PM_DISABLED_TEXT = static_cast<TextId>(480);
constexpr TextId PM_ENABLED_TEXT = static_cast<TextId>(483);
constexpr TextId PM_MISSING_PRODUCT_TEXT = static_cast<TextId>(487);
constexpr TextId PM_STATUS_MODIFIED_TO_TEXT = static_cast<TextId>(488);
constexpr TextId PM_MODIFY_STATUS_TO_TEXT = static_cast<TextId>(489);
constexpr TextId PM_UPGRADE_TEXT = static_cast<TextId>(490);
constexpr TextId PM_UPGRADE_TO_TEXT = static_cast<TextId>(491);
constexpr TextId PM_DIFFERENT_SEARCH_CRITERIA_TEXT = static_cast<TextId>(492);
constexpr TextId PM_STATUS_CHECK_IN_PROGRESS_TEXT = static_cast<TextId>(493);
constexpr TextId PM_INSTALL_PATCHES_TEXT = static_cast<TextId>(494);
constexpr TextId PM_UNKNOWN_CRITERIA_TEXT = static_cast<TextId>(495);
constexpr TextId PM_INSTALLATION_NOT_STARTED_LIST_UNAVAILABLE_TEXT = static_cast<TextId>(496);
constexpr TextId PM_INSTALLATION_STARTED_TEXT = static_cast<TextId>(497);
constexpr TextId PM_INSTALLATION_IN_PROGRESS_TEXT = static_cast<TextId>(498);
constexpr TextId PM_INSTALLATION_NOT_STARTED_ANOTHER_TEXT = static_cast<TextId>(499);
constexpr TextId PM_FAILED_TO_START_INSTALLATION_TEXT = static_cast<TextId>(500);
constexpr TextId PM_PRODUCT_VENDOR_ERROR_TEXT = static_cast<TextId>(501);
constexpr TextId PM_STATUS_ERROR_TEXT = static_cast<TextId>(502);
constexpr TextId PM_MISSING_PATCHES_ERROR_TEXT = static_cast<TextId>(503);
constexpr int32_t kNotAvailable = -6;
constexpr HRESULT kMissingInterface = static_cast<HRESULT>(0x80000005u);
constexpr HRESULT kAnotherInstallation = static_cast<HRESULT>(0x800700B7u);
constexpr int32_t kDefaultScanInterval = 3600;
const wchar_t* const kRemediationNotStarted =
    L"Failed to start remediation for PatchManagement. Please try again.\r";

const CAttribute* Find(const CApplicationInfo& application, UINT16 id)
{
    auto found = application.m_attributeMap.find(id);
    return found == application.m_attributeMap.end() ? nullptr : &found->second;
}

// Exactly four bytes, little-endian and signed; -1 for any other length.
int32_t FourBytes(const std::string& value)
{
    if (value.size() != 4)
        return -1;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(value[static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text);
}

} // namespace

const SdkHealthClassTraits CPatchMgmtV4HealthClassInfoFactory::kTraits{
    VELMAR_COMMON::HEALTH_CLASS_PATCH_MANAGEMENT,
    "patch_agent",
    12,
    L"CPatchMgmtV4HealthClassInfoFactory",
    L"Patch Agent",
    L"Patch Agents list",
    L"Patch Agents",
    L"Patch Agent",
    L"Patch Agent application",
    true,
    true,
    L"PatchMgmtRemediationHandler",
    59,
    60,
    VELMAR_COMMON::PatchAgentProductVersion,
    VELMAR_COMMON::PatchAgentProductVendor,
    VELMAR_COMMON::PatchAgentInstallProduct,
    VELMAR_COMMON::PatchAgentMissingAttr,
    VELMAR_COMMON::PatchAgentUpgrade,
    PM_CHECK_TEXT,
    SdkHealthClassTraits::DropRule::EmptyOnly,
    true};

const VELMAR_COMMON::Logger& CPatchMgmtV4HealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.PMV4HealthClassInfoFactory");
    return s_log;
}

CPatchMgmtV4HealthClassInfoFactory::CPatchMgmtV4HealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CSdkHealthClassInfoFactory(kTraits, logger(), config)
{
    m_selected.reset("");
    ReadPatchAgentInfoToMonitor();
}

HRESULT CPatchMgmtV4HealthClassInfoFactory::ReadPatchAgentInfoToMonitor()
{
    if (m_config == nullptr)
        return HEALTH_CLASS_S_OK;
    m_bEnableCollectHealth = m_config->getEnableCollectHealth(m_classId);
    ApplyNotificationLevel(log(), m_config->getEnableUserNotification(m_classId));
    CPatchAgentMonitorDetails stored;
    if (!m_config->getPatchAgentAppInfo(stored)) {
        QS_LOG_ERROR(log(),
                     L"ReadPatchAgentInfoToMonitor: Failed to read valid Patch Agent Info from config file.");
        return HEALTH_CLASS_S_OK;
    }
    if (stored.m_patchAgentName.empty())
        return HEALTH_CLASS_S_OK;
    std::lock_guard<std::mutex> lock(m_lock);
    m_selected = stored;
    m_scanInterval = stored.m_scanInterval > 0 ? stored.m_scanInterval : kDefaultScanInterval;
    m_monitored[stored.m_patchAgentName] = stored.m_searchCriteria;
    PatchAgentMissingPatchesInfoV4& entry = m_cache[stored.m_patchAgentName];
    entry.name = stored.m_patchAgentName;
    ConvertListToProperty(stored.m_missingPatches, entry.missingPatchesLists[stored.m_searchCriteria]);
    entry.missingPatchesValid[stored.m_searchCriteria] = true;
    QS_LOG_INFO(log(), L"ReadPatchAgentInfoToMonitor: Monitoring Patch Agent " << m_selected.ToString());
    return HEALTH_CLASS_S_OK;
}

HRESULT CPatchMgmtV4HealthClassInfoFactory::WritePatchAgentInfoToMonitor()
{
    QS_LOG_DEBUG(log(), L"WritePatchAgentInfoToMonitor: " << Widen(m_selected.m_patchAgentName) << L" "
                                                          << m_selected.ToString());
    if (m_config != nullptr && !m_config->setPatchAgentAppInfo(m_selected))
        QS_LOG_ERROR(log(),
                     L"WritePatchAgentInfoToMonitor: Failed to write Patch Agent Info to config file.");
    return HEALTH_CLASS_S_OK;
}

HRESULT CPatchMgmtV4HealthClassInfoFactory::GetHealth(CHealthClassInfo& record)
{
    const bool forResult = m_expireForResult.exchange(false);
    const bool forReader = m_expireForReader.exchange(false);
    if (forResult || forReader)
        ExpireRecord();
    return CSdkHealthClassInfoFactory::GetHealth(record);
}

bool CPatchMgmtV4HealthClassInfoFactory::SetMissingPatchesInstallationResult(bool installed)
{
    QS_LOG_INFO(log(),
                L"SetMissingPatchesInstallationResult: Missing Patches Installation Result - " << installed);
    if (installed) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listUpdateTime.reset();
        m_expireForResult.store(true);
    }
    return true;
}

CPatchAgentMonitorDetails CPatchMgmtV4HealthClassInfoFactory::SelectedPatchAgent()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_selected;
}

std::map<std::string, int32_t> CPatchMgmtV4HealthClassInfoFactory::MonitoredPatchAgents()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_monitored;
}

int32_t CPatchMgmtV4HealthClassInfoFactory::ScanInterval()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_scanInterval;
}

void CPatchMgmtV4HealthClassInfoFactory::AddClassAttributes(const std::string& productName,
                                                            CApplicationInfo& application)
{
    CAttribute status;
    AddOnSuccess(GetProductStatus(productName, status), status, application);
    CAttribute missing;
    AddOnSuccess(GetMissingPatches(productName, missing), missing, application);
    CAttribute list;
    CAttribute count;
    if (GetMissingPatchesList(productName, list, count) >= 0) {
        if (!list.m_strValue.empty())
            application.AddAttribute(list);
        if (!count.m_strValue.empty())
            application.AddAttribute(count);
    }
    CAttribute detected;
    AddOnSuccess(GetLastMissingPatchesDetectionTime(productName, detected), detected, application);
    CAttribute grace;
    AddOnSuccess(GetIsGracePeriodValid(productName, grace), grace, application);
}

int32_t CPatchMgmtV4HealthClassInfoFactory::GetProductStatus(const std::string productName,
                                                             CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::PatchAgentProductStatus, "");
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(log(), L"GetProductStatus: Failed to get PatchAgent status of "
                                << Widen(productName) << L". Oesis SDK Wrapper is Null.");
        return -1;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    OesisAppStatus state;
    const int32_t result = m_pOesisSDKWrapper->GetPatchAgentState(*product, state);
    if (result < 0) {
        QS_LOG_ERROR(log(), L"GetProductStatus: Failed to get Patch Agent Status of "
                                << Widen(productName) << L". Error - " << result);
        return result;
    }
    attribute =
        CAttribute(VELMAR_COMMON::PatchAgentProductStatus, std::string(1, state.m_enabled ? '\3' : '\0'));
    return 0;
}

int32_t CPatchMgmtV4HealthClassInfoFactory::GetLastMissingPatchesDetectionTime(const std::string productName,
                                                                               CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::PatchAgentLastMissingPatchesDetectionTime, "");
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_monitored.count(productName) == 0 || m_selected.m_patchAgentName != productName) {
        QS_LOG_DEBUG(log(), L"GetLastMissingPatchesDetectionTime: Patch Agent "
                                << Widen(productName) << L" is not monitored or not selected.");
        return kNotAvailable;
    }
    if (m_selected.m_lastMissingPatchesDetectionTimeStamp.empty())
        return kNotAvailable;
    attribute = CAttribute(VELMAR_COMMON::PatchAgentLastMissingPatchesDetectionTime,
                           m_selected.m_lastMissingPatchesDetectionTimeStamp);
    return 0;
}

int32_t CPatchMgmtV4HealthClassInfoFactory::GetIsGracePeriodValid(const std::string productName,
                                                                  CAttribute& attribute)
{
    attribute = CAttribute(VELMAR_COMMON::PatchAgentIsGracePeriodValid, "");
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_monitored.count(productName) == 0 || m_selected.m_patchAgentName != productName) {
        QS_LOG_DEBUG(log(), L"GetIsGracePeriodValid: Patch Agent " << Widen(productName)
                                                                   << L" is not monitored or not selected.");
        return kNotAvailable;
    }
    const std::string& stamp = m_selected.m_lastMissingPatchesDetectionTimeStamp;
    bool valid = false;
    if (m_selected.m_gracePeriod > 0 && stamp.size() >= 4) {
        int64_t detected = 0;
        for (size_t i = 0; i < 4; ++i)
            detected = (detected << 8) | static_cast<unsigned char>(stamp[i]);
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                VELMAR_COMMON::GetClock().Now().time_since_epoch())
                                .count();
        valid = detected > 0 && now - detected < m_selected.m_gracePeriod;
    }
    QS_LOG_DEBUG(log(), L"GetIsGracePeriodValid: Is Grace Period Valid - " << (valid ? L"True" : L"False"));
    attribute = CAttribute(VELMAR_COMMON::PatchAgentIsGracePeriodValid, std::string(1, valid ? '\1' : '\0'));
    return 0;
}

std::wstring CPatchMgmtV4HealthClassInfoFactory::MissingValueText(int code, const std::wstring& name) const
{
    TextId text;
    switch (code) {
    case 1:
        text = AV_PRODUCT_VER_ERROR_TEXT;
        break;
    case 2:
        text = PM_PRODUCT_VENDOR_ERROR_TEXT;
        break;
    case 3:
        text = PM_STATUS_ERROR_TEXT;
        break;
    case 4:
        text = PM_MISSING_PATCHES_ERROR_TEXT;
        break;
    default:
        return std::wstring();
    }
    return CTextStore::GetFormattedTextFromResource(text, name.c_str());
}

HRESULT CPatchMgmtV4HealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& evaluation, UINT8,
                                                                  BOOL remediate, CShaMessages& messages,
                                                                  CRemediationHandler& handler)
{
    CPatchMgmtRemediationHandler* patches = nullptr;
    if (remediate) {
        ExpireRecord();
        patches = dynamic_cast<CPatchMgmtRemediationHandler*>(&handler);
        if (patches == nullptr) {
            QS_LOG_ERROR(log(),
                         L"ProcessHealthResponse: Cannot get PatchMgmtRemediationHandler interface pointer ");
            messages.AddMessage(CTextStore::GetTextFromResource(PM_CHECK_TEXT));
            messages.AddMessage(kRemediationNotStarted);
            return HEALTH_CLASS_E_FAIL;
        }
    }
    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& result = m_lastHealthCheckResult[m_jsonClassName];
    if (evaluation.m_hrStatus == 0) {
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
        QS_LOG_INFO(log(), L"ProcessHealthResponse: Status of PatchManagement Health Class is Healthy");
        for (const auto& entry : evaluation.m_applicationMap) {
            ProcessGracePeriodAttr(entry.second);
            ProcessScanIntervalAttr(entry.second);
        }
        return HEALTH_CLASS_S_OK;
    }
    result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
    QS_LOG_INFO(log(),
                L"ProcessHealthResponse: Status of PatchManagement Health Class is Not_Healthy. Global "
                L"Remediate Flag - "
                    << (remediate ? 1 : 0));

    CShaMessages local;
    local.AddMessage(CTextStore::GetTextFromResource(PM_CHECK_TEXT));
    HRESULT rc = HEALTH_CLASS_S_OK;
    for (const auto& entry : evaluation.m_applicationMap) {
        const CApplicationInfo& application = entry.second;
        if (application.m_hrStatus == 0) {
            QS_LOG_INFO(log(),
                        L"ProcessHealthResponse: Application " << Widen(entry.first) << L" is Healthy");
            continue;
        }
        if (const CAttribute* quarantine = Find(application, VELMAR_COMMON::NotificationString)) {
            local.AddMessage(Wide(quarantine->m_strValue) + L"\r");
            rc = HEALTH_CLASS_E_FAIL;
        }
        const BOOL allowed = (GetEnableRemediationAttrValue(application) && remediate) ? TRUE : FALSE;
        const BOOL notify = GetEnableNotificationAttrValue(application);
        ApplyNotificationLevel(log(), notify != FALSE);
        if (m_config != nullptr)
            m_config->setEnableUserNotification(m_classId, notify != FALSE);

        const int install = ProcessInstallProductAttr(application, local);
        const int missing = ProcessMissingAttr(application, local);
        const int upgrade = ProcessUpgradeAttr(application, local);
        const int status = ProcessStatusAttr(application, allowed, local);
        const HRESULT installPatches =
            ProcessInstallPatchesAttr(application, allowed, local, patches, notify);
        if (install != 0 || missing != 0 || upgrade != 0 || status != 0 || installPatches < 0)
            rc = HEALTH_CLASS_E_FAIL;
        ProcessGracePeriodAttr(application);
        ProcessScanIntervalAttr(application);

        if (notify)
            messages.AddMessageList(local.GetMessageList());
        Json::Value app(Json::objectValue);
        const Json::Value failed = local.GetFailedChecks();
        if (!failed.empty())
            app[MessageConstants::MK_FAILED_CHECKS] = failed;
        result[entry.first] = app;
        local.Clear();
        local.ClearFailedChecks();
    }
    return rc;
}

int CPatchMgmtV4HealthClassInfoFactory::ProcessInstallProductAttr(const CApplicationInfo& application,
                                                                  CShaMessages& messages)
{
    const CAttribute* install = Find(application, VELMAR_COMMON::PatchAgentInstallProduct);
    if (install == nullptr) {
        QS_LOG_DEBUG(
            log(), L"ProcessInstallProductAttr: Reply from Server does not contain PatchAgentInstallProduct "
                   L"attribute");
        return 0;
    }
    messages.AddMessage(
        CTextStore::GetFormattedTextFromResource(INSTALL_PRODUCT_TEXT, Wide(install->m_strValue).c_str()));
    std::lock_guard<std::mutex> lock(m_lock);
    m_selected.reset(install->m_strValue);
    WritePatchAgentInfoToMonitor();
    return -1;
}

int CPatchMgmtV4HealthClassInfoFactory::ProcessUpgradeAttr(const CApplicationInfo& application,
                                                           CShaMessages& messages)
{
    const CAttribute* upgrade = Find(application, VELMAR_COMMON::PatchAgentUpgrade);
    if (upgrade == nullptr) {
        QS_LOG_DEBUG(log(),
                     L"ProcessUpgradeAttr: Reply from Server does not contain PatchAgentUpgrade attribute");
        return 0;
    }
    const std::wstring name = Wide(application.m_strName);
    if (upgrade->m_strValue == " ") {
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(PM_UPGRADE_TEXT, name.c_str()));
    } else {
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(PM_UPGRADE_TO_TEXT, name.c_str(),
                                                                     Wide(upgrade->m_strValue).c_str()));
    }
    return -1;
}

int CPatchMgmtV4HealthClassInfoFactory::ProcessStatusAttr(const CApplicationInfo& application, BOOL remediate,
                                                          CShaMessages& messages)
{
    const CAttribute* wanted = Find(application, VELMAR_COMMON::PatchAgentUpdateStatus);
    if (wanted == nullptr) {
        QS_LOG_DEBUG(
            log(), L"ProcessStatusAttr: Reply from Server does not contain PatchAgentUpdateStatus attribute");
        return 0;
    }
    const std::string& name = application.m_strName;
    const int value = wanted->m_strValue.empty() ? 0 : static_cast<unsigned char>(wanted->m_strValue[0]);
    if (value != 0 && value != 3) {
        QS_LOG_DEBUG(log(), L"ProcessStatusAttr: Not modifying Patch Agent status of "
                                << Widen(name) << L" application as status value is invalid - " << value);
        return -1;
    }
    const bool enable = value == 3;
    const std::wstring state = CTextStore::GetTextFromResource(enable ? PM_ENABLED_TEXT : PM_DISABLED_TEXT);
    const std::wstring wide = Wide(name);
    const std::wstring modify =
        CTextStore::GetFormattedTextFromResource(PM_MODIFY_STATUS_TO_TEXT, wide.c_str(), state.c_str());
    if (remediate) {
        const OesisProductInfo* product = FindProduct(name);
        if (product == nullptr) {
            messages.AddMessage(
                CTextStore::GetFormattedTextFromResource(PM_MISSING_PRODUCT_TEXT, wide.c_str()));
        } else if (m_pOesisSDKWrapper != nullptr) {
            const int32_t result = m_pOesisSDKWrapper->SetPatchAgentState(*product, enable);
            if (result >= 0) {
                messages.AddMessage(CTextStore::GetFormattedTextFromResource(PM_STATUS_MODIFIED_TO_TEXT,
                                                                             wide.c_str(), state.c_str()));
                return 0;
            }
            QS_LOG_ERROR(log(), L"ProcessStatusAttr: Failed to modify Patch Agent status of "
                                    << wide << L". Error - " << result);
        }
    }
    messages.AddMessage(modify);
    return -1;
}

void CPatchMgmtV4HealthClassInfoFactory::SelectLocked(const std::string& name)
{
    if (!StringUtils::caseIgnoreCmp(m_selected.m_patchAgentName, name))
        m_selected.reset("");
    m_selected.m_patchAgentName = name;
}

void CPatchMgmtV4HealthClassInfoFactory::ProcessGracePeriodAttr(const CApplicationInfo& application)
{
    const CAttribute* grace = Find(application, VELMAR_COMMON::PatchAgentMissingPatchesGracePeriod);
    std::lock_guard<std::mutex> lock(m_lock);
    int32_t period = -1;
    if (grace != nullptr) {
        SelectLocked(application.m_strName);
        period = FourBytes(grace->m_strValue);
    }
    m_selected.m_gracePeriod = period;
    WritePatchAgentInfoToMonitor();
}

void CPatchMgmtV4HealthClassInfoFactory::ProcessScanIntervalAttr(const CApplicationInfo& application)
{
    const CAttribute* scan = Find(application, VELMAR_COMMON::PatchAgentMissingPatchesScanInterval);
    std::lock_guard<std::mutex> lock(m_lock);
    int32_t interval = kDefaultScanInterval;
    if (scan != nullptr) {
        SelectLocked(application.m_strName);
        interval = FourBytes(scan->m_strValue);
        if (interval == 0)
            interval = kDefaultScanInterval;
    }
    m_scanInterval = interval;
    m_selected.m_scanInterval = interval;
    WritePatchAgentInfoToMonitor();
}

HRESULT CPatchMgmtV4HealthClassInfoFactory::ProcessInstallPatchesAttr(const CApplicationInfo& application,
                                                                      BOOL remediate, CShaMessages& messages,
                                                                      CPatchMgmtRemediationHandler* handler,
                                                                      BOOL notify)
{
    const CAttribute* install = Find(application, VELMAR_COMMON::PatchAgentInstallPatches);
    if (install == nullptr) {
        QS_LOG_DEBUG(
            log(), L"ProcessInstallPatchesAttr: Reply from Server does not contain PatchAgentInstallPatches "
                   L"attribute");
        return HEALTH_CLASS_S_OK;
    }
    const std::string& name = application.m_strName;
    const int32_t criteria =
        install->m_strValue.empty() ? 0 : static_cast<signed char>(install->m_strValue[0]);
    messages.AddFailedCheck(MessageConstants::MK_PA_MISSING_PATCHES_CHECK,
                            MessageConstants::MK_STATUS_FAILED);
    QS_LOG_INFO(log(), L"ProcessInstallPatchesAttr: Missing Patches Search Criteria - " << criteria);
    const std::wstring criteriaText = GetSearchCriteriaAsString(criteria);
    const std::wstring wide = Wide(name);
    auto text = [&](TextId id) {
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(id, criteriaText.c_str(), wide.c_str()));
    };

    std::optional<int32_t> monitored;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!StringUtils::caseIgnoreCmp(m_selected.m_patchAgentName, name) ||
            m_selected.m_searchCriteria != criteria)
            m_selected.reset("");
        m_selected.m_patchAgentName = name;
        m_selected.m_searchCriteria = criteria;
        WritePatchAgentInfoToMonitor();
        auto found = m_monitored.find(name);
        if (found != m_monitored.end())
            monitored = found->second;
    }
    if (!monitored) {
        QS_LOG_INFO(log(), L"ProcessInstallPatchesAttr: Patch Agent Application "
                               << wide << L" not found in Monitor Map.");
        ResetPatchAgentMissingPatchesInfo();
        std::lock_guard<std::mutex> lock(m_lock);
        m_monitored[name] = criteria;
    } else if (*monitored != criteria) {
        QS_LOG_INFO(log(), L"ProcessInstallPatchesAttr: Detected change in Search Criteria for "
                               << wide << L" from " << GetSearchCriteriaAsString(*monitored) << L" to "
                               << criteriaText);
        ResetPatchAgentMissingPatchesInfo();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_monitored[name] = criteria;
        }
        text(PM_DIFFERENT_SEARCH_CRITERIA_TEXT);
        return HEALTH_CLASS_E_FAIL;
    }
    if (!GetMissingPatchesValid(name, criteria)) {
        text(PM_STATUS_CHECK_IN_PROGRESS_TEXT);
        ExpireRecord();
        return HEALTH_CLASS_E_FAIL;
    }
    if (!remediate) {
        text(PM_INSTALL_PATCHES_TEXT);
        return HEALTH_CLASS_S_OK;
    }
    if (handler == nullptr) {
        messages.AddMessage(CTextStore::GetTextFromResource(NULL_REM_OBJECT_TEXT));
        text(PM_INSTALL_PATCHES_TEXT);
        return kMissingInterface;
    }
    if (StringUtils::caseIgnoreCmpW(criteriaText, L"Unknown")) {
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(PM_UNKNOWN_CRITERIA_TEXT, wide.c_str()));
        return HEALTH_CLASS_E_FAIL;
    }
    OesisPatchAgentPatchesList cached;
    int32_t count = 0;
    OesisPatchAgentPatchesList request;
    if (GetMissingPatchesListFromMap(name, criteria, cached, count)) {
        // A patch the request would carry nothing of (one restored from the
        // file holds its KB id only) cannot be installed.
        request.m_signature = cached.m_signature;
        for (const OesisPatchAgentPatchInfo& patch : cached.m_patches) {
            if (CarriesInstallMembers(patch))
                request.m_patches.push_back(patch);
        }
    }
    if (request.m_patches.empty()) {
        QS_LOG_INFO(log(), L"ProcessInstallPatchesAttr: No installable missing patches known for " << wide);
        text(PM_INSTALLATION_NOT_STARTED_LIST_UNAVAILABLE_TEXT);
        return HEALTH_CLASS_E_FAIL;
    }
    const int32_t requestCount = static_cast<int32_t>(request.m_patches.size());
    const HRESULT r = handler->InstallMissingPatchesV4(name, criteria, request, requestCount, notify);
    HRESULT rc = HEALTH_CLASS_S_OK;
    if (r == 0) {
        text(PM_INSTALLATION_STARTED_TEXT);
    } else if (r > 0) {
        text(PM_INSTALLATION_IN_PROGRESS_TEXT);
    } else if (r == kAnotherInstallation) {
        text(PM_INSTALLATION_NOT_STARTED_ANOTHER_TEXT);
        rc = HEALTH_CLASS_E_FAIL;
    } else {
        text(PM_FAILED_TO_START_INSTALLATION_TEXT);
        rc = r;
    }
    Json::Value ids(Json::arrayValue);
    for (const OesisPatchAgentPatchInfo& patch : request.m_patches) {
        if (!patch.m_kbId.empty())
            ids.append(patch.m_kbId);
    }
    if (!ids.empty())
        messages.AddFailedCheck(MessageConstants::MK_PA_MISSING_PATCHES_LIST, ids);
    return rc;
}
