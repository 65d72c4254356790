#include "SentrelBackendServer/SystemHealthAgent/OesisV4/SdkHealthClassInfoFactory.h"

#include <vector>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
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

constexpr TextId INSTALL_PRODUCT_TEXT = static_cast<TextId>(395);
constexpr TextId UPGRADE_PRODUCT_TEXT = static_cast<TextId>(393);
constexpr TextId UPGRADE_PRODUCT_TO_TEXT = static_cast<TextId>(394);
constexpr int32_t kNotAvailable = -6;

const CAttribute* Find(const CApplicationInfo& application, UINT16 id)
{
    if (id == 0)
        return nullptr;
    auto found = application.m_attributeMap.find(id);
    return found == application.m_attributeMap.end() ? nullptr : &found->second;
}

long long AgeSeconds(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

} // namespace

CSdkHealthClassInfoFactory::CSdkHealthClassInfoFactory(const SdkHealthClassTraits& traits,
                                                       const VELMAR_COMMON::Logger& log,
                                                       CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(traits.classId, traits.jsonClassName, config), m_traits(traits), m_log(log)
{
    SaveLoggerLevel(m_log);
    m_bCompareHealth = true;
    m_pOesisSDKWrapper = COesisSDKWrapper::GetInstance();
    if (m_pOesisSDKWrapper != nullptr) {
        std::string sdkVersion;
        std::string resourceVersion;
        m_pOesisSDKWrapper->GetSDKVersion(sdkVersion);
        m_pOesisSDKWrapper->GetResourceVersion(resourceVersion);
        if (m_traits.versionsApart) {
            QS_LOG_DEBUG(m_log, m_traits.className << L": V4 SDK Version - " << Widen(sdkVersion));
            QS_LOG_DEBUG(m_log, m_traits.className << L": V4 Resource Version - " << Widen(resourceVersion));
        } else {
            QS_LOG_DEBUG(m_log, m_traits.className << L": Oesis SDK Version - " << Widen(sdkVersion)
                                                   << L" Resource Version - " << Widen(resourceVersion));
        }
    } else {
        QS_LOG_ERROR(m_log, m_traits.className << L": Cannot get Oesis SDK Wrapper for V4.");
    }
    if (m_config != nullptr)
        m_bEnableCollectHealth = m_config->getEnableCollectHealth(m_classId);
}

void CSdkHealthClassInfoFactory::resetCache()
{
    m_lastRefresh.reset();
    m_lastDetection.reset();
}

HRESULT CSdkHealthClassInfoFactory::Detect()
{
    return UpdateProductList(L"GetHealth");
}

HRESULT CSdkHealthClassInfoFactory::UpdateProductList(const wchar_t* caller)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(m_log, caller << L": Oesis SDK Wrapper for V4 not initialized. Not updating "
                                   << m_traits.listWord << L" using V4.");
        return HEALTH_CLASS_E_FAIL;
    }
    m_products.clear();
    std::vector<OesisProductInfo> products;
    const int32_t result = m_pOesisSDKWrapper->DetectProducts(m_traits.category, products);
    if (result < 0) {
        QS_LOG_ERROR(m_log, caller << L": Failed to detect installed " << m_traits.detectWord
                                   << L" using V4. Error - " << result);
        return HEALTH_CLASS_E_FAIL;
    }
    for (const OesisProductInfo& product : products) {
        if (!product.m_productName.empty())
            m_products[product.m_productName] = product;
    }
    return result;
}

bool CSdkHealthClassInfoFactory::Dropped(const std::string& name, size_t count) const
{
    if (count == 0)
        return true;
    auto previous = m_cachedRecord.m_applicationMap.find(name);
    if (previous == m_cachedRecord.m_applicationMap.end())
        return false;
    const size_t before = previous->second.m_attributeMap.size();
    switch (m_traits.dropRule) {
    case SdkHealthClassTraits::DropRule::Fewer:
        return count < before;
    case SdkHealthClassTraits::DropRule::FewerAndAtMostTwo:
        return count < before && count <= 2;
    case SdkHealthClassTraits::DropRule::EmptyOnly:
        break;
    }
    return false;
}

