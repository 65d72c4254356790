// The interface health records of the resource holder and their file,
// "HealthState.info": the lower-case hex text of the data cipher over one
// netstring holding the compact "AgentHealthStateInfo" envelope.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/healthstateinfo/AgentHealthStateInfo.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "SentrelPluginManager/agent/AgentResourceHolder.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Exceptions.h"
#include "common/SystemUtils/FileTrust.h"
#include "common/SystemUtils/StringUtils.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Posix/Posix.h"

using namespace VELMAR_COMMON;
using JSON_WRAPPER::CAgentHealthStateInfo;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger s_log("SentrelPlugin.AgentResourceHolder");

// Far above any real file (a few hundred bytes per interface).
const std::size_t kMaxFileBytes = 4u * 1024u * 1024u;

// A file of this process's user, not writable by others.
std::string WhyNotOwn(const struct stat& st)
{
    if (st.st_uid != ::geteuid())
        return "it is owned by uid " + std::to_string(st.st_uid) + ", not by uid " +
               std::to_string(::geteuid());
    if ((st.st_mode & S_IWOTH) != 0)
        return "it is writable by others";
    return std::string();
}

} // namespace

bool CAgentResourceHolder::LoadHealthStateFile()
{
    return LoadHealthStateInfoData();
}

std::wstring CAgentResourceHolder::GetHealthStateInfoFile()
{
    return StringUtils::convertStringToWideString(LocalSettingsFolder(L"GetHealthStateInfoFile") + "/" +
                                                  HEALTH_STATE_INFO_FILENAME);
}

bool CAgentResourceHolder::LoadHealthStateInfoData()
{
    std::lock_guard<std::mutex> fileLock(m_MutexHealthStateFile);
    try {
        const std::string path = StringUtils::convertWideStringToString(GetHealthStateInfoFile());
        if (path.empty()) {
            QS_LOG_ERROR(s_log, L"LoadHealthStateInfoData: Failed to get Health State info file");
            return false;
        }
        QS_LOG_INFO(s_log, L"LoadHealthStateInfoData: Health State Info file - " << Widen(path));
        std::string text;
        std::string why;
        switch (VELMAR_COMMON::ReadCheckedFile(path, kMaxFileBytes, WhyNotOwn, text, why)) {
        case VELMAR_COMMON::CheckedRead::Missing:
            // None stored yet is no failure: the agent starts without one.
            if (why == std::strerror(ENOENT))
                QS_LOG_INFO(s_log,
                            L"LoadHealthStateInfoData: No Health State Info file yet - " << Widen(path));
            else
                QS_LOG_ERROR(s_log, L"LoadHealthStateInfoData: Cannot open Health State Info file - "
                                        << Widen(path) << L" (" << Widen(why) << L")");
            return false;
        case VELMAR_COMMON::CheckedRead::Refused:
            QS_LOG_ERROR(s_log, L"LoadHealthStateInfoData: Refused Health State Info file - "
                                    << Widen(path) << L": " << Widen(why));
            return false;
        case VELMAR_COMMON::CheckedRead::Ok:
            break;
        }
        QS_LOG_INFO(s_log, L"LoadHealthStateInfoData: Finished reading Health State Info data. Length - "
                               << text.size());
        if (text.empty()) {
            QS_LOG_WARN(s_log, L"LoadHealthStateInfoData: Health State Info data is empty");
            return false;
        }
        const std::string plain = SystemUtils::DecryptData(text, false);
        const bool parsed = !plain.empty() && ParseHealthStateInfoData(plain);
        if (!parsed)
            QS_LOG_ERROR(s_log, L"LoadHealthStateInfoData: Failed to parse Health State Info data");
        else
            QS_LOG_DEBUG(s_log, L"LoadHealthStateInfoData: Health State Info data parsed successfully");
        return parsed;
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"LoadHealthStateInfoData: Exception - " << Widen(e.what()));
        return false;
    }
}

