#include "JSONWrapper/messaging/control/RegisterRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/backend/ContentFields.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {

VELMAR_COMMON::Logger s_log("JsonWrapper.RegisterRequest");

struct TextField {
    const std::string* key;
    std::string CRegisterRequest::*field;
    const wchar_t* missing;
    const wchar_t* badType;
};

} // namespace

CRegisterRequest::CRegisterRequest() : Message(MT_REGISTER) {}

CRegisterRequest::CRegisterRequest(const std::string& ip, const std::string& os, const std::string& type,
                                   const std::string& hostID, const std::string& opaqueAuthState,
                                   bool requestAck)
    : Message(MT_REGISTER), m_sIp(ip), m_sOS(os), m_sType(type), m_sHostID(hostID),
      m_sOpaqueAuthState(opaqueAuthState), m_bRequestAck(requestAck)
{
}

CRegisterRequest::~CRegisterRequest() = default;

int CRegisterRequest::Serialize(int id)
{
    Message::Serialize(id);
    Json::Value content(Json::objectValue);
    content[MessageConstants::MK_IP] = m_sIp;
    content[MessageConstants::MK_OS] = m_sOS;
    content[MessageConstants::MK_TYPE] = m_sType;
    content[MessageConstants::MK_HOST_ID] = m_sHostID;
    content[MessageConstants::MK_OPAQUE_AUTH_STATE] = m_sOpaqueAuthState;
    if (m_bRequestAck)
        content[MessageConstants::MK_REQUEST_ACK] = true;
    m_envelope[MSG_CONTENT_TEXT] = content;
    return 0;
}

int CRegisterRequest::Deserialize(MessageObj& content)
{
    QS_LOG_DEBUG(s_log, L"In CRegisterRequest::Deserialize()");
    const TextField fields[] = {
        {&MessageConstants::MK_IP, &CRegisterRequest::m_sIp,
         L"Failed to retrieve Register Request IP contents", L"Invalid Register Request IP data type = "},
        {&MessageConstants::MK_OS, &CRegisterRequest::m_sOS,
         L"Failed to retrieve Register Request OS contents", L"Invalid Register Request OS data type = "},
        {&MessageConstants::MK_TYPE, &CRegisterRequest::m_sType,
         L"Failed to retrieve Register Request Type contents", L"Invalid Register Request Type data type = "},
        {&MessageConstants::MK_HOST_ID, &CRegisterRequest::m_sHostID,
         L"Failed to retrieve Register Request HostID contents",
         L"Invalid Register Request HostID data type = "},
        {&MessageConstants::MK_OPAQUE_AUTH_STATE, &CRegisterRequest::m_sOpaqueAuthState,
         L"Failed to retrieve Register Request OpaqueAuthState contents",
         L"Invalid Register Request OpaqueAuthState data type = "},
    };
    for (const TextField& f : fields) {
        const Json::Value* value = ContentFields::Get(content, *f.key);
        if (value == nullptr) {
            QS_LOG_ERROR(s_log, f.missing);
            return 1;
        }
        if (!value->isString()) {
            QS_LOG_ERROR(s_log, f.badType << ContentFields::TypeOf(*value));
            return 1;
        }
        this->*f.field = value->asString();
    }
    const Json::Value* ack = ContentFields::Get(content, MessageConstants::MK_REQUEST_ACK);
    if (ack != nullptr && ack->isBool())
        m_bRequestAck = ack->asBool();
    return 0;
}

std::string CRegisterRequest::ToString() const
{
    return "Register [ip=" + m_sIp + ", os=" + m_sOS + ", type=" + m_sType + ", hostId=" + m_sHostID +
           (m_bRequestAck ? ", RequestAck=true" : "") + "]";
}

} // namespace JSON_WRAPPER
