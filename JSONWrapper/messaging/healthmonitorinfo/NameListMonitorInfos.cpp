#include "JSONWrapper/messaging/healthmonitorinfo/NameListMonitorInfos.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorInfoFields.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logger;
using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

Logger s_serviceLog("ZuvURI.ServiceMonitorInfo");
Logger s_firewallLog("ZuvURI.FirewallMonitorInfo");
Logger s_antiSpywareLog("ZuvURI.AntiSpywareMonitorInfo");
Logger s_antiVirusLog("ZuvURI.AntiVirusMonitorInfo");
Logger s_virtualMachineLog("ZuvURI.VirtualMachineMonitorInfo");
Logger s_fileCheckLog("ZuvURI.FileCheckMonitorInfo");

// The log texts of one class.
struct ListTexts {
    const wchar_t* entry;
    const wchar_t* listNull;
    const wchar_t* listSize;
    const wchar_t* listWrongKind;
    const wchar_t* elementNull;
    const wchar_t* elementWrongKind;
    const wchar_t* result;
};

std::string ToUtf8(const std::wstring& name)
{
    return StringUtils::convertWideStringToString(name);
}
std::string ToUtf8(const std::string& name)
{
    return name;
}
void FromUtf8(const std::string& text, std::wstring* name)
{
    *name = StringUtils::convertStringToWideString(text);
}
void FromUtf8(const std::string& text, std::string* name)
{
    *name = text;
}
std::wstring ForLog(const std::wstring& text)
{
    return text;
}
std::wstring ForLog(const std::string& text)
{
    return Widen(text);
}

template <typename Set> void WriteList(MessageObj& section, const Set& list)
{
    Json::Value array; // stays null for an empty set
    for (const auto& name : list)
        array.append(ToUtf8(name));
    section[MessageConstants::MK_INFO_LIST] = array;
}

template <typename Set>
void ReadList(const Logger& log, const ListTexts& t, const MessageObj& section, Set& member)
{
    QS_LOG_DEBUG(log, t.entry);
    const Json::Value& list = MonitorInfoFields::Member(section, MessageConstants::MK_INFO_LIST);
    if (list.isNull()) {
        QS_LOG_WARN(log, t.listNull);
        return;
    }
    if (!list.isArray()) {
        QS_LOG_ERROR(log, t.listWrongKind << MonitorInfoFields::Kind(list));
        return;
    }
    QS_LOG_DEBUG(log, t.listSize << list.size());
    Set read;
    for (const Json::Value& element : list) {
        if (element.isNull()) {
            QS_LOG_ERROR(log, t.elementNull);
        } else if (element.isString()) {
            typename Set::value_type name;
            FromUtf8(element.asString(), &name);
            if (!name.empty())
                read.insert(name);
        } else {
            QS_LOG_ERROR(log, t.elementWrongKind << MonitorInfoFields::Kind(element));
        }
    }
    QS_LOG_DEBUG(log, t.result << ForLog(StringUtils::convertSetToString(read, false)) << L"]");
    member.swap(read);
}

const ListTexts kServiceTexts = {
    L"In CServiceMonitorInfo::Deserialize()",
    L"Deserialize: Services To Monitor list is empty",
    L"Deserialize: Services To Monitor List contents size = ",
    L"Deserialize: Invalid Services To Monitor list data type = ",
    L"Deserialize: Service Name is empty",
    L"Deserialize: Invalid ServiceName content data type = ",
    L"Deserialize: Service To Monitor List=[",
};
const ListTexts kFirewallTexts = {
    L"In CFirewallMonitorInfo::Deserialize()",
    L"Deserialize: Firewall To Monitor list is empty",
    L"Deserialize: Firewall To Monitor List contents size = ",
    L"Deserialize: Invalid Firewall To Monitor list data type = ",
    L"Deserialize: Firewall Name is empty",
    L"Deserialize: Invalid FirewallName content data type = ",
    L"Deserialize: Firewall To Monitor List=[",
};
const ListTexts kAntiSpywareTexts = {
    L"In CAntiSpywareMonitorInfo::Deserialize()",
    L"Deserialize: AntiSpyware To Monitor list is empty",
    L"Deserialize: AntiSpyware To Monitor List contents size = ",
    L"Deserialize: Invalid AntiSpyware To Monitor list data type = ",
    L"Deserialize: AntiSpyware Name is empty",
    L"Deserialize: Invalid AntiSpywareName content data type = ",
    L"Deserialize: AntiSpyware To Monitor List=[",
};
const ListTexts kAntiVirusTexts = {
    L"In CAntiVirusMonitorInfo::Deserialize()",
    L"Deserialize: AntiVirus To Monitor list is empty",
    L"Deserialize: AntiVirus To Monitor List contents size = ",
    L"Deserialize: Invalid AntiVirus To Monitor list data type = ",
    L"Deserialize: AntiVirus Name is empty",
    L"Deserialize: Invalid AntiVirusName content data type = ",
    L"Deserialize: AntiVirus To Monitor List=[",
};
const ListTexts kVirtualMachineTexts = {
    L"In CVirtualMachineMonitorInfo::Deserialize()",
    L"Deserialize: VirtualMachine To Monitor list is empty",
    L"Deserialize: VirtualMachine To Monitor List contents size = ",
    L"Deserialize: Invalid VirtualMachine To Monitor list data type = ",
    L"Deserialize: VirtualMachine Name is empty",
    L"Deserialize: Invalid VirtualMachineName content data type = ",
    L"Deserialize: VirtualMachine To Monitor List=[",
};
const ListTexts kFileCheckTexts = {
    L"Deserialize: In CFileCheckMonitorInfo::Deserialize()",
    L"Deserialize: Files To Monitor list is empty",
    L"Deserialize: Files To Monitor List contents size = ",
    L"Deserialize: Invalid Files To Monitor list data type = ",
    L"Deserialize: File Path is empty",
    L"Deserialize: Invalid File Path content data type = ",
    L"Deserialize: Files To Monitor List=[",
};

} // namespace

