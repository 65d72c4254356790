#include "JSONWrapper/messaging/backend/NetworkInterfaceListResponse.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/messaging/backend/InterfaceRecordReader.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.NetworkInterfaceListResponse");
}

CNetworkInterfaceListResponse::CNetworkInterfaceListResponse()
    : CEncryptedMessage(MT_NETWORK_INTERFACE_LIST_RESPONSE)
{
}

CNetworkInterfaceListResponse::~CNetworkInterfaceListResponse() = default;

int CNetworkInterfaceListResponse::GetContentType() const
{
    return 1;
}

int CNetworkInterfaceListResponse::Serialize(int id)
{
    Json::Value list; // null when there are no records
    for (const CClientNetworkInterface& record : m_vInterfaces) {
        Json::Value element(Json::objectValue);
        WriteInterfaceRecord(record, element);
        element[MessageConstants::MK_IS_IPV6] = record.m_bIsIPv6;
        list.append(element);
    }
    ContentObject()[MessageConstants::MK_IFLIST] = list;
    return CEncryptedMessage::Serialize(id);
}

int CNetworkInterfaceListResponse::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* list = ContentFields::Get(m_contentObj, MessageConstants::MK_IFLIST);
    if (list == nullptr) {
        // The writer's form of an empty list.
        QS_LOG_WARN(s_log, L"Interface list is empty");
        m_vInterfaces.clear();
        return 0;
    }
    if (!list->isArray()) {
        QS_LOG_ERROR(s_log, L"Invalid Interface list data type = " << ContentFields::TypeOf(*list));
        return 1;
    }
    std::vector<CClientNetworkInterface> records;
    records.reserve(list->size());
    for (const Json::Value& element : *list) {
        CClientNetworkInterface record;
        if (!ReadInterfaceRecord(element, true, &record, s_log))
            return 1;
        records.push_back(record);
    }
    m_vInterfaces.swap(records);
    return 0;
}

} // namespace JSON_WRAPPER
