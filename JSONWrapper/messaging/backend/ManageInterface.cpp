#include "JSONWrapper/messaging/backend/ManageInterface.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "JSONWrapper/messaging/backend/InterfaceBounceDelay.h"
#include "JSONWrapper/utils/JSONUtils.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.ManageInterface");
}

CManageInterface::CManageInterface(const MessageType& type)
    : CEncryptedMessage(type), m_iInterfaceBounceDelay(-1)
{
}

CManageInterface::~CManageInterface() = default;

int CManageInterface::Serialize(int id)
{
    Json::Value names; // null when the list is empty
    for (const std::string& name : m_lstIfNames)
        names.append(JSONUtils::ConvertStringToArrayValue(name));
    MessageObj& content = ContentObject();
    content[MessageConstants::MK_IFNAMES] = names;
    content[MessageConstants::MK_INTERFACE_BOUNCE_DELAY] = m_iInterfaceBounceDelay;
    return CEncryptedMessage::Serialize(id);
}

int CManageInterface::Deserialize(MessageObj& content)
{
    if (CEncryptedMessage::Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, L"Deserialize: Failed to parse message contents.");
        return 1;
    }
    const Json::Value* names = ContentFields::Get(m_contentObj, MessageConstants::MK_IFNAMES);
    std::list<std::string> accepted;
    if (names == nullptr) {
        // The writer's form of an empty list.
        QS_LOG_DEBUG(s_log, L"Failed to retrieve interface name in the message contents");
    } else if (!names->isArray()) {
        QS_LOG_ERROR(s_log,
                     L"Invalid Manage Interface message data type = " << ContentFields::TypeOf(*names));
        return 1;
    } else {
        for (const Json::Value& element : *names) {
            std::string name;
            if (element.isString()) {
                name = element.asString();
            } else if (element.isArray()) {
                name = JSONUtils::ConvertArrayValueToString(element);
            } else if (element.isNull()) {
                QS_LOG_ERROR(s_log, L"Encountered NULL value in Manage Interface message");
                continue;
            } else {
                QS_LOG_ERROR(s_log, L"Encountered bad datatype in Manage Interface message");
                continue;
            }
            QS_LOG_DEBUG(s_log,
                         L"Adding network interface = " << Widen(name) << L" into the manage interface list");
            accepted.push_back(name);
        }
    }
    m_lstIfNames.swap(accepted);

    if (!ReadInterfaceBounceDelay(m_contentObj, &m_iInterfaceBounceDelay, s_log,
                                  L"Interface Bounce Delay = "))
        return 1;
    return 0;
}

CStartManageRequest::CStartManageRequest() : CManageInterface(MT_START_MANAGE_REQUEST) {}
CStartManageRequest::~CStartManageRequest() = default;

CStopManageRequest::CStopManageRequest() : CManageInterface(MT_STOP_MANAGE_REQUEST) {}
CStopManageRequest::~CStopManageRequest() = default;

CStartManageResponse::CStartManageResponse() : StatusMessage(MT_START_MANAGE_RESPONSE) {}
CStartManageResponse::~CStartManageResponse() = default;

CStopManageResponse::CStopManageResponse() : StatusMessage(MT_STOP_MANAGE_RESPONSE) {}
CStopManageResponse::~CStopManageResponse() = default;

} // namespace JSON_WRAPPER
