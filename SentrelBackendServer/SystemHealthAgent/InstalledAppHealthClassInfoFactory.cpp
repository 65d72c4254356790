#include "SentrelBackendServer/SystemHealthAgent/InstalledAppHealthClassInfoFactory.h"

#include <json/value.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteReader.h"
#include "common/SystemUtils/Clock.h"
#include "common/SystemUtils/ConfigUtils.h"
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

constexpr TextId INSTALLED_APPS_CHECK_TEXT = static_cast<TextId>(439);
constexpr TextId INSTALLED_APPS_INSTALL_TEXT = static_cast<TextId>(440);
constexpr TextId INSTALLED_APPS_UNINSTALL_TEXT = static_cast<TextId>(441);
constexpr TextId INSTALLED_APPS_ONLY_ALLOWED_TEXT = static_cast<TextId>(442);
constexpr int32_t kEmptyText = -6;

std::chrono::steady_clock::time_point SteadyNow()
{
    return VELMAR_COMMON::GetClock().SteadyNow();
}

bool Due(const std::optional<std::chrono::steady_clock::time_point>& last,
         std::chrono::steady_clock::time_point now)
{
    return !last || now - *last >= CInstalledAppHealthClassInfoFactory::kCacheLifetime;
}

int32_t TextAttribute(UINT16 id, const std::string& text, CAttribute& out)
{
    out = CAttribute(id, "");
    if (text.empty())
        return kEmptyText;
    out = CAttribute(id, text);
    return 0;
}

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text, false);
}

// The key of a found application in the report: name, "_" path, "_" version.
std::string ReportKey(const CApplicationInfo& app)
{
    std::string key = app.m_strName;
    for (UINT16 id : {VELMAR_COMMON::InstalledAppPath, VELMAR_COMMON::InstalledAppVersion}) {
        const auto found = app.m_attributeMap.find(id);
        if (found != app.m_attributeMap.end() && !found->second.m_strValue.empty())
            key += "_" + found->second.m_strValue;
    }
    return key;
}

enum class FieldError { None, Length, Bytes };

// One counted field; lengths are checked against what remains.
FieldError ReadField(VELMAR_COMMON::ByteReader& reader, std::string& out)
{
    uint16_t length = 0;
    if (!reader.ReadBE16(length))
        return FieldError::Length;
    return reader.ReadBytes(length, out) ? FieldError::None : FieldError::Bytes;
}

} // namespace

const VELMAR_COMMON::Logger& CInstalledAppHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_logger("ZuvURI.InstalledAppHealthClassInfoFactory");
    return s_logger;
}

CInstalledAppHealthClassInfoFactory::CInstalledAppHealthClassInfoFactory(CHealthClassInfoConfig* config,
                                                                         AppReader reader)
    : CHealthClassInfoFactory(kClassId, MessageConstants::MK_INSTALLED_APPS, config),
      m_reader(std::move(reader))
{
    if (!m_reader)
        m_reader = [](InstalledAppMap& apps) {
            CInstalledAppHelper helper;
            return helper.GetInstalledApps(apps);
        };
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    ReadInstalledAppsToMonitor();
}

void CInstalledAppHealthClassInfoFactory::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    m_config = config;
    ReadInstalledAppsToMonitor();
}

HRESULT CInstalledAppHealthClassInfoFactory::ReadInstalledAppsToMonitor()
{
    if (!ReadConfigSwitches(logger()))
        return HEALTH_CLASS_S_OK;
    m_appsToMonitor = m_config->getInstalledAppsToMonitorList();
    QS_LOG_INFO(logger(),
                L"ReadInstalledAppsToMonitor: InstalledAppsToMonitor size - " << m_appsToMonitor.size());
    if (!m_appsToMonitor.empty())
        QS_LOG_INFO(logger(), L"ReadInstalledAppsToMonitor: ["
                                  << CInstalledAppMonitorDetailsCmp::SetToString(m_appsToMonitor) << L"]");
    return HEALTH_CLASS_S_OK;
}

