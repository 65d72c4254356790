#include "JSONWrapper/messaging/healthmonitorinfo/PatchManagementMonitorInfo.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorInfoFields.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("ZuvURI.PatchManagementMonitorInfo");
using MC = MessageConstants;
using MonitorInfoFields::Kind;
using MonitorInfoFields::Member;

// One member of the record: the warning when it is null, the error when it is
// of another kind; the target keeps its default in both cases.
const Json::Value* Read(const Json::Value& info, const std::string& key, const wchar_t* field,
                        bool (*accepted)(const Json::Value&))
{
    const Json::Value& value = Member(info, key);
    if (value.isNull()) {
        QS_LOG_WARN(s_log, L"Deserialize: PatchAgentApp::" << field << L" is empty");
        return nullptr;
    }
    if (!accepted(value)) {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid PatchAgentApp::" << field << L" content data type = "
                                                                    << Kind(value));
        return nullptr;
    }
    return &value;
}

bool IsText(const Json::Value& v)
{
    return v.isString();
}
bool IsList(const Json::Value& v)
{
    return v.isArray();
}

void ReadText(const Json::Value& info, const std::string& key, const wchar_t* field, std::string& target)
{
    if (const Json::Value* v = Read(info, key, field, IsText))
        target = v->asString();
}

void ReadInt(const Json::Value& info, const std::string& key, const wchar_t* field, std::int32_t& target)
{
    if (const Json::Value* v = Read(info, key, field, MonitorInfoFields::IsSignedInt))
        target = v->asInt();
}

} // namespace

CPatchManagementMonitorInfo::CPatchManagementMonitorInfo()
    : CBaseMonitorInfo(MT_PATCH_MANAGEMENT_MONITOR_INFO)
{
}

CPatchManagementMonitorInfo::~CPatchManagementMonitorInfo() = default;

void CPatchManagementMonitorInfo::SetPatchAgentAppToMonitor(const CPatchAgentMonitorDetails& patchAgent)
{
    m_patchAgent = patchAgent;
}

int CPatchManagementMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    const CPatchAgentMonitorDetails& p = m_patchAgent;
    Json::Value info(Json::objectValue);
    info[MC::MK_APP_NAME] = p.m_patchAgentName;
    info[MC::MK_SEARCH_CRITERIA] = p.m_searchCriteria;
    Json::Value patches;
    for (const std::wstring& patch : p.m_missingPatches)
        patches.append(StringUtils::convertWideStringToString(patch));
    info[MC::MK_MISSING_PATCHES_LIST] = patches;
    info[MC::MK_MISSING_PATCHES_LAST_SCAN_DATE_TIME] = p.m_lastScanDateTime;
    info[MC::MK_MISSING_PATCHES_LAST_SCAN_TIME_STAMP] = p.m_lastScanTimeStamp;
    info[MC::MK_LAST_MISSING_PATCHES_DETECTION_DATE_TIME] = p.m_lastMissingPatchesDetectionDateTime;
    info[MC::MK_LAST_MISSING_PATCHES_DETECTION_TIME_STAMP] = p.m_lastMissingPatchesDetectionTimeStamp;
    info[MC::MK_MISSING_PATCHES_GRACE_PERIOD] = p.m_gracePeriod;
    info[MC::MK_MISSING_PATCHES_SCAN_INTERVAL] = p.m_scanInterval;
    Section()[MC::MK_INFO_LIST] = info;
    return 0;
}

int CPatchManagementMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    QS_LOG_DEBUG(s_log, L"Deserialize: In CPatchManagementMonitorInfo::Deserialize()");
    if (section.isNull()) {
        QS_LOG_WARN(s_log, L"Deserialize: Patch Agent App Info is empty");
        return 0;
    }
    CPatchAgentMonitorDetails read;
    const Json::Value& info = Member(section, MC::MK_INFO_LIST);
    if (info.isNull()) {
        QS_LOG_WARN(s_log, L"Deserialize: Patch Agent App Info is empty");
    } else {
        const Json::Value& name = Member(info, MC::MK_APP_NAME);
        if (name.isNull()) {
            QS_LOG_WARN(s_log, L"Deserialize: PatchAgentApp::AppName is empty");
        } else if (name.isString()) {
            read.m_patchAgentName = name.asString();
        } else {
            QS_LOG_ERROR(s_log,
                         L"Deserialize: Invalid PatchAgentApp::Name content data type = " << Kind(name));
            return 0;
        }
        ReadInt(info, MC::MK_SEARCH_CRITERIA, L"SearchCriteria", read.m_searchCriteria);
        if (const Json::Value* patches =
                Read(info, MC::MK_MISSING_PATCHES_LIST, L"MissingPatchesList", IsList)) {
            for (const Json::Value& patch : *patches) {
                if (patch.isNull())
                    QS_LOG_ERROR(s_log, L"Deserialize: Missing Patch Name is empty");
                else if (patch.isString())
                    read.m_missingPatches.push_back(StringUtils::convertStringToWideString(patch.asString()));
                else
                    QS_LOG_ERROR(s_log, L"Deserialize: Invalid Missing Patch Name content data type = "
                                            << Kind(patch));
            }
        }
        ReadText(info, MC::MK_MISSING_PATCHES_LAST_SCAN_DATE_TIME, L"ScanDateTime", read.m_lastScanDateTime);
        ReadText(info, MC::MK_MISSING_PATCHES_LAST_SCAN_TIME_STAMP, L"ScanTimeStamp",
                 read.m_lastScanTimeStamp);
        ReadText(info, MC::MK_LAST_MISSING_PATCHES_DETECTION_DATE_TIME,
                 L"LastMissingPatchesDetectionDateTime", read.m_lastMissingPatchesDetectionDateTime);
        ReadText(info, MC::MK_LAST_MISSING_PATCHES_DETECTION_TIME_STAMP,
                 L"LastMissingPatchesDetectionTimeStamp", read.m_lastMissingPatchesDetectionTimeStamp);
        ReadInt(info, MC::MK_MISSING_PATCHES_GRACE_PERIOD, L"GracePeriod", read.m_gracePeriod);
        ReadInt(info, MC::MK_MISSING_PATCHES_SCAN_INTERVAL, L"ScanInterval", read.m_scanInterval);
    }
    QS_LOG_DEBUG(s_log, L"Deserialize: Patch Agent App To Monitor = " << read.ToString());
    m_patchAgent = read;
    return 0;
}

} // namespace JSON_WRAPPER
