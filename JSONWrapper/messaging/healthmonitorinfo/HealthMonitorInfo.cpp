#include "JSONWrapper/messaging/healthmonitorinfo/HealthMonitorInfo.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/healthmonitorinfo/BaseMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/CustomScriptMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/DiskEncMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/InstalledAppMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorInfoFields.h"
#include "JSONWrapper/messaging/healthmonitorinfo/NameListMonitorInfos.h"
#include "JSONWrapper/messaging/healthmonitorinfo/PatchManagementMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/ProcessMonitorInfo.h"
#include "JSONWrapper/messaging/healthmonitorinfo/SwitchOnlyMonitorInfos.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthTypes.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.HealthMonitorInfo");
using MC = MessageConstants;

// "DateTime" or "TimeStamp": only a string is taken; anything else keeps the
// current text.
void ReadText(const MessageObj& content, const std::string& key, const wchar_t* label, std::string& target)
{
    const Json::Value* value = content.Find(key);
    if (value == nullptr || value->isNull()) {
        QS_LOG_WARN(s_log, L"Deserialize: " << label << L" is empty");
        return;
    }
    if (!value->isString()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid " << label << L" data type = "
                                                     << MonitorInfoFields::Kind(*value));
        return;
    }
    target = value->asString();
}

} // namespace

HealthClassMonitorInfoDetails::HealthClassMonitorInfoDetails() : m_healthClassId(0), m_monitorInfo(nullptr) {}

HealthClassMonitorInfoDetails::HealthClassMonitorInfoDetails(std::uint32_t healthClassId,
                                                             std::string sectionKey,
                                                             CBaseMonitorInfo* monitorInfo)
    : m_healthClassId(healthClassId), m_sectionKey(std::move(sectionKey)), m_monitorInfo(monitorInfo)
{
}

CHealthMonitorInfo::CHealthMonitorInfo() : Message(MT_HEALTH_MONITOR_INFO)
{
    using namespace VELMAR_COMMON;
    auto add = [this](std::uint32_t id, const std::string& key, CBaseMonitorInfo* info,
                      const wchar_t* label) {
        m_classMap[id] = HealthClassMonitorInfoDetails(id, key, info);
        QS_LOG_DEBUG(s_log, L"CHealthMonitorInfo: Created " << label << L" Health Class Monitor Info");
    };
    add(HEALTH_CLASS_SYSTEM_INFO, MC::MK_SYSTEM_MONITOR_INFO, new CSystemInfoMonitorInfo(), L"SystemInfo");
    add(HEALTH_CLASS_SERVICES, MC::MK_SERVICES_MONITOR_INFO, new CServiceMonitorInfo(), L"Services");
    add(HEALTH_CLASS_FIREWALL, MC::MK_FIREWALL_MONITOR_INFO, new CFirewallMonitorInfo(), L"Firewall");
    add(HEALTH_CLASS_ANTIVIRUS, MC::MK_ANTIVIRUS_MONITOR_INFO, new CAntiVirusMonitorInfo(), L"AntiVirus");
    add(HEALTH_CLASS_ANTISPYWARE, MC::MK_ANTISPYWARE_MONITOR_INFO, new CAntiSpywareMonitorInfo(),
        L"AntiSpyware");
    add(HEALTH_CLASS_P2P, MC::MK_P2P_MONITOR_INFO, new CP2PMonitorInfo(), L"P2P App");
    add(HEALTH_CLASS_PROCESSES, MC::MK_PROCESSES_MONITOR_INFO, new CProcessMonitorInfo(), L"Proc");
    add(HEALTH_CLASS_PATCH_MANAGEMENT, MC::MK_PATCH_MANAGEMENT_MONITOR_INFO,
        new CPatchManagementMonitorInfo(), L"PatchManagement");
    add(HEALTH_CLASS_USB_DEVICES, MC::MK_USBDEVICES_MONITOR_INFO, new CUSBDevicesMonitorInfo(),
        L"USB Devices");
    add(HEALTH_CLASS_VIRTUAL_MACHINES, MC::MK_VIRTUALMACHINE_MONITOR_INFO, new CVirtualMachineMonitorInfo(),
        L"Virtual Machine");
    add(HEALTH_CLASS_NETWORK_CONNECTIONS, MC::MK_NETCONN_MONITOR_INFO, new CNetConnMonitorInfo(),
        L"Network Connections");
    add(HEALTH_CLASS_DISK_ENCRYPTION, MC::MK_DISKENC_MONITOR_INFO, new CDiskEncMonitorInfo(),
        L"Disk Encryption");
    add(HEALTH_CLASS_INSTALLED_APPLICATIONS, MC::MK_INSTALLED_APP_MONITOR_INFO,
        new CInstalledAppMonitorInfo(), L"InstalledApp");
    add(HEALTH_CLASS_FILE_CHECK, MC::MK_FILE_CHECK_MONITOR_INFO, new CFileCheckMonitorInfo(), L"FileCheck");
    add(HEALTH_CLASS_CUSTOM_SCRIPT, MC::MK_CUSTOM_SCRIPT_MONITOR_INFO, new CCustomScriptMonitorInfo(),
        L"CustomScript");
}