HRESULT CInstalledAppHealthClassInfoFactory::WriteInstalledAppsToMonitor()
{
    const WatchList copy = m_appsToMonitor;
    QS_LOG_INFO(logger(), L"WriteInstalledAppsToMonitor: InstalledAppsToMonitor size - "
                              << copy.size() << L" [" << CInstalledAppMonitorDetailsCmp::SetToString(copy)
                              << L"]");
    if (m_config != nullptr)
        m_config->setInstalledAppsToMonitorList(copy);
    return HEALTH_CLASS_S_OK;
}

bool CInstalledAppHealthClassInfoFactory::UpdateInstalledAppMap()
{
    InstalledAppMap apps;
    const bool read = m_reader(apps);
    if (read && !apps.empty()) {
        QS_LOG_INFO(logger(), L"UpdateInstalledAppMap: The map of Installed Applications contains "
                                  << apps.size() << L" number of applications");
        m_installedApps = std::move(apps);
    } else {
        QS_LOG_ERROR(logger(),
                     L"UpdateInstalledAppMap: Error Occurred while creating the Installed Application map");
    }
    return read;
}

HRESULT CInstalledAppHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    if (!Due(m_lastCollection, SteadyNow())) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Returning cached InstalledApp Health Class Info.");
        info = m_cachedInfo;
        return HEALTH_CLASS_S_OK;
    }
    QS_LOG_DEBUG(logger(), L"GetHealth: Updating cached InstalledApp Health Class Info.");
    if (Due(m_lastInstalledRead, SteadyNow())) {
        const bool read = UpdateInstalledAppMap();
        // Taken after the read, which may take a while.
        m_lastInstalledRead = SteadyNow();
        if (!read)
            QS_LOG_ERROR(logger(), L"GetHealth: Cannot update the installed application map");
    }

    CHealthClassInfo record;
    record.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(kClassId);
    record.m_hrStatus = 0;
    record.m_bCompare = m_bCompareHealth;
    if (!m_appsToMonitor.empty()) {
        for (const CInstalledAppMonitorDetails& entry : m_appsToMonitor) {
            QS_LOG_INFO(logger(), L"GetHealth: Name of application - " << Widen(entry.m_appName));
            std::list<CApplicationInfo> found;
            if (GetApplicationInfo(entry, found) != HEALTH_CLASS_S_OK) {
                QS_LOG_ERROR(logger(), L"GetHealth: Cannot get Installed Application "
                                           << Widen(entry.m_appName) << L" info");
                continue;
            }
            for (const CApplicationInfo& app : found) {
                const std::string key = ReportKey(app);
                QS_LOG_DEBUG(logger(), L"GetHealth: Adding Installed Application " << Widen(key));
                record.m_applicationMap[key] = app;
            }
        }
        CApplicationInfo classApp;
        classApp.m_strName = m_applicationName;
        classApp.m_hrStatus = 0;
        CAttribute count;
        GetInstalledAppCount(count);
        classApp.AddAttribute(count);
        record.m_applicationMap[m_applicationName] = classApp;
    }
    m_cachedInfo = record;
    info = record;
    m_lastCollection = SteadyNow();
    return HEALTH_CLASS_S_OK;
}

HRESULT CInstalledAppHealthClassInfoFactory::GetApplicationInfo(const CInstalledAppMonitorDetails& entry,
                                                                std::list<CApplicationInfo>& apps)
{
    std::list<const InstalledAppInfo*> taken;
    if (entry.m_regexEnabled) {
        // The pattern as the server sent it, matched case-insensitively;
        // lower-casing it would turn \D into \d and \S into \s.
        const std::string& pattern = entry.m_appName;
        for (const auto& [key, app] : m_installedApps) {
            if (!VELMAR_COMMON::ConfigUtils::MatchExpression(app.m_name, pattern, false, true, 0))
                continue;
            QS_LOG_INFO(logger(), L"GetApplicationInfo: Name '" << Widen(app.m_name)
                                                                << L"' matches pattern - '" << Widen(pattern)
                                                                << L"'.");
            taken.push_back(&app);
        }
    } else {
        const std::string name = StringUtils::toLower(entry.m_appName);
        const auto range = m_installedApps.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            QS_LOG_INFO(logger(), L"GetApplicationInfo: Found '" << Widen(it->second.m_name)
                                                                 << L"' matching app name - '" << Widen(name)
                                                                 << L"'.");
            taken.push_back(&it->second);
        }
    }
    for (const InstalledAppInfo* found : taken) {
        CApplicationInfo app;
        app.m_strName = found->m_name;
        app.m_hrStatus = 0;
        CAttribute attribute;
        if (GetApplicationName(*found, attribute) != 0) {
            QS_LOG_ERROR(logger(),
                         L"GetApplicationInfo: Application Name not found for - " << Widen(found->m_name));
            return HEALTH_CLASS_E_FAIL;
        }
        app.AddAttribute(attribute);
        if (GetApplicationVersion(*found, attribute) == 0)
            app.AddAttribute(attribute);
        if (GetApplicationVendor(*found, attribute) == 0)
            app.AddAttribute(attribute);
        if (GetApplicationPath(*found, attribute) == 0)
            app.AddAttribute(attribute);
        apps.push_back(app);
    }
    return HEALTH_CLASS_S_OK;
}

