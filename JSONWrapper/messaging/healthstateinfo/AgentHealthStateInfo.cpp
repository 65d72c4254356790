#include "JSONWrapper/messaging/healthstateinfo/AgentHealthStateInfo.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/messaging/backend/InterfaceRecordReader.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.AgentHealthStateInfo");

// The member key of element: null when missing (logged) or of another type.
const Json::Value* Typed(const Json::Value& element, const std::string& key, Json::ValueType type)
{
    const Json::Value* value = element.find(key.data(), key.data() + key.size());
    if (value == nullptr || value->isNull()) {
        QS_LOG_ERROR(s_log, L"Failed to retrieve NetworkInterface::" << Widen(key));
        return nullptr;
    }
    const bool ok = type == Json::intValue ? ContentFields::IsInt32(*value) : value->type() == type;
    if (!ok) {
        QS_LOG_ERROR(s_log, L"Invalid NetworkInterface::" << Widen(key) << L" content data type = "
                                                          << ContentFields::TypeOf(*value));
        return nullptr;
    }
    return value;
}

bool ReadRecord(const Json::Value& element, CNetworkInterfaceHealthInfo& out)
{
    if (!element.isObject()) {
        QS_LOG_ERROR(s_log,
                     L"Invalid NetworkInterface content data type = " << ContentFields::TypeOf(element));
        return false;
    }
    if (!ReadInterfaceRecord(element, false, &out.m_NetworkInterface, s_log, true))
        return false;
    const CClientNetworkInterface& nwIf = out.m_NetworkInterface;
    QS_LOG_DEBUG(s_log, L"NetworkInterface::displayName=" << nwIf.m_wsDisplayName);
    QS_LOG_DEBUG(s_log, L"NetworkInterface::ifName=" << nwIf.m_wsIfName);
    QS_LOG_DEBUG(s_log, L"NetworkInterface::ifType=" << Widen(nwIf.GetIfTypeAsString()));
    QS_LOG_DEBUG(s_log, L"NetworkInterface::ipAddress=" << Widen(nwIf.m_sIpAddress));
    QS_LOG_DEBUG(s_log, L"NetworkInterface::macAddress=" << Widen(nwIf.m_sMacAddress));
    const Json::Value* opaque = Typed(element, MessageConstants::MK_OPAQUE_AUTH_STATE, Json::stringValue);
    if (opaque == nullptr)
        return false;
    out.m_sOpaqueAuthState = opaque->asString();
    const Json::Value* dateTime = Typed(element, MessageConstants::MK_HEALTHY_DATE_TIME, Json::stringValue);
    if (dateTime == nullptr)
        return false;
    out.m_sHealthyDateTime = dateTime->asString();
    QS_LOG_DEBUG(s_log, L"NetworkInterface::healthyDateTime=" << Widen(out.m_sHealthyDateTime));
    const Json::Value* stamp = Typed(element, MessageConstants::MK_HEALTHY_TIME_STAMP, Json::stringValue);
    if (stamp == nullptr)
        return false;
    out.m_sHealthyTimeStamp = stamp->asString();
    QS_LOG_DEBUG(s_log, L"NetworkInterface::healthyTimeStamp=" << Widen(out.m_sHealthyTimeStamp));
    const Json::Value* quiet = Typed(element, MessageConstants::MK_ENF_PROFILE_HCQP, Json::intValue);
    if (quiet == nullptr)
        return false;
    out.m_iHealthCheckQuietPeriod = quiet->asInt();
    QS_LOG_DEBUG(s_log, L"NetworkInterface::enfProfileHQCP=" << out.m_iHealthCheckQuietPeriod);
    return true;
}

} // namespace

CAgentHealthStateInfo::CAgentHealthStateInfo() : Message(MT_AGENT_HEALTH_STATE_INFO) {}

CAgentHealthStateInfo::~CAgentHealthStateInfo() = default;

int CAgentHealthStateInfo::GetContentType() const
{
    return 1;
}

int CAgentHealthStateInfo::Serialize(int id)
{
    Message::Serialize(id);
    Json::Value list(Json::arrayValue);
    for (const CNetworkInterfaceHealthInfo& record : m_lstHealthInfo) {
        Json::Value element(Json::objectValue);
        WriteInterfaceRecord(record.m_NetworkInterface, element);
        element[MessageConstants::MK_OPAQUE_AUTH_STATE] = record.m_sOpaqueAuthState;
        element[MessageConstants::MK_HEALTHY_DATE_TIME] = record.m_sHealthyDateTime;
        element[MessageConstants::MK_HEALTHY_TIME_STAMP] = record.m_sHealthyTimeStamp;
        element[MessageConstants::MK_ENF_PROFILE_HCQP] = record.m_iHealthCheckQuietPeriod;
        list.append(element);
    }
    m_envelope[MSG_CONTENT_TEXT][MessageConstants::MK_IFLIST] = list;
    return 0;
}

int CAgentHealthStateInfo::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CAgentHealthStateInfo::Deserialize()");
    const Json::Value* list = ContentFields::Get(content, MessageConstants::MK_IFLIST);
    if (list == nullptr) {
        QS_LOG_WARN(s_log, L"Interface list is empty");
        return 1;
    }
    if (!list->isArray()) {
        QS_LOG_ERROR(s_log, L"Invalid Interface list data type = " << ContentFields::TypeOf(*list));
        return 1;
    }
    QS_LOG_DEBUG(s_log, L"Interface List contents size = " << list->size());
    HealthInfoList records;
    for (const Json::Value& element : *list) {
        CNetworkInterfaceHealthInfo record;
        if (!ReadRecord(element, record))
            return 1;
        records.push_back(std::move(record));
    }
    m_lstHealthInfo = std::move(records);
    return 0;
}

} // namespace JSON_WRAPPER
