#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"

#include <algorithm>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/ByteReader.h"
#include "common/SystemUtils/ByteWriter.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/TextStore/TextStore.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::ByteReader;
using VELMAR_COMMON::ByteWriter;
using VELMAR_COMMON::CApplicationInfo;
using VELMAR_COMMON::CAttribute;
using VELMAR_COMMON::CHealthClassInfo;
using VELMAR_COMMON::CTextStore;
using VELMAR_COMMON::TextId;

namespace {

constexpr TextId kCheckText = static_cast<TextId>(504);
constexpr TextId kMissingAppText = static_cast<TextId>(505);
constexpr size_t kMaxValueBytes = 0xFFFF;
constexpr size_t kDigestLength = 32;

std::string Utf8(const std::wstring& text)
{
    return StringUtils::convertWideStringToString(text);
}

std::wstring Wide(const std::string& text)
{
    return StringUtils::convertStringToWideString(text);
}

// The part of a value the parsers read: the low 16 bits of its length.
std::string ReadablePart(const std::string& value)
{
    return value.substr(0, value.size() & 0xFFFF);
}

// One list value that never passes 65535 bytes: an entry that would not fit
// is left out, and counted.
class ListValue {
public:
    bool Append(std::initializer_list<const std::string*> fields)
    {
        size_t need = 0;
        for (const std::string* field : fields)
            need += 2 + field->size();
        if (m_value.size() + need > kMaxValueBytes) {
            ++m_dropped;
            return false;
        }
        ByteWriter writer(m_value);
        for (const std::string* field : fields)
            writer.WriteCounted16(*field);
        return true;
    }
    const std::string& Value() const { return m_value; }
    // Logs what was left out under the attribute's name.
    void LogDropped(const wchar_t* attribute) const
    {
        if (m_dropped > 0)
            QS_LOG_ERROR(CProcHealthClassInfoFactory::logger(),
                         L"GetHealth: " << attribute << L" would pass " << kMaxValueBytes << L" bytes; "
                                        << m_dropped << L" entries left out");
    }

private:
    std::string m_value;
    size_t m_dropped = 0;
};

void AddListAttribute(CApplicationInfo& app, UINT16 id, const std::string& value)
{
    if (static_cast<UINT16>(value.size()) != 0)
        app.AddAttribute(CAttribute(id, value));
}

// The text of the log lines of a parse check: " Reply Len <L> CurIdx <i>".
std::wstring Where(size_t length, size_t index)
{
    return std::to_wstring(length) + L" CurIdx " + std::to_wstring(index);
}

// Reads a 16-bit count and that many bytes; the log names the field.
enum class FieldError { None, Length, Bytes };
FieldError ReadCounted(ByteReader& reader, std::string& out, uint16_t& length)
{
    if (!reader.ReadBE16(length))
        return FieldError::Length;
    if (!reader.ReadBytes(length, out))
        return FieldError::Bytes;
    return FieldError::None;
}

} // namespace

const VELMAR_COMMON::Logger& CProcHealthClassInfoFactory::logger()
{
    static const VELMAR_COMMON::Logger s_log("ZuvURI.ProcHealthClassInfoFactory");
    return s_log;
}

CProcHealthClassInfoFactory::CProcHealthClassInfoFactory(CHealthClassInfoConfig* config)
    : CHealthClassInfoFactory(6, MessageConstants::MK_PROCESSES, config)
{
    m_bCompareHealth = true;
    SaveLoggerLevel(logger());
    ReadProcsToMonitor();
    if (m_bEnableCollectHealth)
        UpdateProcessMap();
}

void CProcHealthClassInfoFactory::setHealthClassInfoConfig(CHealthClassInfoConfig* config)
{
    m_config = config;
    ReadProcsToMonitor();
}

HRESULT CProcHealthClassInfoFactory::ReadProcsToMonitor()
{
    if (m_config == nullptr)
        return HEALTH_CLASS_S_OK;
    m_bEnableCollectHealth = m_config->getEnableCollectHealth(m_classId);
    ApplyNotificationLevel(logger(), m_config->getEnableUserNotification(m_classId));
    m_procsToMonitor = m_config->getProcsToMonitor();
    QS_LOG_INFO(logger(), L"ReadProcsToMonitor: Processes to monitor - " << m_procsToMonitor.size());
    for (const CProcMonitorDetails& proc : m_procsToMonitor)
        QS_LOG_DEBUG(logger(), L"ReadProcsToMonitor: " << proc.ToString());
    return HEALTH_CLASS_S_OK;
}