int32_t CInstalledAppHealthClassInfoFactory::GetApplicationName(const InstalledAppInfo& app, CAttribute& out)
{
    return TextAttribute(VELMAR_COMMON::InstalledAppName, app.m_name, out);
}

int32_t CInstalledAppHealthClassInfoFactory::GetApplicationVersion(const InstalledAppInfo& app,
                                                                   CAttribute& out)
{
    return TextAttribute(VELMAR_COMMON::InstalledAppVersion, app.m_version, out);
}

int32_t CInstalledAppHealthClassInfoFactory::GetApplicationPath(const InstalledAppInfo& app, CAttribute& out)
{
    return TextAttribute(VELMAR_COMMON::InstalledAppPath, app.m_path, out);
}

int32_t CInstalledAppHealthClassInfoFactory::GetApplicationVendor(const InstalledAppInfo& app,
                                                                  CAttribute& out)
{
    return TextAttribute(VELMAR_COMMON::InstalledAppVendor, app.m_vendor, out);
}

int32_t CInstalledAppHealthClassInfoFactory::GetInstalledAppCount(CAttribute& out)
{
    const std::size_t count = m_installedApps.size();
    std::string value(2, '\0');
    value[0] = static_cast<char>(count & 0xFF);
    value[1] = static_cast<char>((count >> 8) & 0xFF);
    out = CAttribute(VELMAR_COMMON::InstalledAppCount, value);
    QS_LOG_DEBUG(logger(), L"GetInstalledAppCount: Number of Installed Applications: " << count);
    return 0;
}

bool CInstalledAppHealthClassInfoFactory::GetOnlyAllowedAppAttrValue(const CApplicationInfo& app)
{
    const auto found = app.m_attributeMap.find(VELMAR_COMMON::InstalledAppOnlyAllowedApp);
    return found != app.m_attributeMap.end() && !found->second.m_strValue.empty() &&
           found->second.m_strValue[0] == '\x01';
}

int CInstalledAppHealthClassInfoFactory::ProcessRemediationMsgAttr(const CApplicationInfo& app,
                                                                   std::string& out)
{
    const auto found = app.m_attributeMap.find(VELMAR_COMMON::InstalledAppRemediationMsg);
    if (found == app.m_attributeMap.end())
        return 0;
    out = found->second.m_strValue;
    return 1;
}

int CInstalledAppHealthClassInfoFactory::ProcessAppToInstallAttr(const CApplicationInfo& app,
                                                                 std::list<std::string>& out)
{
    const auto found = app.m_attributeMap.find(VELMAR_COMMON::InstalledAppInstall);
    if (found == app.m_attributeMap.end())
        return 0;
    out.push_back(found->second.m_strValue);
    return -1;
}

int CInstalledAppHealthClassInfoFactory::ProcessAppToUninstallAttr(const CApplicationInfo& app,
                                                                   std::list<std::string>& out)
{
    const auto found = app.m_attributeMap.find(VELMAR_COMMON::InstalledAppUninstall);
    if (found == app.m_attributeMap.end())
        return 0;
    const auto range = m_installedApps.equal_range(StringUtils::toLower(found->second.m_strValue));
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second.m_name + " " + it->second.m_version + " (" + it->second.m_path + ")");
    return -1;
}

