#include "JSONWrapper/messaging/healthmonitorinfo/CustomScriptMonitorInfo.h"

#include <list>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/AgentScriptRequest.h"
#include "JSONWrapper/messaging/healthmonitorinfo/MonitorInfoFields.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("ZuvURI.CustomScriptMonitorInfo");
using MC = MessageConstants;
using MonitorInfoFields::Kind;
using MonitorInfoFields::Member;
} // namespace

CCustomScriptMonitorInfo::CCustomScriptMonitorInfo() : CBaseMonitorInfo(MT_CUSTOM_SCRIPT_MONITOR_INFO) {}

CCustomScriptMonitorInfo::~CCustomScriptMonitorInfo() = default;

void CCustomScriptMonitorInfo::SetScriptsToMonitorList(const ScriptMap& list)
{
    m_list = list;
}

int CCustomScriptMonitorInfo::Serialize(int id)
{
    Json::Value array;
    for (const auto& entry : m_list) {
        CAgentScriptRequest request(entry.second);
        if (request.Serialize(0) != 0) {
            // A list without this script would read back as a smaller list:
            // the section is left as it was and the failure reported.
            QS_LOG_ERROR(s_log, L"Serialize: Failed to serialize custom script - " << Widen(entry.first));
            return 1;
        }
        array.append(request.m_envelope);
    }
    CBaseMonitorInfo::Serialize(id);
    Section()[MC::MK_INFO_LIST] = std::move(array);
    return 0;
}

int CCustomScriptMonitorInfo::Deserialize(MessageObj& section)
{
    CBaseMonitorInfo::Deserialize(section);
    QS_LOG_DEBUG(s_log, L"Deserialize: In CCustomScriptMonitorInfo::Deserialize()");
    const Json::Value& list = Member(section, MC::MK_INFO_LIST);
    if (list.isNull()) {
        QS_LOG_WARN(s_log, L"Deserialize: Scripts To Monitor list is empty");
        return 0;
    }
    if (!list.isArray()) {
        QS_LOG_ERROR(s_log, L"Deserialize: Invalid Scripts To Monitor list data type = " << Kind(list));
        return 0;
    }
    QS_LOG_DEBUG(s_log, L"Deserialize: Scripts To Monitor List contents size = " << list.size());
    ScriptMap read;
    std::list<std::string> keys;
    for (const Json::Value& element : list) {
        if (element.isNull()) {
            QS_LOG_ERROR(s_log, L"Deserialize: Custom Script is empty");
            continue;
        }
        if (!element.isObject()) {
            QS_LOG_ERROR(s_log, L"Deserialize: Invalid Custom Script content data type = " << Kind(element));
            continue;
        }
        CAgentScriptRequest request;
        MessageObj content(Member(element, Message::MSG_CONTENT_TEXT));
        request.Deserialize(content); // what it could not read stays empty
        const CCustomScriptDetails script = request.GetCustomScriptDetails();
        if (script.m_path.empty() || script.m_command.empty() || script.m_executionLevel.empty())
            continue;
        const std::string key = script.m_scriptName.empty() ? script.m_path : script.m_scriptName;
        read.emplace(key, script);
        keys.push_back(key);
    }
    QS_LOG_DEBUG(s_log, L"Deserialize: Scripts To Monitor List=["
                            << Widen(StringUtils::convertListToString(keys, true)) << L"]");
    m_list.swap(read);
    return 0;
}

} // namespace JSON_WRAPPER