// ---- services ----
CServiceMonitorInfo::CServiceMonitorInfo() : CBaseMonitorInfo(MT_SERVICE_MONITOR_INFO) {}
CServiceMonitorInfo::~CServiceMonitorInfo() = default;
int CServiceMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    WriteList(Section(), m_list);
    return 0;
}
int CServiceMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    ReadList(s_serviceLog, kServiceTexts, section, m_list);
    return 0;
}
void CServiceMonitorInfo::SetServicesToMonitorList(const std::set<std::wstring>& list)
{
    m_list = list;
}

// ---- firewall ----
CFirewallMonitorInfo::CFirewallMonitorInfo() : CBaseMonitorInfo(MT_FIREWALL_MONITOR_INFO) {}
CFirewallMonitorInfo::~CFirewallMonitorInfo() = default;
int CFirewallMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    WriteList(Section(), m_list);
    return 0;
}
int CFirewallMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    ReadList(s_firewallLog, kFirewallTexts, section, m_list);
    return 0;
}
void CFirewallMonitorInfo::SetFirewallToMonitorList(const std::set<std::wstring>& list)
{
    m_list = list;
}

// ---- anti-spyware ----
CAntiSpywareMonitorInfo::CAntiSpywareMonitorInfo() : CBaseMonitorInfo(MT_ANTI_SPYWARE_MONITOR_INFO) {}
CAntiSpywareMonitorInfo::~CAntiSpywareMonitorInfo() = default;
int CAntiSpywareMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    WriteList(Section(), m_list);
    return 0;
}
int CAntiSpywareMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    ReadList(s_antiSpywareLog, kAntiSpywareTexts, section, m_list);
    return 0;
}
void CAntiSpywareMonitorInfo::SetAntiSpywareToMonitorList(const std::set<std::wstring>& list)
{
    m_list = list;
}

// ---- anti-virus ----
CAntiVirusMonitorInfo::CAntiVirusMonitorInfo() : CBaseMonitorInfo(MT_ANTI_VIRUS_MONITOR_INFO) {}
CAntiVirusMonitorInfo::~CAntiVirusMonitorInfo() = default;
int CAntiVirusMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    WriteList(Section(), m_list);
    return 0;
}
int CAntiVirusMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    ReadList(s_antiVirusLog, kAntiVirusTexts, section, m_list);
    return 0;
}
void CAntiVirusMonitorInfo::SetAntiVirusToMonitorList(const std::set<std::wstring>& list)
{
    m_list = list;
}

// ---- virtual machines ----
CVirtualMachineMonitorInfo::CVirtualMachineMonitorInfo() : CBaseMonitorInfo(MT_VIRTUAL_MACHINE_MONITOR_INFO)
{
}
CVirtualMachineMonitorInfo::~CVirtualMachineMonitorInfo() = default;
int CVirtualMachineMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    WriteList(Section(), m_list);
    return 0;
}
int CVirtualMachineMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    ReadList(s_virtualMachineLog, kVirtualMachineTexts, section, m_list);
    return 0;
}
void CVirtualMachineMonitorInfo::SetVirtualMachineToMonitorList(const std::set<std::wstring>& list)
{
    m_list = list;
}

// ---- file checks ----
CFileCheckMonitorInfo::CFileCheckMonitorInfo() : CBaseMonitorInfo(MT_FILE_CHECK_MONITOR_INFO) {}
CFileCheckMonitorInfo::~CFileCheckMonitorInfo() = default;
int CFileCheckMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    WriteList(Section(), m_list);
    return 0;
}
int CFileCheckMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    ReadList(s_fileCheckLog, kFileCheckTexts, section, m_list);
    return 0;
}
void CFileCheckMonitorInfo::SetFilesToMonitorList(const std::set<std::string>& list)
{
    m_list = list;
}

} // namespace JSON_WRAPPER
