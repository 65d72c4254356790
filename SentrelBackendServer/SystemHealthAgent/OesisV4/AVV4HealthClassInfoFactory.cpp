#include "SentrelBackendServer/SystemHealthAgent/OesisV4/AVV4HealthClassInfoFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "OesisSDKWrapper/OesisBase/OesisAntiMalwareTypes.h"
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

constexpr TextId AV_CHECK_TEXT = static_cast<TextId>(397);
constexpr TextId UPDATE_PRODUCT_TEXT = static_cast<TextId>(392);
constexpr TextId COULD_NOT_UPDATE_PRODUCT_TEXT = static_cast<TextId>(396);
constexpr TextId AV_UPDATE_INITIATED_TEXT = static_cast<TextId>(400);
constexpr TextId AV_STARTED_SCANNING_TEXT = static_cast<TextId>(401);
constexpr TextId AV_START_SCAN_TEXT = static_cast<TextId>(402);
constexpr TextId AV_PRODUCT_VER_ERROR_TEXT = static_cast<TextId>(403);
constexpr TextId AV_DAT_FILE_VER_ERROR_TEXT = static_cast<TextId>(404);
constexpr TextId AV_ENGINE_VER_ERROR_TEXT = static_cast<TextId>(405);
constexpr TextId AV_LAST_SCAN_ERROR_TEXT = static_cast<TextId>(406);
constexpr TextId AV_ENABLED_RTP_PRODUCT_TEXT = static_cast<TextId>(407);
constexpr TextId AV_DISABLED_RTP_PRODUCT_TEXT = static_cast<TextId>(408);
constexpr TextId AV_ENABLE_RTP_PRODUCT_TEXT = static_cast<TextId>(409);
constexpr TextId AV_DISABLE_RTP_PRODUCT_TEXT = static_cast<TextId>(410);
constexpr int32_t kDefinitionsTimeFrame = 1;
constexpr int32_t kNotAvailable = -6;

// The low 32 bits, least significant byte first.
std::string LittleEndian32(int64_t value)
{
    const auto v = static_cast<uint32_t>(value);
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// Five-byte time stamp: the low 32 bits most significant first, then a zero.
std::string ScanTime(int64_t seconds)
{
    const auto v = static_cast<uint32_t>(seconds);
    return {static_cast<char>((v >> 24) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF), '\0'};
}

std::wstring Formatted(TextId id, const std::string& name)
{
    const std::wstring wide = StringUtils::convertStringToWideString(name);
    return CTextStore::GetFormattedTextFromResource(id, wide.c_str());
}

} // namespace

const SdkHealthClassTraits CAntiVirusV4HealthClassInfoFactory::kTraits{
    VELMAR_COMMON::HEALTH_CLASS_ANTIVIRUS,
    "antivirus",
    5,
    L"CAntiVirusV4HealthClassInfoFactory",
    L"AntiVirus",
    L"AntiVirus Application list",
    L"Antivirus Apps",
    L"AntiVirus application",
    L"AntiVirus application",
    false,
    false,
    L"AVRemediationHandler",
    59,
    60,
    VELMAR_COMMON::AntiVirusProductVersion,
    VELMAR_COMMON::AntiVirusProductVendor,
    VELMAR_COMMON::AntiVirusInstallProduct,
    VELMAR_COMMON::AntiVirusMissingAttr,
    VELMAR_COMMON::AntiVirusUpgrade,
    AV_CHECK_TEXT,
    SdkHealthClassTraits::DropRule::FewerAndAtMostTwo,
    true};

const VELMAR_COMMON::Logger& CAntiVirusV4HealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.AVV4HealthClassInfoFactory");
    return s_log;
}

CAntiVirusV4HealthClassInfoFactory::CAntiVirusV4HealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CSdkHealthClassInfoFactory(kTraits, logger(), config)
{
}

void CAntiVirusV4HealthClassInfoFactory::AddClassAttributes(const std::string& productName,
                                                            CApplicationInfo& application)
{
    std::list<CAttribute> ids;
    if (GetProductIds(productName, ids) >= 0) {
        for (const CAttribute& attribute : ids) {
            if (attribute.m_usLength != 0)
                application.AddAttribute(attribute);
        }
    }
    std::list<CAttribute> definitions;
    if (GetDefintionVersions(productName, definitions) >= 0) {
        for (const CAttribute& attribute : definitions) {
            if (attribute.m_usLength != 0)
                application.AddAttribute(attribute);
        }
    }
    CAttribute rtp;
    AddOnSuccess(GetRTPStatus(productName, rtp), rtp, application);
    CAttribute lastScan;
    AddOnSuccess(GetLastScanTime(productName, lastScan), lastScan, application);
}

int CAntiVirusV4HealthClassInfoFactory::GetProductIds(const std::string productName,
                                                      std::list<CAttribute>& attributes)
{
    attributes.clear();
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return 0;
    const std::pair<UINT16, int64_t> ids[] = {{VELMAR_COMMON::AntiVirusProductId, product->m_productId},
                                              {VELMAR_COMMON::AntiVirusSignature, product->m_signature},
                                              {VELMAR_COMMON::AntiVirusVendorId, product->m_vendorId}};
    for (const auto& id : ids) {
        if (id.second != -1)
            attributes.emplace_back(id.first, LittleEndian32(id.second));
    }
    return 0;
}

