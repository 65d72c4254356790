#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <iomanip>
#include <list>
#include <locale>
#include <memory>
#include <sstream>

#include <json/writer.h>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/healthmonitorinfo/HealthMonitorInfo.h"
#include "SentrelBackendServer/SystemHealthAgent/ListAttribute.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthTypes.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"

using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.HealthClassInfoConfig");

const char* const kFileName = "HealthMonitor.info";
const char* const kBlanks = " \t\r\n";

// The class ids that have a section in the file.
const std::uint32_t kSectionIds[] = {0, 1, 2, 3, 4, 5, 6, 11, 13, 14, 15, 16, 17, 18, 19};

std::string DefaultPath()
{
    return StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetMacAgentConfDir()) +
           "/" + kFileName;
}

// Local time as the simple text form "2024-Mar-05 14:03:09" (English months).
std::string SimpleDateTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return std::string();
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&local, "%Y-%b-%d %H:%M:%S");
    return text.str();
}

// The styled form, with every byte of a string kept as it is (the patch
// record's scan time stamps are raw bytes, not UTF-8).
std::string StyledText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value) + "\n";
}

std::wstring ProcsText(const CHealthClassInfoConfig::ProcessSet& procs)
{
    std::wstring text;
    for (const CProcMonitorDetails& proc : procs)
        text += proc.ToString() + L",";
    return text;
}

} // namespace

CHealthClassInfoConfig::CHealthClassInfoConfig() : CHealthClassInfoConfig(DefaultPath()) {}

CHealthClassInfoConfig::CHealthClassInfoConfig(std::string path) : m_filePath(std::move(path))
{
    SetDefaults();
    Load();
}

void CHealthClassInfoConfig::SetDefaults()
{
    m_patchAgent.reset(std::string());
    for (std::uint32_t id : kSectionIds) {
        m_userNotification[id] = true;
        m_collectHealth[id] = true;
    }
}

void CHealthClassInfoConfig::Load()
{
    QS_LOG_DEBUG(s_log,
                 L"CHealthClassInfoConfig: Health Monitor Info State Info File Path: " << Widen(m_filePath));
    try {
        m_fileMissing = false;
        if (readHealthMonitorInfoFromFile(m_filePath))
            QS_LOG_DEBUG(s_log, L"CHealthClassInfoConfig: Successfully read configuration from file.");
        else if (!m_fileMissing)
            QS_LOG_ERROR(s_log, L"CHealthClassInfoConfig: Failed to read configuration from file.");
    } catch (...) {
        QS_LOG_ERROR(s_log, L"CHealthClassInfoConfig: Failed to read configuration from file.");
    }
}

// ---- Switches ----

bool CHealthClassInfoConfig::getEnableUserNotification(std::uint32_t classId)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_userNotification.emplace(classId, true).first->second;
}

void CHealthClassInfoConfig::setEnableUserNotification(std::uint32_t classId, bool enable)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    auto found = m_userNotification.find(classId);
    if (found == m_userNotification.end() || found->second != enable)
        m_changed = true;
    m_userNotification[classId] = enable;
}

bool CHealthClassInfoConfig::getEnableCollectHealth(std::uint32_t classId)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_collectHealth.emplace(classId, true).first->second;
}

void CHealthClassInfoConfig::setEnableCollectHealth(std::uint32_t classId, bool enable)
{
    QS_LOG_DEBUG(s_log, L"setEnableCollectHealth: Health Class Id - "
                            << classId << L" Enable Collect Health - " << (enable ? 1 : 0));
    std::lock_guard<std::mutex> lock(m_dataLock);
    auto found = m_collectHealth.find(classId);
    if (found == m_collectHealth.end() || found->second != enable)
        m_changed = true;
    m_collectHealth[classId] = enable;
}

bool CHealthClassInfoConfig::IsChanged()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_changed;
}

// ---- Lists ----

std::set<std::wstring> CHealthClassInfoConfig::getServicesToMonitor()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_services;
}

bool CHealthClassInfoConfig::setServicesToMonitor(const std::set<std::wstring>& services)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (services.size() != m_services.size() ||
        !StringUtils::caseIgnoreCmpW(StringUtils::convertSetToString(services, true),
                                     StringUtils::convertSetToString(m_services, true)))
        m_changed = true;
    m_services = services;
    return true;
}