HRESULT CInstalledAppHealthClassInfoFactory::ParseInstalledAppListStr(const std::string& value,
                                                                      WatchList& apps, bool withFlag,
                                                                      bool withMessage)
{
    struct Field {
        const wchar_t* lengthText;
        const wchar_t* bytesText;
    };
    static const Field kName{L"Name Length", L"Name"};
    static const Field kFlag{L"RegexEnabled flag Length", L"RegexEnabled flag"};
    static const Field kMessage{L"Remediation Msg Length", L"Remediation Msg"};

    const std::string readable = value.substr(0, value.size() & 0xFFFF);
    const std::size_t length = readable.size();
    VELMAR_COMMON::ByteReader reader(readable);
    auto read = [&](const Field& field, std::string& out) {
        const std::size_t at = reader.Offset();
        const FieldError error = ReadField(reader, out);
        if (error == FieldError::None)
            return true;
        QS_LOG_ERROR(logger(), L"ParseInstalledAppListStr: Not enough bytes to contain "
                                   << (error == FieldError::Length ? field.lengthText : field.bytesText)
                                   << L". Reply Len " << length << L" CurIdx " << at);
        return false;
    };
    while (!reader.AtEnd()) {
        CInstalledAppMonitorDetails entry;
        if (!read(kName, entry.m_appName))
            return HEALTH_CLASS_E_FAIL;
        if (withFlag) {
            QS_LOG_DEBUG(logger(), L"ParseInstalledAppListStr: Parsing Regex Enabled Flag");
            std::string flag;
            if (!read(kFlag, flag))
                return HEALTH_CLASS_E_FAIL;
            entry.m_regexEnabled = !flag.empty() && flag[0] == '\x01';
        }
        if (withMessage && !read(kMessage, entry.m_remediationMsg))
            return HEALTH_CLASS_E_FAIL;
        if (!entry.m_appName.empty())
            apps.insert(entry);
    }
    QS_LOG_DEBUG(logger(), L"ParseInstalledAppListStr: NumberOfApps " << apps.size());
    return HEALTH_CLASS_S_OK;
}

HRESULT CInstalledAppHealthClassInfoFactory::ProcessWatchListAttr(const CApplicationInfo& app, UINT16 id,
                                                                  bool withFlag, const wchar_t* handler,
                                                                  HRESULT whenAbsent)
{
    const auto found = app.m_attributeMap.find(id);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_INFO(logger(), handler << L": Reply from Server does not contain "
                                      << (withFlag ? L"AppMonitorRegexEnabled" : L"AppToMonitor")
                                      << L" attribute");
        return whenAbsent;
    }
    if (found->second.m_strValue.empty()) {
        QS_LOG_INFO(logger(), handler << L": value of AppToMonitor is empty");
        return HEALTH_CLASS_S_OK;
    }
    WatchList apps;
    if (ParseInstalledAppListStr(found->second.m_strValue, apps, withFlag, false) != HEALTH_CLASS_S_OK) {
        QS_LOG_ERROR(logger(), handler << L": Cannot parse AppToMonitor attribute");
        return HEALTH_CLASS_E_FAIL;
    }
    if (apps.empty()) {
        QS_LOG_INFO(logger(), handler << L": list of AppsToMonitor is empty.");
        return HEALTH_CLASS_S_OK;
    }
    bool changed = false;
    if (apps.size() != m_appsToMonitor.size()) {
        QS_LOG_INFO(logger(), handler << L": Sizes of old and new list differ.");
        changed = true;
    } else {
        changed =
            !HealthListAttribute::SameWatchList(CInstalledAppMonitorDetailsCmp::SetToString(apps),
                                                CInstalledAppMonitorDetailsCmp::SetToString(m_appsToMonitor));
    }
    if (changed) {
        m_bMonitoredAppsChanged = true;
        MakeStale();
    }
    // Where letter case does not count, a list that differs only in it
    // replaces the one in memory without counting as a change.
    m_appsToMonitor = std::move(apps);
    QS_LOG_INFO(logger(), handler << L": AppsToMonitor size - " << m_appsToMonitor.size() << L" ["
                                  << CInstalledAppMonitorDetailsCmp::SetToString(m_appsToMonitor) << L"]");
    return HEALTH_CLASS_S_OK;
}