CHealthMonitorInfo::~CHealthMonitorInfo()
{
    QS_LOG_DEBUG(s_log, L"~CHealthMonitorInfo: Clearing map");
    while (!m_classMap.empty()) {
        delete m_classMap.begin()->second.m_monitorInfo;
        m_classMap.erase(m_classMap.begin());
    }
}

int CHealthMonitorInfo::GetContentType() const
{
    return 1;
}

int CHealthMonitorInfo::Serialize(int id)
{
    Message::Serialize(id);
    Json::Value content(Json::objectValue);
    content[MC::MK_DATE_TIME] = m_dateTime;
    content[MC::MK_TIME_STAMP] = m_timeStamp;
    for (const auto& entry : m_classMap) {
        CBaseMonitorInfo* info = entry.second.m_monitorInfo;
        if (info == nullptr) {
            QS_LOG_ERROR(s_log, L"Serialize: Null Monitor Info object for health class - " << entry.first);
            continue;
        }
        if (info->Serialize(id) != 0) {
            QS_LOG_ERROR(s_log,
                         L"Serialize: Failed to serialize the section of health class - " << entry.first);
            return 1;
        }
        content[entry.second.m_sectionKey] = info->m_envelope;
    }
    m_envelope[MSG_CONTENT_TEXT] = std::move(content);
    return 0;
}

int CHealthMonitorInfo::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CHealthMonitorInfo::Deserialize()");
    ReadText(content, MC::MK_DATE_TIME, L"Date Time", m_dateTime);
    ReadText(content, MC::MK_TIME_STAMP, L"TimeStamp", m_timeStamp);
    for (const auto& entry : m_classMap) {
        CBaseMonitorInfo* info = entry.second.m_monitorInfo;
        if (info == nullptr) {
            QS_LOG_ERROR(s_log, L"Deserialize: Null Monitor Info object for health class - " << entry.first);
            continue;
        }
        const Json::Value* section = content.Find(entry.second.m_sectionKey);
        if (section == nullptr || section->isNull()) {
            QS_LOG_WARN(s_log, L"Deserialize: Monitor Info is empty for health class - " << entry.first);
            continue;
        }
        MessageObj copy(*section);
        info->Deserialize(copy);
    }
    return 0;
}

CBaseMonitorInfo* CHealthMonitorInfo::GetHealthClassMonitorInfoObj(unsigned id) const
{
    auto entry = m_classMap.find(id);
    return entry == m_classMap.end() ? nullptr : entry->second.m_monitorInfo;
}

template <typename T> T* CHealthMonitorInfo::Find(std::uint32_t id) const
{
    return dynamic_cast<T*>(GetHealthClassMonitorInfoObj(id));
}

bool CHealthMonitorInfo::GetEnableUserNotification(unsigned id) const
{
    CBaseMonitorInfo* info = GetHealthClassMonitorInfoObj(id);
    return info == nullptr ? true : info->GetEnableUserNotification();
}

void CHealthMonitorInfo::SetEnableUserNotification(unsigned id, bool enable)
{
    if (CBaseMonitorInfo* info = GetHealthClassMonitorInfoObj(id))
        info->SetEnableUserNotification(enable);
}

bool CHealthMonitorInfo::GetEnableCollectHealth(unsigned id) const
{
    CBaseMonitorInfo* info = GetHealthClassMonitorInfoObj(id);
    return info == nullptr ? true : info->GetEnableCollectHealth();
}