int32_t CAntiVirusV4HealthClassInfoFactory::GetDefintionVersions(const std::string productName,
                                                                 std::list<CAttribute>& attributes)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(log(), L"GetDefintionVersions: Failed to get definitions for " << Widen(productName));
        return -1;
    }
    attributes.clear();
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    OesisAVDefinitions definitions;
    const int32_t result =
        m_pOesisSDKWrapper->GetAntiVirusDefinitions(*product, kDefinitionsTimeFrame, definitions);
    if (result < 0) {
        QS_LOG_ERROR(log(), L"GetDefintionVersions: Failed to get definitions for " << Widen(productName)
                                                                                    << L" " << result);
        return result;
    }
    QS_LOG_DEBUG(log(), L"GetDefintionVersions: " << Widen(definitions.ToString()));
    if (!definitions.m_definitions.empty()) {
        const OesisAVDefinitionsInfo& first = definitions.m_definitions.front();
        if (!first.m_engineVersion.empty())
            attributes.emplace_back(VELMAR_COMMON::AntiVirusEngineVersion, first.m_engineVersion);
        if (!first.m_datFileVersion.empty())
            attributes.emplace_back(VELMAR_COMMON::AntiVirusDatFileVersion, first.m_datFileVersion);
        if (first.m_datFileTime > 0)
            attributes.emplace_back(VELMAR_COMMON::AntiVirusDatFileTime, ScanTime(first.m_datFileTime));
    }
    return result;
}

int CAntiVirusV4HealthClassInfoFactory::GetRTPStatus(const std::string productName, CAttribute& attribute)
{
    if (m_pOesisSDKWrapper == nullptr)
        return -1;
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    OesisAVRTPStatus status;
    const int32_t result = m_pOesisSDKWrapper->GetAntiVirusRTPStatus(*product, status);
    if (result < 0) {
        QS_LOG_ERROR(log(),
                     L"GetRTPStatus: Failed to get RTP status of " << Widen(productName) << L" " << result);
        return result;
    }
    attribute =
        CAttribute(VELMAR_COMMON::AntiVirusRTPStatus, std::string(1, status.m_rtpStatus ? '\1' : '\0'));
    return 0;
}

int CAntiVirusV4HealthClassInfoFactory::GetLastScanTime(const std::string productName, CAttribute& attribute)
{
    if (m_pOesisSDKWrapper == nullptr) {
        QS_LOG_ERROR(log(), L"GetLastScanTime: Failed to get last scan time for " << Widen(productName));
        return -1;
    }
    const OesisProductInfo* product = FindProduct(productName);
    if (product == nullptr)
        return kNotAvailable;
    OesisAVLastScanTime lastScan;
    const int32_t result = m_pOesisSDKWrapper->GetAntiVirusLastScanTime(*product, "full", lastScan);
    if (result < 0) {
        QS_LOG_ERROR(log(), L"GetLastScanTime: Failed to get Last Scan Time for " << Widen(productName)
                                                                                  << L" " << result);
        return result;
    }
    const int64_t seconds = OesisLeadingInteger(lastScan.m_scanTimeText);
    if (seconds == -1) {
        QS_LOG_ERROR(log(), L"GetLastScanTime: Cannot convert Dat File Time to time_t");
        attribute = CAttribute(VELMAR_COMMON::AntiVirusLastScanTime, "");
        return 0;
    }
    attribute = CAttribute(VELMAR_COMMON::AntiVirusLastScanTime, ScanTime(seconds));
    return 0;
}

BOOL CAntiVirusV4HealthClassInfoFactory::GetEnableUpdateURLDisplayAttrValue(
    const CApplicationInfo& application) const
{
    auto found = application.m_attributeMap.find(VELMAR_COMMON::AntiVirusEnableUpdateURLDisplay);
    if (found == application.m_attributeMap.end())
        return FALSE;
    return !found->second.m_strValue.empty() && found->second.m_strValue[0] != 0 ? TRUE : FALSE;
}

void CAntiVirusV4HealthClassInfoFactory::ReadApplicationFlags(const CApplicationInfo& application)
{
    m_showUpdateAddress = GetEnableUpdateURLDisplayAttrValue(application);
}

bool CAntiVirusV4HealthClassInfoFactory::TakeRemediationInterface(CRemediationHandler& handler)
{
    m_handler = dynamic_cast<CAVRemediationHandler*>(&handler);
    return m_handler != nullptr;
}

bool CAntiVirusV4HealthClassInfoFactory::ProcessClassAttributes(const CApplicationInfo& application,
                                                                BOOL allowed, CShaMessages& messages,
                                                                BOOL notify)
{
    const int32_t scan = ProcessScanAttr(application, allowed, messages, m_handler, notify);
    const int32_t update =
        ProcessUpdateAttr(application, allowed, messages, m_handler, notify, m_showUpdateAddress);
    const int32_t rtp = ProcessSetRTPStatusAttr(application, allowed, messages, m_handler, notify);
    return scan >= 0 && update >= 0 && rtp >= 0;
}

