#include "SentrelBackendServer/SystemHealthAgent/OesisV4/FWV4HealthClassInfoFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId FIREWALL_CHECK_TEXT = static_cast<TextId>(418);
constexpr TextId FIREWALL_ENABLED_TEXT = static_cast<TextId>(419);
constexpr TextId FIREWALL_DISABLED_TEXT = static_cast<TextId>(420);
constexpr TextId FIREWALL_ENABLE_TEXT = static_cast<TextId>(421);
constexpr TextId FIREWALL_DISABLE_TEXT = static_cast<TextId>(422);
constexpr TextId AV_PRODUCT_VER_ERROR_TEXT = static_cast<TextId>(403);
constexpr TextId PM_STATUS_ERROR_TEXT = static_cast<TextId>(502);
constexpr int32_t kNotAvailable = -6;

std::wstring Formatted(TextId id, const std::string& name)
{
    const std::wstring wide = StringUtils::convertStringToWideString(name);
    return CTextStore::GetFormattedTextFromResource(id, wide.c_str());
}

} // namespace

const SdkHealthClassTraits CFirewallV4HealthClassInfoFactory::kTraits{VELMAR_COMMON::HEALTH_CLASS_FIREWALL,
                                                                      "firewall",
                                                                      7,
                                                                      L"CFirewallV4HealthClassInfoFactory",
                                                                      L"Firewall",
                                                                      L"Firewall Application list",
                                                                      L"Firewall Apps",
                                                                      L"Firewall application",
                                                                      L"Firewall application",
                                                                      false,
                                                                      false,
                                                                      L"FWRemediationHandler",
                                                                      59,
                                                                      60,
                                                                      VELMAR_COMMON::FirewallProductVersion,
                                                                      VELMAR_COMMON::FirewallProductVendor,
                                                                      VELMAR_COMMON::FirewallInstallProduct,
                                                                      VELMAR_COMMON::FirewallMissingAttr,
                                                                      VELMAR_COMMON::FirewallUpgrade,
                                                                      FIREWALL_CHECK_TEXT,
                                                                      SdkHealthClassTraits::DropRule::Fewer,
                                                                      true};

const VELMAR_COMMON::Logger& CFirewallV4HealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.FWV4HealthClassInfoFactory");
    return s_log;
}

CFirewallV4HealthClassInfoFactory::CFirewallV4HealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CSdkHealthClassInfoFactory(kTraits, logger(), config)
{
}

void CFirewallV4HealthClassInfoFactory::AddClassAttributes(const std::string& productName,
                                                           CApplicationInfo& application)
{
    CAttribute status;
    AddOnSuccess(GetProductStatus(productName, status), status, application);
}

int32_t CFirewallV4HealthClassInfoFactory::GetProductStatus(const std::string productName,
                                                            CAttribute& attribute)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(log(), L"GetProductStatus: Failed to get status of " << Widen(productName));
        return -1;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    OesisAppStatus status;
    const int32_t result = m_pOesisSDKWrapper->GetFirewallStatus(*product, status);
    if (result < 0) {
        QS_LOG_ERROR(log(), L"GetProductStatus: Cannot get Firewall Status of " << Widen(productName)
                                                                                << L". Error - " << result);
        return result;
    }
    attribute = CAttribute(VELMAR_COMMON::FirewallStatus, std::string(1, status.m_enabled ? '\1' : '\0'));
    return 0;
}

bool CFirewallV4HealthClassInfoFactory::TakeRemediationInterface(CRemediationHandler& handler)
{
    m_handler = dynamic_cast<CFWRemediationHandler*>(&handler);
    return m_handler != nullptr;
}

bool CFirewallV4HealthClassInfoFactory::ProcessClassAttributes(const CApplicationInfo& application,
                                                               BOOL allowed, CShaMessages& messages,
                                                               BOOL notify)
{
    return ProcessStatusAttr(application, allowed, messages, m_handler, notify) >= 0;
}

std::wstring CFirewallV4HealthClassInfoFactory::MissingValueText(int code, const std::wstring& name) const
{
    switch (code) {
    case VELMAR_COMMON::FirewallProductVersion:
        return CTextStore::GetFormattedTextFromResource(AV_PRODUCT_VER_ERROR_TEXT, name.c_str());
    case VELMAR_COMMON::FirewallStatus:
        return CTextStore::GetFormattedTextFromResource(PM_STATUS_ERROR_TEXT, name.c_str());
    default:
        return std::wstring();
    }
}

int32_t CFirewallV4HealthClassInfoFactory::ProcessStatusAttr(const CApplicationInfo& application,
                                                             BOOL allowed, CShaMessages& messages,
                                                             CFWRemediationHandler* handler, BOOL notify)
{
    auto found = application.m_attributeMap.find(VELMAR_COMMON::FirewallUpdateStatus);
    if (found == application.m_attributeMap.end())
        return 0;
    const std::string& name = application.m_strName;
    if (found->second.m_strValue.empty()) {
        // Read as "not 1" it would turn the firewall off.
        QS_LOG_ERROR(log(), L"ProcessStatusAttr: Empty FirewallUpdateStatus value for Firewall application "
                                << Widen(name) << L". Not modifying its status.");
        return -1;
    }
    const bool enable = found->second.m_strValue[0] == 1;
    int32_t result = -1;
    if (allowed && handler != nullptr) {
        result = handler->SetFirewallStatusV4(name, notify, enable ? 1 : 0);
        if (result >= 0) {
            messages.AddMessage(Formatted(enable ? FIREWALL_ENABLED_TEXT : FIREWALL_DISABLED_TEXT, name));
            return result;
        }
        QS_LOG_ERROR(log(), L"ProcessStatusAttr: Firewall application "
                                << Widen(name) << L" could not be set"
                                << (enable ? L" enabled" : L" disabled") << L" " << result);
    }
    messages.AddMessage(Formatted(enable ? FIREWALL_ENABLE_TEXT : FIREWALL_DISABLE_TEXT, name));
    messages.AddFailedCheck(MessageConstants::MK_STATUS_CHECK, MessageConstants::MK_STATUS_FAILED);
    return result;
}