CHealthClassInfoConfig::ProcessSet CHealthClassInfoConfig::getProcsToMonitor()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_procs;
}

bool CHealthClassInfoConfig::setProcsToMonitor(const ProcessSet& procs)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (procs.size() != m_procs.size() || !StringUtils::caseIgnoreCmpW(ProcsText(procs), ProcsText(m_procs)))
        m_changed = true;
    m_procs = procs;
    return true;
}

CHealthClassInfoConfig::InstalledAppSet CHealthClassInfoConfig::getInstalledAppsToMonitorList()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_installedApps;
}

void CHealthClassInfoConfig::setInstalledAppsToMonitorList(const InstalledAppSet& apps)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (apps.size() != m_installedApps.size() ||
        !HealthListAttribute::SameWatchList(CInstalledAppMonitorDetailsCmp::SetToString(apps),
                                            CInstalledAppMonitorDetailsCmp::SetToString(m_installedApps)))
        m_changed = true;
    m_installedApps = apps;
}

bool CHealthClassInfoConfig::getPatchAgentAppInfo(CPatchAgentMonitorDetails& patchAgent)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    patchAgent = m_patchAgent;
    return true;
}

bool CHealthClassInfoConfig::setPatchAgentAppInfo(const CPatchAgentMonitorDetails& patchAgent)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (!(m_patchAgent == patchAgent))
        m_changed = true;
    m_patchAgent = patchAgent;
    return true;
}

CHealthClassInfoConfig::DiskEncAppMap CHealthClassInfoConfig::getDiskEncAppsToMonitorList()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_diskEncApps;
}

void CHealthClassInfoConfig::setDiskEncAppsToMonitorList(const DiskEncAppMap& apps)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    bool changed = apps.size() != m_diskEncApps.size();
    for (auto entry = apps.begin(); !changed && entry != apps.end(); ++entry) {
        auto old = m_diskEncApps.find(entry->first);
        changed = old == m_diskEncApps.end() || !(old->second == entry->second);
    }
    if (changed)
        m_changed = true;
    m_diskEncApps = apps;
}

std::set<std::string> CHealthClassInfoConfig::getFilesToMonitor()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_files;
}

void CHealthClassInfoConfig::setFilesToMonitor(const std::set<std::string>& files)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (files.size() != m_files.size() ||
        !HealthListAttribute::SameWatchList(StringUtils::convertSetToString(files, false),
                                            StringUtils::convertSetToString(m_files, false)))
        m_changed = true;
    m_files = files;
}

CHealthClassInfoConfig::ScriptMap CHealthClassInfoConfig::getScriptsToMonitor()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_scripts;
}

void CHealthClassInfoConfig::setScriptsToMonitor(const ScriptMap& scripts)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (scripts.size() != m_scripts.size() ||
        !StringUtils::caseIgnoreCmp(GetCustomScriptListAsString(scripts),
                                    GetCustomScriptListAsString(m_scripts)))
        m_changed = true;
    m_scripts = scripts;
}

std::string CHealthClassInfoConfig::GetCustomScriptNamesList(ScriptMap scripts)
{
    std::list<std::string> names;
    for (const auto& entry : scripts)
        names.push_back(entry.first);
    return StringUtils::convertListToString(names, false);
}

std::string CHealthClassInfoConfig::GetCustomScriptListAsString(ScriptMap scripts)
{
    std::list<std::string> texts;
    for (const auto& entry : scripts)
        texts.push_back(entry.first + "=[" + entry.second.ToString() + "]");
    return StringUtils::convertListToString(texts, false);
}

// ---- Reading ----