bool CAgentResourceHolder::ParseHealthStateInfoData(const std::string& text)
{
    std::list<std::string> items;
    if (!JSON_WRAPPER::Netstrings::Decode(text, &items, false)) {
        QS_LOG_ERROR(s_log, L"ParseHealthStateInfoData: Failed to decode the health state info data");
        return false;
    }
    if (items.empty())
        return false;
    JSON_WRAPPER::CAgentJSONTransformer transformer;
    for (const std::string& item : items) {
        JSON_WRAPPER::Message message;
        const int error = transformer.ParseJSON(item, &message, false);
        if (error != 0) {
            QS_LOG_ERROR(s_log, L"ParseHealthStateInfoData: Failed to parse the health state info data"
                                    << L"|ErrorCode = " << error);
            return false;
        }
        if (JSON_WRAPPER::MessageConstants::GetInstance()->GetMessageType(message.m_name) < 0) {
            QS_LOG_WARN(s_log, L"ParseHealthStateInfoData: Unknown message type for message name = "
                                   << Logging::LogExcerpt(message.m_name, 64));
            return false;
        }
        QS_LOG_DEBUG(s_log, L"ParseHealthStateInfoData: Network message parsed successfully. Message Name = "
                                << Widen(message.m_name) << L", Id = " << message.m_id);
        CAgentHealthStateInfo info;
        info.Deserialize(message.m_content);
        const CAgentHealthStateInfo::HealthInfoList list = info.GetNetworkIfHealthInfoList();
        QS_LOG_DEBUG(s_log,
                     L"ParseHealthStateInfoData: Network Interface Health Info List size=" << list.size());
        if (list.empty())
            continue;
        std::lock_guard<std::mutex> lock(m_MutexInterfaceHealthInfo);
        for (const CNetworkInterfaceHealthInfo& record : list) {
            const std::wstring& name = record.m_NetworkInterface.m_wsIfName;
            QS_LOG_DEBUG(s_log, L"ParseHealthStateInfoData: Adding Network Interface Health Info for "
                                    << name << L" to map.");
            m_InterfaceHealthInfoMap[name] = record;
        }
    }
    return true;
}

void CAgentResourceHolder::SaveHealthStateInfoData()
{
    // The file lock comes first, so that the snapshot written last is the
    // newest one.
    std::lock_guard<std::mutex> fileLock(m_MutexHealthStateFile);
    try {
        CAgentHealthStateInfo::HealthInfoList list;
        {
            std::lock_guard<std::mutex> lock(m_MutexInterfaceHealthInfo);
            for (const auto& entry : m_InterfaceHealthInfoMap)
                list.push_back(entry.second);
        }
        if (list.empty()) {
            QS_LOG_DEBUG(s_log, L"SaveHealthStateInfoData: List of Network Interface health info is empty.");
            return;
        }
        const std::string path = StringUtils::convertWideStringToString(GetHealthStateInfoFile());
        CAgentHealthStateInfo info;
        info.SetNetworkIfHealthInfoList(list);
        info.Serialize(0);
        std::string framed;
        JSON_WRAPPER::CAgentJSONTransformer().FormatToJSON(info.m_envelope, &framed, true);
        if (framed.empty()) {
            QS_LOG_ERROR(s_log, L"SaveHealthStateInfoData: Empty Health state info data.");
            return;
        }
        const std::string cipher = SystemUtils::EncryptData(framed, false);
        if (cipher.empty()) {
            QS_LOG_ERROR(s_log, L"SaveHealthStateInfoData: Failed to encrypt Health state info data.");
            return;
        }
        if (!qs_posix::WriteFileAtomic(path, cipher, {0600, false})) {
            const int error = errno;
            QS_LOG_ERROR(s_log, L"SaveHealthStateInfoData: Failed to open Health state info file - "
                                    << Widen(path) << L" (" << Widen(std::strerror(error)) << L")");
            return;
        }
        QS_LOG_DEBUG(s_log,
                     L"SaveHealthStateInfoData: Successfully written health state info data into file.");
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"SaveHealthStateInfoData: Storing Health State info failed. Exception - "
                                << Widen(e.what()));
    }
}

bool CAgentResourceHolder::GetNetworkInterfaceHealthState(const std::wstring& ifName,
                                                          CNetworkInterfaceHealthInfo& out)
{
    std::lock_guard<std::mutex> lock(m_MutexInterfaceHealthInfo);
    const auto it = m_InterfaceHealthInfoMap.find(ifName);
    if (it == m_InterfaceHealthInfoMap.end()) {
        QS_LOG_WARN(s_log, L"GetNetworkInterfaceHealthState: Health state not found in map for " << ifName);
        return false;
    }
    out = it->second;
    return true;
}

void CAgentResourceHolder::SetNetworkInterfaceHealthState(const std::wstring& ifName,
                                                          const CNetworkInterfaceHealthInfo& info)
{
    {
        std::lock_guard<std::mutex> lock(m_MutexInterfaceHealthInfo);
        m_InterfaceHealthInfoMap[ifName] = info;
    }
    SaveHealthStateInfoData();
}

CAgentResourceHolder::HealthInfoMap CAgentResourceHolder::GetHealthStateMap() const
{
    std::lock_guard<std::mutex> lock(m_MutexInterfaceHealthInfo);
    return m_InterfaceHealthInfoMap;
}