HRESULT CInstalledAppHealthClassInfoFactory::ProcessAppToMonitorRegexEnabledAttr(const CApplicationInfo& app)
{
    return ProcessWatchListAttr(app, VELMAR_COMMON::InstalledAppMonitorRegexEnabled, true,
                                L"ProcessAppToMonitorRegexEnabledAttr", HEALTH_CLASS_E_FAIL);
}

HRESULT CInstalledAppHealthClassInfoFactory::ProcessAppToMonitorAttr(const CApplicationInfo& app)
{
    return ProcessWatchListAttr(app, VELMAR_COMMON::InstalledAppMonitor, false, L"ProcessAppToMonitorAttr",
                                HEALTH_CLASS_S_OK);
}

HRESULT CInstalledAppHealthClassInfoFactory::ProcessRemdiationMsgListAttr(
    const CApplicationInfo& app, std::map<std::string, std::string>& messages)
{
    const auto found = app.m_attributeMap.find(VELMAR_COMMON::InstalledAppRemediationMsgList);
    if (found == app.m_attributeMap.end()) {
        QS_LOG_INFO(logger(), L"ProcessRemdiationMsgListAttr: Reply from Server does not contain "
                              L"InstalledAppRemediationMsgList attribute");
        return HEALTH_CLASS_E_FAIL;
    }
    if (found->second.m_strValue.empty()) {
        QS_LOG_INFO(logger(), L"ProcessRemdiationMsgListAttr: value of RemediationMsgList is empty");
        return HEALTH_CLASS_S_OK;
    }
    WatchList pairs;
    if (ParseInstalledAppListStr(found->second.m_strValue, pairs, false, true) != HEALTH_CLASS_S_OK) {
        QS_LOG_ERROR(logger(), L"ProcessRemdiationMsgListAttr: Cannot parse AppRemediationMsgs attribute");
        return HEALTH_CLASS_E_FAIL;
    }
    for (const CInstalledAppMonitorDetails& pair : pairs)
        if (!pair.m_appName.empty() && !pair.m_remediationMsg.empty())
            messages[pair.m_appName] = pair.m_remediationMsg;
    return HEALTH_CLASS_S_OK;
}

