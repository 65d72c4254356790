#include "JSONWrapper/messaging/healthmonitorinfo/ProcessMonitorInfo.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorInfoFields.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.ProcessMonitorInfo");
using MC = MessageConstants;
using MonitorInfoFields::Kind;
using MonitorInfoFields::Member;
} // namespace

CProcessMonitorInfo::CProcessMonitorInfo() : CBaseMonitorInfo(MT_PROCESS_MONITOR_INFO) {}

CProcessMonitorInfo::~CProcessMonitorInfo() = default;

void CProcessMonitorInfo::SetProcessesToMonitorList(const ProcessSet& list)
{
    m_list = list;
}

int CProcessMonitorInfo::Serialize(int id)
{
    CBaseMonitorInfo::Serialize(id);
    Json::Value array;
    for (const CProcMonitorDetails& process : m_list) {
        Json::Value element(Json::objectValue);
        element[MC::MK_NAME] = StringUtils::convertWideStringToString(process.m_processName);
        Json::Value sums;
        for (const std::string& sum : process.m_md5CheckSums)
            sums.append(sum);
        element[MC::MK_PROCESS_MD5_LIST] = sums;
        array.append(element);
    }
    Section()[MC::MK_INFO_LIST] = array;
    return 0;
}

int CProcessMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    QS_LOG_DEBUG(s_log, L"Deserialize: In CProcessMonitorInfo::Deserialize()");
    const Json::Value& list = Member(section, MC::MK_INFO_LIST);
    if (list.isNull()) {
        QS_LOG_WARN(s_log, L"Deserialize: Process list is empty");
        return 0;
    }
    if (!list.isArray()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid Process list data type = " << Kind(list));
        return 0;
    }
    QS_LOG_DEBUG(s_log, L"Deserialize: Process List contents size = " << list.size());
    ProcessSet read;
    std::wstring texts;
    for (const Json::Value& element : list) {
        CProcMonitorDetails process;
        const Json::Value& name = Member(element, MC::MK_NAME);
        if (name.isNull())
            QS_LOG_WARN(s_log, L"Deserialize: Process::Name is empty");
        else if (name.isString())
            process.m_processName = StringUtils::convertStringToWideString(name.asString());
        else
            QS_LOG_ERROR(s_log, L"Deserialize: Invalid Process::Name content data type = " << Kind(name));

        const Json::Value& sums = Member(element, MC::MK_PROCESS_MD5_LIST);
        if (sums.isNull()) {
            QS_LOG_WARN(s_log, L"Deserialize: Process::MD5CheckSumSet is empty");
        } else if (sums.isArray()) {
            for (const Json::Value& sum : sums) {
                if (sum.isNull())
                    QS_LOG_ERROR(s_log, L"Deserialize: MD5 Check Sum is empty");
                else if (sum.isString())
                    process.m_md5CheckSums.insert(sum.asString());
                else
                    QS_LOG_ERROR(s_log,
                                 L"Deserialize: Invalid MD5 Check Sum content data type = " << Kind(sum));
            }
        } else {
            QS_LOG_ERROR(s_log,
                         L"Deserialize: Invalid Process::MD5CheckSumSet content data type = " << Kind(sums));
        }
        if (process.m_processName.empty() && process.m_md5CheckSums.empty())
            continue;
        if (!texts.empty())
            texts += L", ";
        texts += process.ToString();
        read.insert(process);
    }
    QS_LOG_DEBUG(s_log, L"Deserialize: Processes To Monitor List = [" << texts << L"]");
    m_list.swap(read);
    return 0;
}

} // namespace JSON_WRAPPER