std::wstring CAntiVirusV4HealthClassInfoFactory::MissingValueText(int code, const std::wstring& name) const
{
    TextId text;
    switch (code) {
    case VELMAR_COMMON::AntiVirusProductVersion:
        text = AV_PRODUCT_VER_ERROR_TEXT;
        break;
    case VELMAR_COMMON::AntiVirusDatFileVersion:
        text = AV_DAT_FILE_VER_ERROR_TEXT;
        break;
    case VELMAR_COMMON::AntiVirusEngineVersion:
        text = AV_ENGINE_VER_ERROR_TEXT;
        break;
    case VELMAR_COMMON::AntiVirusLastScanTime:
        text = AV_LAST_SCAN_ERROR_TEXT;
        break;
    default:
        return std::wstring();
    }
    return CTextStore::GetFormattedTextFromResource(text, name.c_str());
}

int32_t CAntiVirusV4HealthClassInfoFactory::ProcessScanAttr(const CApplicationInfo& application, BOOL allowed,
                                                            CShaMessages& messages,
                                                            CAVRemediationHandler* handler, BOOL notify)
{
    if (application.m_attributeMap.count(VELMAR_COMMON::AntiVirusScan) == 0)
        return 0;
    const std::string& name = application.m_strName;
    messages.AddFailedCheck(MessageConstants::MK_LASTSCAN_CHECK, MessageConstants::MK_STATUS_FAILED);
    if (!allowed || handler == nullptr) {
        messages.AddMessage(Formatted(AV_START_SCAN_TEXT, name));
        return -1;
    }
    const int32_t result = handler->FullSystemScanV4(name, notify);
    if (result >= 0) {
        messages.AddMessage(Formatted(AV_STARTED_SCANNING_TEXT, name));
    } else {
        QS_LOG_ERROR(log(), L"ProcessScanAttr: Cannot initiate full system scan by " << Widen(name) << L" "
                                                                                     << result);
        messages.AddMessage(Formatted(AV_START_SCAN_TEXT, name));
    }
    return result;
}

int32_t CAntiVirusV4HealthClassInfoFactory::ProcessUpdateAttr(const CApplicationInfo& application,
                                                              BOOL allowed, CShaMessages& messages,
                                                              CAVRemediationHandler* handler, BOOL notify,
                                                              BOOL)
{
    // No part of the agent knows an address where definitions can be updated,
    // so the update-address text is never appended.
    if (application.m_attributeMap.count(VELMAR_COMMON::AntiVirusUpdate) == 0)
        return 0;
    const std::string& name = application.m_strName;
    messages.AddFailedCheck(MessageConstants::MK_UPDATE_CHECK, MessageConstants::MK_STATUS_FAILED);
    if (!allowed || handler == nullptr) {
        messages.AddMessage(Formatted(UPDATE_PRODUCT_TEXT, name));
        return -1;
    }
    const int32_t result = handler->VirusDefinitionFileUpdateV4(name, notify);
    if (result >= 0) {
        messages.AddMessage(Formatted(AV_UPDATE_INITIATED_TEXT, name));
    } else {
        QS_LOG_ERROR(log(),
                     L"ProcessUpdateAttr: Cannot initiate update of " << Widen(name) << L" " << result);
        messages.AddMessage(Formatted(COULD_NOT_UPDATE_PRODUCT_TEXT, name));
    }
    return result;
}

int32_t CAntiVirusV4HealthClassInfoFactory::ProcessSetRTPStatusAttr(const CApplicationInfo& application,
                                                                    BOOL allowed, CShaMessages& messages,
                                                                    CAVRemediationHandler* handler,
                                                                    BOOL notify)
{
    auto found = application.m_attributeMap.find(VELMAR_COMMON::AntiVirusSetRTPStatus);
    if (found == application.m_attributeMap.end())
        return 0;
    const std::string& name = application.m_strName;
    const bool enable = !found->second.m_strValue.empty() && found->second.m_strValue[0] == 1;
    int32_t result = -1;
    if (allowed && handler != nullptr) {
        result = handler->SetRTPStatusV4(name, notify, enable ? TRUE : FALSE);
        if (result >= 0) {
            messages.AddMessage(
                Formatted(enable ? AV_ENABLED_RTP_PRODUCT_TEXT : AV_DISABLED_RTP_PRODUCT_TEXT, name));
            return result;
        }
        QS_LOG_ERROR(log(), L"ProcessSetRTPStatusAttr: Real Time Protection Status of AntiVirus application "
                                << Widen(name) << L" could not be set " << result);
    }
    messages.AddMessage(Formatted(enable ? AV_ENABLE_RTP_PRODUCT_TEXT : AV_DISABLE_RTP_PRODUCT_TEXT, name));
    messages.AddFailedCheck(MessageConstants::MK_RTP_STATUS_CHECK, MessageConstants::MK_STATUS_FAILED);
    return result;
}