HRESULT CInstalledAppHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8, BOOL,
                                                                   CShaMessages& messages,
                                                                   CRemediationHandler&)
{
    CShaMessages local;
    std::map<std::string, std::string> appMessages;
    std::list<std::string> installs;
    std::list<std::string> removals;
    Json::Value missing(Json::arrayValue);
    Json::Value notAllowed(Json::arrayValue);
    m_bMonitoredAppsChanged = false;
    MakeStale();

    CApplicationInfo settings;
    bool onlyAllowed = false;
    bool classNotify = false;
    const auto classEntry = info.m_applicationMap.find(m_applicationName);
    if (classEntry != info.m_applicationMap.end()) {
        settings = classEntry->second;
        onlyAllowed = GetOnlyAllowedAppAttrValue(settings);
        classNotify = GetEnableNotificationAttrValue(settings, logger());
    }
    m_lastHealthCheckResult = Json::Value(Json::objectValue);
    Json::Value& result = m_lastHealthCheckResult[m_jsonClassName];

    HRESULT status = HEALTH_CLASS_S_OK;
    bool appMessageAdded = false;
    std::wstring installText;
    std::wstring removalText;
    if (info.m_hrStatus != 0) {
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_UNHEALTHY;
        local.AddMessage(CTextStore::GetTextFromResource(INSTALLED_APPS_CHECK_TEXT));
        for (const auto& [key, app] : info.m_applicationMap) {
            if (StringUtils::caseIgnoreCmp(key, m_applicationName))
                continue;
            if (app.m_hrStatus == 0) {
                QS_LOG_INFO(logger(),
                            L"ProcessHealthResponse: Application " << Widen(app.m_strName) << L" is Healthy");
                continue;
            }
            QS_LOG_INFO(logger(),
                        L"ProcessHealthResponse: Application " << Widen(app.m_strName) << L" is Unhealthy.");
            const bool notify = ApplyEntryNotification(app, logger());

            std::string message;
            ProcessRemediationMsgAttr(app, message);
            if (!message.empty()) {
                appMessages[app.m_strName] = message;
                message += "\r";
            }
            std::list<std::string> install;
            std::list<std::string> removal;
            const int installed = ProcessAppToInstallAttr(app, install);
            const int removed = ProcessAppToUninstallAttr(app, removal);
            if (installed != 0 || removed != 0)
                status = HEALTH_CLASS_E_FAIL;
            for (const std::string& item : install)
                missing.append(item);
            for (const std::string& item : removal)
                notAllowed.append(item);
            if (!notify)
                continue;
            if (!message.empty()) {
                local.AddMessage(Wide(message));
                appMessageAdded = true;
            } else {
                installs.splice(installs.end(), install);
                removals.splice(removals.end(), removal);
            }
        }
        if (!installs.empty()) {
            installText = Wide(StringUtils::convertListToString(installs, true));
            if (!installText.empty())
                local.AddMessage(CTextStore::GetFormattedTextFromResource(INSTALLED_APPS_INSTALL_TEXT,
                                                                          installText.c_str()));
        }
        if (!removals.empty()) {
            removalText = Wide(StringUtils::convertListToString(removals, true));
            if (!removalText.empty())
                local.AddMessage(CTextStore::GetFormattedTextFromResource(INSTALLED_APPS_UNINSTALL_TEXT,
                                                                          removalText.c_str()));
        }
    } else {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Status of InstalledApp Health Class is Healthy");
        result[MessageConstants::MK_APT] = MessageConstants::MK_STATUS_HEALTHY;
    }

    const HRESULT regex = ProcessAppToMonitorRegexEnabledAttr(settings);
    if (regex < 0) {
        QS_LOG_INFO(logger(),
                    L"ProcessHealthResponse: Failed to process  AppToMonitorRegexEnabled attribute - "
                        << regex);
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Processing AppToMonitor attribute");
        const HRESULT plain = ProcessAppToMonitorAttr(settings);
        if (plain < 0)
            QS_LOG_ERROR(logger(),
                         L"ProcessHealthResponse: Failed to process  AppToMonitor attribute - " << plain);
    }
    const HRESULT list = ProcessRemdiationMsgListAttr(settings, appMessages);
    if (list < 0)
        QS_LOG_INFO(logger(),
                    L"ProcessHealthResponse: Failed to process  AppRemediationMsgList attribute - " << list);

    if (onlyAllowed) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: OnlyAllowedApp is ON");
        if (!m_appsToMonitor.empty()) {
            std::list<std::wstring> shown;
            for (const CInstalledAppMonitorDetails& entry : m_appsToMonitor) {
                const auto message = appMessages.find(entry.m_appName);
                shown.push_back(Wide(entry.m_regexEnabled && message != appMessages.end() ? message->second
                                                                                          : entry.m_appName));
            }
            local.AddMessage(CTextStore::GetFormattedTextFromResource(
                INSTALLED_APPS_ONLY_ALLOWED_TEXT, StringUtils::convertListToString(shown, true).c_str()));
        }
    } else {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: OnlyAllowedApp is OFF");
    }

    if ((!installText.empty() || onlyAllowed || !removalText.empty() || appMessageAdded) && classNotify)
        messages.AddMessageList(local.GetMessageList());

    Json::Value failed(Json::objectValue);
    if (!missing.empty())
        failed[MessageConstants::MK_MISSING] = missing;
    if (!notAllowed.empty())
        failed[MessageConstants::MK_NOT_ALLOWED] = notAllowed;
    if (!failed.empty())
        result[MessageConstants::MK_FAILED_CHECKS] = failed;
    local.Clear();
    local.ClearFailedChecks();

    if (m_bMonitoredAppsChanged) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Monitored Apps changed. ");
        WriteInstalledAppsToMonitor();
    }
    return status;
}