HRESULT CSdkHealthClassInfoFactory::GetHealth(CHealthClassInfo& record)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_DEBUG(m_log, L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    VELMAR_COMMON::IClock& clock = VELMAR_COMMON::GetClock();
    const Steady::time_point now = clock.SteadyNow();
    if (m_lastRefresh && AgeSeconds(now, *m_lastRefresh) <= m_traits.refreshAfter) {
        record = m_cachedRecord;
        return HEALTH_CLASS_S_OK;
    }
    if (!m_lastDetection || AgeSeconds(now, *m_lastDetection) > m_traits.detectAfter) {
        const HRESULT detected = Detect();
        if (detected < 0)
            return detected;
        m_lastDetection = now;
    }

    CHealthClassInfo fresh;
    fresh.m_bCompare = false;
    fresh.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(m_classId);
    fresh.m_hrStatus = 0;
    AddLeadingApplications(fresh);
    for (const auto& entry : m_products) {
        CApplicationInfo application;
        GetApplicationInfo(entry.first, application);
        const size_t count = application.m_attributeMap.size();
        if (Dropped(entry.first, count)) {
            auto previous = m_cachedRecord.m_applicationMap.find(entry.first);
            QS_LOG_INFO(m_log, L"GetHealth: Ignoring "
                                   << m_traits.ignoredWord << L" " << Widen(entry.first)
                                   << L" due to error in collecting it's attributes. Prev. Num Attr "
                                   << (previous == m_cachedRecord.m_applicationMap.end()
                                           ? 0
                                           : previous->second.m_attributeMap.size())
                                   << L" Cur. Num Attr " << count);
            continue;
        }
        if (m_traits.addedWithCount) {
            QS_LOG_INFO(m_log, L"GetHealth: Adding " << m_traits.addedWord << L" " << Widen(entry.first)
                                                     << L". Number of attributes - " << count);
        } else {
            QS_LOG_INFO(m_log, L"GetHealth: Adding " << m_traits.addedWord << L" " << Widen(entry.first));
        }
        fresh.m_applicationMap.emplace(entry.first, std::move(application));
    }
    m_cachedRecord = std::move(fresh);
    m_cachedRecord.m_bCompare = m_bCompareHealth;
    record = m_cachedRecord;
    m_lastRefresh = clock.SteadyNow();
    return HEALTH_CLASS_S_OK;
}

const OesisProductInfo* CSdkHealthClassInfoFactory::FindProduct(const std::string& productName) const
{
    auto found = m_products.find(productName);
    return found == m_products.end() ? nullptr : &found->second;
}

void CSdkHealthClassInfoFactory::AddOnSuccess(int32_t result, const CAttribute& attribute,
                                              CApplicationInfo& application)
{
    if (result >= 0)
        application.AddAttribute(attribute);
}

HRESULT CSdkHealthClassInfoFactory::GetApplicationInfo(const std::string productName,
                                                       CApplicationInfo& application)
{
    application.m_strName = productName;
    application.m_hrStatus = 0;
    application.m_attributeMap.clear();
    if (m_traits.versionId != 0) {
        CAttribute version;
        AddOnSuccess(GetProductVersion(productName, version), version, application);
    }
    if (m_traits.vendorId != 0) {
        CAttribute vendor;
        AddOnSuccess(GetProductVendor(productName, vendor), vendor, application);
    }
    AddClassAttributes(productName, application);
    return HEALTH_CLASS_S_OK;
}

int32_t CSdkHealthClassInfoFactory::GetProductVersion(const std::string productName, CAttribute& attribute)
{
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    attribute = CAttribute(m_traits.versionId, product->m_version);
    return 0;
}

int32_t CSdkHealthClassInfoFactory::GetProductVendor(const std::string productName, CAttribute& attribute)
{
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    attribute = CAttribute(m_traits.vendorId, product->m_vendorName);
    return 0;
}

BOOL CSdkHealthClassInfoFactory::GetEnableRemediationAttrValue(const CApplicationInfo& application) const
{
    return CHealthClassInfoFactory::GetEnableRemediationAttrValue(application, m_log) ? TRUE : FALSE;
}

BOOL CSdkHealthClassInfoFactory::GetEnableNotificationAttrValue(const CApplicationInfo& application) const
{
    return CHealthClassInfoFactory::GetEnableNotificationAttrValue(application, m_log) ? TRUE : FALSE;
}

int CSdkHealthClassInfoFactory::ProcessInstallProductAttr(const CApplicationInfo& application,
                                                          CShaMessages& messages)
{
    const CAttribute* install = Find(application, m_traits.installId);
    if (install == nullptr)
        return 0;
    messages.AddFailedCheck(MessageConstants::MK_APP_NOT_INSTALLED, application.m_strName);
    const std::wstring product = StringUtils::convertStringToWideString(install->m_strValue);
    messages.AddMessage(CTextStore::GetFormattedTextFromResource(INSTALL_PRODUCT_TEXT, product.c_str()));
    return -1;
}

int CSdkHealthClassInfoFactory::ProcessMissingAttr(const CApplicationInfo& application,
                                                   CShaMessages& messages)
{
    const CAttribute* missing = Find(application, m_traits.missingId);
    if (missing == nullptr)
        return 0;
    const std::string& bytes = missing->m_strValue;
    int code = 0;
    if (!bytes.empty())
        code = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() >= 2)
        code += 256 * static_cast<unsigned char>(bytes[1]);
    messages.AddMessage(
        MissingValueText(code, StringUtils::convertStringToWideString(application.m_strName)));
    return -1;
}

