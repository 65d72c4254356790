/*
 * Keeps two facts about the host, the OS name and the raw hardware address, and exchanges them
 * with the policy server. The constructor fills both through m_sources, GetHealth packs them into
 * one application record, and ProcessHealthResponse later reads the verdict from a record of the
 * same type. The verdict goes two ways: as JSON into m_lastHealthCheckResult and as text into the
 * caller's CShaMessages. A missing hardware address is not fatal, since GetHealth tries to read it
 * again.
 */
#include "SentrelBackendServer/SystemHealthAgent/SysInfo/SysInfoHealthClassInfoFactory.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/HostInfoUtil.h"
#include "common/NetworkUtils/MacAddress.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {

constexpr TextId kMissingAppText = static_cast<TextId>(536);
constexpr TextId kMissingNotificationText = static_cast<TextId>(537);
constexpr TextId kHeaderText = static_cast<TextId>(662);
constexpr TextId kNotAllowedText = static_cast<TextId>(667);

// Header for the one case where the response names an application but carries no notification
// text; the other unhealthy cases take their header from the text store.
const wchar_t* const kHeaderLiteral = L"\nQuillgate Mac SHV:\r";
const wchar_t* const kNotAllowedMessage = L"This Client or Operating System is not allowed by policy";

} // namespace

const VELMAR_COMMON::Logger& CSysInfoHealthClassInfoFactory::logger()
{
    // Built on the first call, so the logger is ready whenever a constructor or a static method
    // first needs it.
    static const VELMAR_COMMON::Logger s_log("ZuvURI.SysInfoHealthClassInfoFactory");
    return s_log;
}

CSysInfoHealthClassInfoFactory::CSysInfoHealthClassInfoFactory(CHealthClassInfoConfig* config,
                                                               Sources sources)
    : CHealthClassInfoFactory(0, MessageConstants::MK_SYSTEM, config), m_sources(std::move(sources))
{
    // An empty std::function throws when called, so both members are filled before
    // GetOSDisplayString and GetMACAddress below call them.
    if (!m_sources.osName)
        m_sources.osName = [] { return VELMAR_COMMON::HostInfoUtil::GetOSname(); };
    if (!m_sources.macAddress)
        m_sources.macAddress = [] { return VELMAR_COMMON::NetworkIfHelper::GetMacAddress(0); };
    m_bCompareHealth = true;
    GetOSDisplayString();
    QS_LOG_INFO(logger(), L"CSysInfoHealthClassInfoFactory: OS Display String - " << m_osDisplayString);
    if (!GetMACAddress())
        QS_LOG_ERROR(logger(),
                     L"CSysInfoHealthClassInfoFactory: Failed to determine mac address of the host");
}

BOOL CSysInfoHealthClassInfoFactory::GetOSDisplayString()
{
    const std::string name = m_sources.osName();
    m_osDisplayString = name.empty() ? L"Unknown macOS" : StringUtils::convertStringToWideString(name);
    return TRUE;
}

BOOL CSysInfoHealthClassInfoFactory::GetMACAddress()
{
    // Replaces the stored address even when the source finds none, so an empty m_macAddress means
    // that the latest read failed.
    m_macAddress = m_sources.macAddress();
    if (m_macAddress.empty()) {
        QS_LOG_ERROR(logger(), L"GetMACAddress: Cannot get MAC Address - No ethernet adapters found");
        return FALSE;
    }
    std::string text;
    // The formatted text is for the log alone. If CMacAddress throws on the value, the log shows
    // its size, for example "(8 bytes)" for eight bytes, while the raw value stays stored and the
    // method still returns TRUE.
    try {
        text = VELMAR_COMMON::CMacAddress(m_macAddress, true).ToString();
    } catch (const std::exception&) {
        text = "(" + std::to_string(m_macAddress.size()) + " bytes)";
    }
    QS_LOG_INFO(logger(), L"GetMACAddress: MAC Address - " << Widen(text));
    return TRUE;
}

HRESULT CSysInfoHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    CApplicationInfo app;
    app.m_strName = StringUtils::convertWideStringToString(m_applicationName);
    app.AddAttribute(CAttribute(kOsNameAttribute, StringUtils::convertWideStringToString(m_osDisplayString)));
    // The address may have been missing when the object was built, for instance before a network
    // adapter was there, so each collection tries again while it is empty. If it is still empty,
    // the attribute is left out and the OS name is sent alone.
    if (m_macAddress.empty())
        GetMACAddress();
    if (!m_macAddress.empty())
        app.AddAttribute(CAttribute(kMacAddressAttribute, m_macAddress));
    SetRecordHeader(info);
    info.AddApplication(app);
    return HEALTH_CLASS_S_OK;
}

HRESULT CSysInfoHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8, BOOL remediate,
                                                              CShaMessages& messages, CRemediationHandler&)
{
    // A fresh object drops the result of the previous evaluation. The reference entry points into
    // it, so m_lastHealthCheckResult must not be assigned again while entry is in use.
    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& entry = m_lastHealthCheckResult[m_jsonClassName];
    if (info.m_hrStatus == 0) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Status of SystemInfo Health Class is Healthy");
        entry[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
        return HEALTH_CLASS_S_OK;
    }

    entry[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
    entry[MessageConstants::MK_FAILED_CHECKS][MessageConstants::MK_OS] = MessageConstants::MK_NOT_ALLOWED;
    QS_LOG_INFO(logger(), L"ProcessHealthResponse: Status of SystemInfo Health Class is Not_Healthy. "
                          L"Remediate Flag - "
                              << (remediate ? 1 : 0));

    // begin() below needs at least one application. The first one in the map is taken without a
    // look at its name.
    if (info.m_applicationMap.empty()) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: SystemInfo Health Class response does not contain "
                               L"SystemInfo app");
        messages.AddMessage(CTextStore::GetTextFromResource(kHeaderText));
        messages.AddMessage(CTextStore::GetTextFromResource(kMissingAppText));
        return HEALTH_CLASS_E_FAIL;
    }
    const CApplicationInfo& app = info.m_applicationMap.begin()->second;
    const auto notification = app.m_attributeMap.find(VELMAR_COMMON::NotificationString);
    if (notification == app.m_attributeMap.end()) {
        QS_LOG_ERROR(logger(), L"ProcessHealthResponse: SystemInfo Health Class Response does not contain "
                               L"Quarantine Message");
        messages.AddMessage(kHeaderLiteral);
        messages.AddMessage(CTextStore::GetTextFromResource(kMissingNotificationText));
        return HEALTH_CLASS_E_FAIL;
    }
    const std::string& value = notification->second.m_strValue;
    QS_LOG_INFO(logger(),
                L"ProcessHealthResponse: SystemInfo Health Class Quarantine Message - " << LogExcerpt(value));
    std::wstring message = StringUtils::convertStringToWideString(value);
    // The comparison ignores case and yields true on equality. That one known server sentence is
    // replaced by the client's own text; other server text is shown as received.
    if (StringUtils::caseIgnoreCmpW(message, kNotAllowedMessage))
        message = CTextStore::GetTextFromResource(kNotAllowedText);
    message += L"\r";
    messages.AddMessage(CTextStore::GetTextFromResource(kHeaderText));
    messages.AddMessage(message);
    // The failure code stands for the unhealthy verdict, not for trouble in reading the response:
    // it is returned here although both messages were delivered.
    return HEALTH_CLASS_E_FAIL;
}