HRESULT CProcHealthClassInfoFactory::WriteProcsToMonitor()
{
    QS_LOG_INFO(logger(), L"WriteProcsToMonitor: Processes to monitor - " << m_procsToMonitor.size());
    for (const CProcMonitorDetails& proc : m_procsToMonitor)
        QS_LOG_DEBUG(logger(), L"WriteProcsToMonitor: " << proc.ToString());
    if (m_config != nullptr)
        m_config->setProcsToMonitor(m_procsToMonitor);
    return HEALTH_CLASS_S_OK;
}

BOOL CProcHealthClassInfoFactory::GetProcessNameMap(NameMap& names)
{
    for (const auto& entry : m_processTable) {
        const CProcInfo& proc = entry.second;
        names.emplace(proc.m_name, proc);
        const std::wstring path = StringUtils::toLowerW(proc.m_path);
        const size_t app = path.find(L".app");
        if (app == std::wstring::npos)
            continue;
        const size_t slash = app == 0 ? std::wstring::npos : path.rfind(L'/', app - 1);
        const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
        const std::wstring bundle = path.substr(start, app + 4 - start);
        if (bundle.empty())
            continue;
        CProcInfo copy = proc;
        copy.m_name = bundle;
        names.emplace(bundle, copy);
    }
    return TRUE;
}

BOOL CProcHealthClassInfoFactory::GetProcessMD5Map(DigestMap& digests)
{
    for (const auto& entry : m_processTable)
        digests[entry.second.m_md5].push_back(entry.second);
    return TRUE;
}

BOOL CProcHealthClassInfoFactory::GetEnvVarMapMacOSX(std::map<std::wstring, std::wstring>& vars)
{
    vars[L"applications"] = L"/Applications";
    vars[L"userbin"] = L"/usr/bin";
    vars[L"userlocalbin"] = L"/usr/local/bin";
    vars[L"usersbin"] = L"/usr/sbin";
    return TRUE;
}