int CSdkHealthClassInfoFactory::ProcessUpgradeAttr(const CApplicationInfo& application,
                                                   CShaMessages& messages)
{
    const CAttribute* upgrade = Find(application, m_traits.upgradeId);
    if (upgrade == nullptr)
        return 0;
    messages.AddFailedCheck(MessageConstants::MK_PRODUCT_VERSION_CHECK, MessageConstants::MK_STATUS_FAILED);
    const std::wstring name = StringUtils::convertStringToWideString(application.m_strName);
    if (upgrade->m_strValue == " ") {
        messages.AddMessage(CTextStore::GetFormattedTextFromResource(UPGRADE_PRODUCT_TEXT, name.c_str()));
    } else {
        const std::wstring version = StringUtils::convertStringToWideString(upgrade->m_strValue);
        messages.AddMessage(
            CTextStore::GetFormattedTextFromResource(UPGRADE_PRODUCT_TO_TEXT, name.c_str(), version.c_str()));
    }
    return -1;
}

HRESULT CSdkHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& evaluation, UINT8, BOOL remediate,
                                                          CShaMessages& messages,
                                                          CRemediationHandler& handler)
{
    if (remediate)
        m_lastRefresh.reset();
    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& result = m_lastHealthCheckResult[m_jsonClassName];
    if (evaluation.m_hrStatus == 0) {
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
        QS_LOG_INFO(m_log, L"ProcessHealthResponse: Status of " << m_traits.statusWord
                                                                << L" Health Class is Healthy");
        return HEALTH_CLASS_S_OK;
    }
    result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
    QS_LOG_INFO(m_log, L"ProcessHealthResponse: Status of "
                           << m_traits.statusWord << L" Health Class is Not_Healthy. Global Remediate Flag - "
                           << (remediate ? 1 : 0));
    DropRemediationInterface();
    if (remediate && m_traits.interfaceName != nullptr && !TakeRemediationInterface(handler)) {
        QS_LOG_ERROR(m_log, L"ProcessHealthResponse: Cannot get " << m_traits.interfaceName
                                                                  << L" interface pointer ");
        return HEALTH_CLASS_E_FAIL;
    }

    // The header goes out once, with the first unhealthy application's texts:
    // not at all when that application is not notified, and with the next
    // one's when it has none, so that no header stands alone.
    std::wstring header = CTextStore::GetTextFromResource(static_cast<TextId>(m_traits.headerText));
    CShaMessages local;
    HRESULT rc = HEALTH_CLASS_S_OK;
    for (const auto& entry : evaluation.m_applicationMap) {
        const CApplicationInfo& application = entry.second;
        Json::Value app(Json::objectValue);
        if (application.m_hrStatus == 0) {
            app[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
            result[entry.first] = app;
            QS_LOG_INFO(m_log,
                        L"ProcessHealthResponse: Application " << Widen(entry.first) << L" is Healthy");
            continue;
        }
        app[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
        if (m_traits.readsQuarantine) {
            if (const CAttribute* quarantine = Find(application, VELMAR_COMMON::NotificationString)) {
                local.AddMessage(StringUtils::convertStringToWideString(quarantine->m_strValue) + L"\r");
                rc = HEALTH_CLASS_E_FAIL;
            }
        }
        const BOOL allowed = (GetEnableRemediationAttrValue(application) && remediate) ? TRUE : FALSE;
        const BOOL notify = GetEnableNotificationAttrValue(application);
        ReadApplicationFlags(application);
        ApplyNotificationLevel(m_log, notify != FALSE);

        const int install = ProcessInstallProductAttr(application, local);
        const int missing = ProcessMissingAttr(application, local);
        const int upgrade = ProcessUpgradeAttr(application, local);
        const bool own = ProcessClassAttributes(application, allowed, local, notify);
        if (install != 0 || missing != 0 || upgrade != 0 || !own)
            rc = HEALTH_CLASS_E_FAIL;

        std::list<std::wstring> texts = local.GetMessageList();
        if (!notify) {
            header.clear();
        } else if (!texts.empty()) {
            if (!header.empty())
                texts.push_front(std::move(header));
            header.clear();
            messages.AddMessageList(texts);
        }
        const Json::Value failed = local.GetFailedChecks();
        if (!failed.empty())
            app[MessageConstants::MK_FAILED_CHECKS] = failed;
        result[entry.first] = app;
        local.Clear();
        local.ClearFailedChecks();
    }
    DropRemediationInterface();
    return rc;
}