bool CHealthClassInfoConfig::readHealthMonitorInfoFromFile(const std::string& path)
{
    std::lock_guard<std::mutex> fileLock(m_fileLock);
    try {
        std::string data;
        std::string why;
        switch (VELMAR_COMMON::ReadCheckedFile(path, kMaxFileBytes, VELMAR_COMMON::WhyUntrusted, data, why)) {
        case VELMAR_COMMON::CheckedRead::Missing:
            // None yet is no failure: the first health monitor information writes it.
            if (why == std::strerror(ENOENT)) {
                QS_LOG_INFO(s_log,
                            L"readHealthMonitorInfoFromFile: No conf file yet at " << Widen(path) << L".");
                m_fileMissing = true;
            } else {
                QS_LOG_ERROR(s_log,
                             L"readHealthMonitorInfoFromFile: Failed to read conf file. " << Widen(why));
            }
            return false;
        case VELMAR_COMMON::CheckedRead::Refused:
            QS_LOG_ERROR(s_log, L"readHealthMonitorInfoFromFile: Refused conf file " << Widen(path) << L": "
                                                                                     << Widen(why));
            return false;
        case VELMAR_COMMON::CheckedRead::Ok:
            break;
        }
        if (data.empty()) {
            QS_LOG_WARN(s_log, L"readHealthMonitorInfoFromFile: Health Monitor Info data is empty.");
            return true;
        }
        QS_LOG_DEBUG(s_log, L"readHealthMonitorInfoFromFile: Health Monitor Info file read successfully.");
        if (data.find("content") == std::string::npos)
            data = SystemUtils::DecryptData(data, false);
        if (parseHealthMonitorInfoJSONData(data))
            QS_LOG_DEBUG(s_log,
                         L"readHealthMonitorInfoFromFile: Health Monitor Info data parsed successfully.");
        else
            QS_LOG_ERROR(s_log, L"readHealthMonitorInfoFromFile: Failed to parse Health Monitor Info data.");
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"readHealthMonitorInfoFromFile: Exception - " << Widen(e.what()));
        return false;
    }
}

bool CHealthClassInfoConfig::parseHealthMonitorInfoJSONData(const std::string& plain)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    try {
        std::string text = plain;
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
            const std::string count = StringUtils::trim(text.substr(0, colon), kBlanks);
            std::size_t n = 0;
            if (qs_posix::ParseNumber(count, n)) {
                QS_LOG_DEBUG(s_log, L"Found NumOfBytes at the beginning - "
                                        << n << L". Removing NumOfBytes from decoded data.");
                const std::size_t take = n < text.size() - colon ? n + 1 : text.size() - colon - 1;
                text = StringUtils::trim(text.substr(colon + 1, take), kBlanks);
            }
        }
        JSON_WRAPPER::Message envelope;
        const int result = m_transformer.ParseJSON(text, &envelope, true);
        if (result != 0) {
            QS_LOG_ERROR(
                s_log,
                L"parseHealthMonitorInfoJSONData: Failed to parse the health monitor info data. ErrorCode = "
                    << result);
            return false;
        }
        if (JSON_WRAPPER::MessageConstants::GetInstance()->GetMessageType(envelope.m_name) ==
            JSON_WRAPPER::MT_NO_TYPE) {
            QS_LOG_ERROR(s_log, L"parseHealthMonitorInfoJSONData: Unknown message type for message name = "
                                    << Widen(envelope.m_name));
            return false;
        }
        JSON_WRAPPER::CHealthMonitorInfo info;
        info.Deserialize(envelope.m_content);
        QS_LOG_DEBUG(s_log, L"parseHealthMonitorInfoJSONData: DateTime = " << Widen(info.GetDateTime())
                                                                           << L", Timestamp = "
                                                                           << Widen(info.GetTimeStamp()));
        for (auto& entry : m_userNotification) {
            entry.second = info.GetEnableUserNotification(entry.first);
            QS_LOG_DEBUG(s_log, L"parseHealthMonitorInfoJSONData: Health class id - "
                                    << entry.first << L" User Notification - " << entry.second);
        }
        for (auto& entry : m_collectHealth) {
            entry.second = info.GetEnableCollectHealth(entry.first);
            QS_LOG_DEBUG(s_log, L"parseHealthMonitorInfoJSONData: Health class id - "
                                    << entry.first << L" Collect Health - " << entry.second);
        }
        m_services = info.GetServicesToMonitorList();
        m_procs = info.GetProcessesToMonitorList();
        m_patchAgent = info.GetPatchAgentAppToMonitor();
        m_diskEncApps = info.GetDiskEncAppsToMonitorList();
        m_installedApps = info.GetInstalledAppsToMonitorList();
        m_files = info.GetFilesToMonitorList();
        m_scripts = info.GetScriptsToMonitorList();
        QS_LOG_DEBUG(s_log, L"parseHealthMonitorInfoJSONData: Services "
                                << m_services.size() << L", processes " << m_procs.size()
                                << L", disk encryption " << m_diskEncApps.size()
                                << L", installed applications " << m_installedApps.size() << L", files "
                                << m_files.size() << L", scripts " << m_scripts.size());
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"parseHealthMonitorInfoJSONData: Parsing Health Monitor info failed"
                                << Widen(e.what()));
        return false;
    }
}