HRESULT CProcHealthClassInfoFactory::GetHealth(CHealthClassInfo& info)
{
    if (!m_bEnableCollectHealth) {
        QS_LOG_INFO(logger(), L"GetHealth: Collect Health not enabled. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    if (m_procsToMonitor.empty()) {
        QS_LOG_INFO(logger(), L"GetHealth: List of Processes to Monitor is empty. Not collecting health.");
        return HEALTH_CLASS_S_OK;
    }
    UpdateProcessMap();
    NameMap names;
    GetProcessNameMap(names);
    DigestMap digests;
    GetProcessMD5Map(digests);

    std::map<uint64_t, CProcInfo> matched;
    for (const CProcMonitorDetails& monitored : m_procsToMonitor) {
        if (!monitored.m_md5CheckSums.empty()) {
            for (const std::string& sum : monitored.m_md5CheckSums) {
                const std::string digest = StringUtils::toLower(sum);
                const auto found = digests.find(digest);
                if (found == digests.end()) {
                    QS_LOG_INFO(logger(),
                                L"GetHealth: Process with MD5 Sum - " << Wide(digest) << L" is not Running");
                    continue;
                }
                for (const CProcInfo& proc : found->second)
                    if (StringUtils::caseIgnoreCmp(proc.m_md5, digest))
                        matched.emplace(proc.m_processId, proc);
            }
            continue;
        }
        const std::wstring name = StringUtils::toLowerW(monitored.m_processName);
        const auto range = names.equal_range(name);
        if (range.first == range.second)
            QS_LOG_INFO(logger(), L"GetHealth: State of Process - " << name << L" is not Running");
        for (auto it = range.first; it != range.second; ++it)
            matched.emplace(it->second.m_processId, it->second);
    }

    ListValue running, paths, environment;
    for (const auto& entry : matched) {
        const CProcInfo& proc = entry.second;
        const std::string name = Utf8(proc.m_name);
        const std::string command = Utf8(proc.m_commandLine);
        running.Append({&name, &command, &proc.m_md5});
        const std::string path = Utf8(proc.m_path);
        if (!path.empty() && !name.empty())
            paths.Append({&name, &path});
    }
    std::map<std::wstring, std::wstring> vars;
    GetEnvVarMapMacOSX(vars);
    for (const auto& var : vars) {
        QS_LOG_DEBUG(logger(), L"GetHealth: Environment variable " << var.first << L" - " << var.second);
        const std::string name = Utf8(var.first);
        std::string value = Utf8(var.second);
        if (value.find(' ') != std::string::npos)
            value = "\"" + value + "\"";
        environment.Append({&name, &value});
    }
    running.LogDropped(L"RunningProcs");
    paths.LogDropped(L"RunningProcPaths");
    environment.LogDropped(L"EnvVars");

    CApplicationInfo app;
    app.m_strName = Utf8(m_applicationName);
    AddListAttribute(app, kRunningProcs, running.Value());
    AddListAttribute(app, kRunningProcPaths, paths.Value());
    AddListAttribute(app, kEnvVars, environment.Value());
    SetRecordHeader(info);
    if (!app.m_attributeMap.empty())
        info.AddApplication(app);
    return HEALTH_CLASS_S_OK;
}

HRESULT CProcHealthClassInfoFactory::ProcessHealthResponse(CHealthClassInfo& info, UINT8, BOOL remediate,
                                                           CShaMessages& messages,
                                                           CRemediationHandler& handler)
{
    m_bMonitoredProcsChanged = false;
    Verdict verdict;
    verdict.log = &logger();
    verdict.headerText = CTextStore::GetTextFromResource(kCheckText);
    verdict.missingAppText = CTextStore::GetTextFromResource(kMissingAppText);
    verdict.appDescription = "WindowsProcs application";
    verdict.statusName = "Procs";
    verdict.followsNotification = true;
    verdict.actions = [this](bool remediateNow, bool notify, const CApplicationInfo& app, CShaMessages& local,
                             Json::Value&) {
        if (m_config != nullptr)
            m_config->setEnableUserNotification(m_classId, notify);
        // One name map for both lists: the start list sees what the stop
        // list has just stopped as running.
        NameMap names;
        GetProcessNameMap(names);
        const HRESULT stop = ProcessStopProcsAttr(app, remediateNow, local, names);
        const HRESULT start = ProcessStartProcsAttr(app, remediateNow, local, names);
        return stop < 0 || start < 0 ? HEALTH_CLASS_E_FAIL : HEALTH_CLASS_S_OK;
    };
    const bool withApplication = !info.m_applicationMap.empty();
    const HRESULT status = ProcessVerdict(info, remediate, messages, handler, verdict);
    if (!withApplication)
        return status;
    ProcessMonitorProcsAttr(info.m_applicationMap.begin()->second);
    if (m_bMonitoredProcsChanged) {
        QS_LOG_INFO(logger(), L"ProcessHealthResponse: Monitored Processes changed. ");
        WriteProcsToMonitor();
    }
    return status;
}

HRESULT CProcHealthClassInfoFactory::ParseMonitorProcs(const std::string& value, ProcessSet& procs)
{
    const std::string readable = ReadablePart(value);
    const size_t length = readable.size();
    ByteReader reader(readable);
    while (!reader.AtEnd()) {
        CProcMonitorDetails proc;
        std::string name;
        uint16_t nameLength = 0;
        const size_t at = reader.Offset();
        switch (ReadCounted(reader, name, nameLength)) {
        case FieldError::Length:
            QS_LOG_ERROR(logger(),
                         L"ProcessMonitorProcsAttr: Not enough bytes to contain Process Length. Reply "
                         L"Len "
                             << Where(length, at));
            return HEALTH_CLASS_E_FAIL;
        case FieldError::Bytes:
            QS_LOG_ERROR(logger(),
                         L"ProcessMonitorProcsAttr: Not enough bytes to contain Process Name. Reply Len "
                             << Where(length, reader.Offset()) << L" ProcNameLen " << nameLength);
            return HEALTH_CLASS_E_FAIL;
        case FieldError::None:
            break;
        }
        proc.m_processName = Wide(name);
        uint16_t count = 0;
        if (!reader.ReadBE16(count)) {
            QS_LOG_ERROR(logger(),
                         L"ProcessMonitorProcsAttr: Not enough bytes to contain Num MD5Sums . Reply Len "
                             << Where(length, reader.Offset()));
            return HEALTH_CLASS_E_FAIL;
        }
        for (uint16_t k = 0; k < count; ++k) {
            std::string digest;
            if (!reader.ReadBytes(kDigestLength, digest)) {
                QS_LOG_ERROR(logger(), L"ProcessMonitorProcsAttr: Not enough bytes to contain MD5Sum["
                                           << k << L"]. Reply Len " << Where(length, reader.Offset()));
                return HEALTH_CLASS_E_FAIL;
            }
            digest = StringUtils::toLower(digest);
            QS_LOG_DEBUG(logger(), L"ProcessMonitorProcsAttr: ProcName - "
                                       << proc.m_processName << L", MD5Sum[" << k << L"] - " << Wide(digest));
            proc.m_md5CheckSums.insert(digest);
        }
        QS_LOG_DEBUG(logger(), L"ProcessMonitorProcsAttr: ProcName - "
                                   << proc.m_processName << L", Num MD5Sum - " << proc.m_md5CheckSums.size());
        procs.insert(proc);
    }
    return HEALTH_CLASS_S_OK;
}

HRESULT CProcHealthClassInfoFactory::ProcessMonitorProcsAttr(const CApplicationInfo& app)
{
    const auto attribute = app.m_attributeMap.find(kMonitorProcs);
    if (attribute == app.m_attributeMap.end()) {
        QS_LOG_INFO(logger(), L"ProcessMonitorProcsAttr: Reply from Server does not contain MonitorProcs "
                              L"attribute");
        return HEALTH_CLASS_S_OK;
    }
    ProcessSet procs;
    if (ParseMonitorProcs(attribute->second.m_strValue, procs) != HEALTH_CLASS_S_OK)
        return HEALTH_CLASS_E_FAIL;
    QS_LOG_INFO(logger(), L"ProcessMonitorProcsAttr: NumberOfProcs to monitor " << procs.size());
    const bool same =
        procs.size() == m_procsToMonitor.size() &&
        std::equal(procs.begin(), procs.end(), m_procsToMonitor.begin(),
                   [](const CProcMonitorDetails& a, const CProcMonitorDetails& b) { return a == b; });
    if (same) {
        QS_LOG_INFO(logger(), L"ProcessMonitorProcsAttr: Monitored Procs did not change.");
        return HEALTH_CLASS_S_OK;
    }
    QS_LOG_INFO(logger(), L"ProcessMonitorProcsAttr: Monitored Procs changed.");
    m_bMonitoredProcsChanged = true;
    m_procsToMonitor = std::move(procs);
    return HEALTH_CLASS_S_OK;
}

HRESULT CProcHealthClassInfoFactory::ParseProcListStr(const std::string& value, std::list<CProcInfo>& list)
{
    struct Field {
        const wchar_t* lengthText;
        const wchar_t* bytesText;
        const wchar_t* lengthName;
    };
    static const Field kFields[] = {
        {L"Process Length", L"Process Name", L" ProcNameLen "},
        {L"Process Display Name Length", L"Process Display Name", L" ProcDisplayNameLen "},
        {L"Process Cmd Length", L"Process Command", L" ProcCmdLen "},
    };
    const std::string readable = ReadablePart(value);
    const size_t length = readable.size();
    ByteReader reader(readable);
    while (!reader.AtEnd()) {
        std::string texts[3];
        for (int f = 0; f < 3; ++f) {
            uint16_t fieldLength = 0;
            const size_t at = reader.Offset();
            const FieldError error = ReadCounted(reader, texts[f], fieldLength);
            if (error == FieldError::Length) {
                QS_LOG_ERROR(logger(), L"ParseProcListStr: Not enough bytes to contain "
                                           << kFields[f].lengthText << L". Reply Len " << Where(length, at));
                return HEALTH_CLASS_E_FAIL;
            }
            if (error == FieldError::Bytes) {
                QS_LOG_ERROR(logger(), L"ParseProcListStr: Not enough bytes to contain "
                                           << kFields[f].bytesText << L". Reply Len "
                                           << Where(length, reader.Offset()) << kFields[f].lengthName
                                           << fieldLength);
                return HEALTH_CLASS_E_FAIL;
            }
        }
        CProcInfo proc;
        proc.m_name = Wide(texts[0]);
        proc.m_displayName = Wide(texts[1]);
        proc.m_commandLine = Wide(texts[2]);
        QS_LOG_INFO(logger(), L"ParseProcListStr: ProcName - " << proc.m_name << L", ProcDisplayName - "
                                                               << proc.m_displayName << L", ProcCmd - "
                                                               << proc.m_commandLine);
        list.push_back(proc);
    }
    QS_LOG_INFO(logger(), L"ParseProcListStr: NumberOfProcs " << list.size());
    return HEALTH_CLASS_S_OK;
}
