#include "JSONWrapper/messaging/control/KeepAliveRequest.h"

#include "JSONWrapper/messaging/MessageConstants.h"
#include "common/Logging/Log.h"

namespace JSON_WRAPPER {

namespace {
VELMAR_COMMON::Logger s_log("JsonWrapper.KeepAliveRequest");
} // namespace

CKeepAliveRequest::CKeepAliveRequest() : Message(MT_KEEP_ALIVE) {}

CKeepAliveRequest::CKeepAliveRequest(bool requestAck) : Message(MT_KEEP_ALIVE), m_bRequestAck(requestAck) {}

CKeepAliveRequest::~CKeepAliveRequest() = default;

int CKeepAliveRequest::Serialize(int id)
{
    Message::Serialize(id);
    if (m_bRequestAck) {
        Json::Value content(Json::objectValue);
        content[MessageConstants::MK_REQUEST_ACK] = true;
        m_envelope[MSG_CONTENT_TEXT] = content;
    } else {
        m_envelope[MSG_CONTENT_TEXT] = std::string();
    }
    return 0;
}

int CKeepAliveRequest::Deserialize(MessageObj& /*content*/)
{
    QS_LOG_DEBUG(s_log, L"In CKeepAliveRequest::Deserialize()");
    return 0;
}

std::string CKeepAliveRequest::ToString() const
{
    return std::string("KeepAlive [") + (m_bRequestAck ? "RequestAck=true" : "") + "]";
}

} // namespace JSON_WRAPPER