// ---- Writing ----

bool CHealthClassInfoConfig::createJSONDataFromHealthMonitorInfo(std::string& out)
{
    return CreateDocumentLocked(out, false);
}

bool CHealthClassInfoConfig::CreateDocumentLocked(std::string& out, bool clearChanged)
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    try {
        JSON_WRAPPER::CHealthMonitorInfo info;
        info.SetDateTime(SimpleDateTimeText());
        info.SetTimeStamp(std::to_string(SystemUtils::GetCurrentTimeInSeconds()));
        for (const auto& entry : m_userNotification)
            info.SetEnableUserNotification(entry.first, entry.second);
        for (const auto& entry : m_collectHealth)
            info.SetEnableCollectHealth(entry.first, entry.second);
        info.SetServicesToMonitorList(m_services);
        info.SetProcessesToMonitorList(m_procs);
        info.SetPatchAgentAppToMonitor(m_patchAgent);
        info.SetDiskEncAppsToMonitorList(m_diskEncApps);
        info.SetInstalledAppsToMonitorList(m_installedApps);
        info.SetFilesToMonitorList(m_files);
        info.SetScriptsToMonitorList(m_scripts);
        info.Serialize(0);
        out = StyledText(info.m_envelope);
        if (clearChanged)
            m_changed = false;
        QS_LOG_DEBUG(
            s_log,
            L"createJSONDataFromHealthMonitorInfo: Created Health Monitor Info JSON data successfully.");
        return true;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"createJSONDataFromHealthMonitorInfo: Creation of Health Monitor Info JSON Data "
                            L"failed. Exception - "
                                << Widen(e.what()));
        return false;
    }
}

bool CHealthClassInfoConfig::saveHealthMonitorInfoToFile(const std::string& path)
{
    std::lock_guard<std::mutex> fileLock(m_fileLock);
    std::string data;
    if (!CreateDocumentLocked(data, true)) {
        QS_LOG_ERROR(s_log,
                     L"saveHealthMonitorInfoToFile: Failed to create JSON Data from Health Monitor Info.");
        return false;
    }
    bool written = false;
    try {
        QS_LOG_DEBUG(
            s_log, L"saveHealthMonitorInfoToFile: JSON Data from Health Monitor Info created successfully.");
        if (data.empty()) {
            QS_LOG_WARN(s_log, L"saveHealthMonitorInfoToFile: Empty Health Monitor info data.");
        } else {
            data = SystemUtils::EncryptData(data, false);
        }
        const std::size_t slash = path.rfind('/');
        if (data.empty()) {
            QS_LOG_ERROR(s_log, L"saveHealthMonitorInfoToFile: Failed to encrypt Health monitor info data.");
        } else if ((slash != std::string::npos && slash > 0 &&
                    !qs_posix::CreateFolders(path.substr(0, slash), 0700)) ||
                   !qs_posix::WriteFileAtomic(path, data)) {
            QS_LOG_ERROR(s_log, L"saveHealthMonitorInfoToFile: Failed to open Health monitor info file.");
        } else {
            QS_LOG_DEBUG(
                s_log,
                L"saveHealthMonitorInfoToFile: Successfully written health monitor info data into file.");
            written = true;
        }
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"saveHealthMonitorInfoToFile: Exception - " << Widen(e.what()));
    }
    if (!written) {
        std::lock_guard<std::mutex> lock(m_dataLock);
        m_changed = true;
    }
    return written;
}

bool CHealthClassInfoConfig::updateHealthMonitorInfoFile(bool force)
{
    if (force) {
        QS_LOG_INFO(s_log, L"updateHealthMonitorInfoFile: Force updating Health Monitor Info file.");
    } else if (!IsChanged()) {
        QS_LOG_INFO(
            s_log,
            L"updateHealthMonitorInfoFile: Health Monitor Info data has not changed. Update not required.");
        return true;
    } else {
        QS_LOG_INFO(s_log,
                    L"updateHealthMonitorInfoFile: Health Monitor Info data has changed. Updating file.");
    }
    if (!saveHealthMonitorInfoToFile(m_filePath)) {
        QS_LOG_ERROR(s_log, L"updateHealthMonitorInfoFile: Health Monitor Info file update failed.");
        return false;
    }
    return true;
}