void CHealthMonitorInfo::SetEnableCollectHealth(unsigned id, bool enable)
{
    if (CBaseMonitorInfo* info = GetHealthClassMonitorInfoObj(id))
        info->SetEnableCollectHealth(enable);
}

const std::set<std::wstring>& CHealthMonitorInfo::GetServicesToMonitorList() const
{
    static const std::set<std::wstring> empty;
    auto* info = Find<CServiceMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_SERVICES);
    return info == nullptr ? empty : info->GetServicesToMonitorList();
}

void CHealthMonitorInfo::SetServicesToMonitorList(const std::set<std::wstring>& list)
{
    if (auto* info = Find<CServiceMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_SERVICES))
        info->SetServicesToMonitorList(list);
}

const CHealthMonitorInfo::ProcessSet& CHealthMonitorInfo::GetProcessesToMonitorList() const
{
    static const ProcessSet empty;
    auto* info = Find<CProcessMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_PROCESSES);
    return info == nullptr ? empty : info->GetProcessesToMonitorList();
}

void CHealthMonitorInfo::SetProcessesToMonitorList(const ProcessSet& list)
{
    if (auto* info = Find<CProcessMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_PROCESSES))
        info->SetProcessesToMonitorList(list);
}

const CPatchAgentMonitorDetails& CHealthMonitorInfo::GetPatchAgentAppToMonitor() const
{
    static const CPatchAgentMonitorDetails reset;
    auto* info = Find<CPatchManagementMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_PATCH_MANAGEMENT);
    return info == nullptr ? reset : info->GetPatchAgentAppToMonitor();
}

void CHealthMonitorInfo::SetPatchAgentAppToMonitor(const CPatchAgentMonitorDetails& patchAgent)
{
    if (auto* info = Find<CPatchManagementMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_PATCH_MANAGEMENT))
        info->SetPatchAgentAppToMonitor(patchAgent);
}

const CHealthMonitorInfo::DiskEncAppMap& CHealthMonitorInfo::GetDiskEncAppsToMonitorList() const
{
    static const DiskEncAppMap empty;
    auto* info = Find<CDiskEncMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_DISK_ENCRYPTION);
    return info == nullptr ? empty : info->GetDiskEncAppsToMonitorList();
}

void CHealthMonitorInfo::SetDiskEncAppsToMonitorList(const DiskEncAppMap& list)
{
    if (auto* info = Find<CDiskEncMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_DISK_ENCRYPTION))
        info->SetDiskEncAppsToMonitorList(list);
}

const CHealthMonitorInfo::InstalledAppSet& CHealthMonitorInfo::GetInstalledAppsToMonitorList() const
{
    static const InstalledAppSet empty;
    auto* info = Find<CInstalledAppMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_INSTALLED_APPLICATIONS);
    return info == nullptr ? empty : info->GetInstalledAppsToMonitorList();
}

void CHealthMonitorInfo::SetInstalledAppsToMonitorList(const InstalledAppSet& list)
{
    if (auto* info = Find<CInstalledAppMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_INSTALLED_APPLICATIONS))
        info->SetInstalledAppsToMonitorList(list);
}

const std::set<std::string>& CHealthMonitorInfo::GetFilesToMonitorList() const
{
    static const std::set<std::string> empty;
    auto* info = Find<CFileCheckMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_FILE_CHECK);
    return info == nullptr ? empty : info->GetFilesToMonitorList();
}

void CHealthMonitorInfo::SetFilesToMonitorList(const std::set<std::string>& list)
{
    if (auto* info = Find<CFileCheckMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_FILE_CHECK))
        info->SetFilesToMonitorList(list);
}

const CHealthMonitorInfo::ScriptMap& CHealthMonitorInfo::GetScriptsToMonitorList() const
{
    static const ScriptMap empty;
    auto* info = Find<CCustomScriptMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_CUSTOM_SCRIPT);
    return info == nullptr ? empty : info->GetScriptsToMonitorList();
}

void CHealthMonitorInfo::SetScriptsToMonitorList(const ScriptMap& list)
{
    if (auto* info = Find<CCustomScriptMonitorInfo>(VELMAR_COMMON::HEALTH_CLASS_CUSTOM_SCRIPT))
        info->SetScriptsToMonitorList(list);
}

} // namespace JSON_WRAPPER
