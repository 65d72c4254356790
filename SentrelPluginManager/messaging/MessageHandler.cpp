#include "SentrelPluginManager/messaging/MessageHandler.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/FrameLog.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.MessageHandler");
} // namespace

CMessageHandler::CMessageHandler() {}

CMessageHandler::CMessageHandler(std::uint64_t maxFrameLength) : m_decoder(maxFrameLength) {}

void CMessageHandler::ResetStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decoder.Reset();
}

std::size_t CMessageHandler::Buffered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.Buffered();
}

bool CMessageHandler::IsResponseMessage(const MessageSPtr& message)
{
    return message.get() != nullptr && message->m_id % 2 == 0;
}

void CMessageHandler::ProcessMessage(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QS_LOG_INFO(s_log, L"ProcessMessage: Got message of " << text.size() << L" bytes");
    m_decoder.Feed(text);
    std::string payload;
    for (;;) {
        const JSON_WRAPPER::NetstringDecoder::Status status = m_decoder.Next(&payload);
        if (status == JSON_WRAPPER::NetstringDecoder::Status::Incomplete)
            return;
        if (status == JSON_WRAPPER::NetstringDecoder::Status::Malformed) {
            QS_LOG_ERROR(s_log, L"ProcessMessage: Failed to decode the network message = "
                                    << Widen(m_decoder.ErrorMessage()));
            m_decoder.Reset();
            throw MessageFramingException("Failed to decode the network message");
        }
        Dispatch(payload);
    }
}

void CMessageHandler::Dispatch(const std::string& payload)
{
    MessageSPtr message(new JSON_WRAPPER::Message(JSON_WRAPPER::MT_NO_TYPE));
    JSON_WRAPPER::CAgentJSONTransformer transformer;
    const int rc = transformer.ParseJSON(payload, message.get(), true);
    if (rc != 0) {
        QS_LOG_ERROR(s_log, L"ProcessMessage: Failed to parse the netowrk message "
                                << FrameLog::Describe(payload, -1, -1) << L"|ErrorCode = " << rc);
        QS_LOG_ERROR(s_log, L"ProcessMessage: Ignore error processing message");
        return;
    }
    const JSON_WRAPPER::MessageType type =
        JSON_WRAPPER::MessageConstants::GetInstance()->GetMessageType(message->m_name);
    if (type == JSON_WRAPPER::MT_NO_TYPE) {
        QS_LOG_WARN(s_log, L"Unknown message type for message name = " << Widen(message->m_name));
        return;
    }
    message->m_type = type;
    QS_LOG_DEBUG(s_log, L"ProcessMessage: Network message parsed successfully. Message Name = "
                            << Widen(message->m_name) << L", Id = " << message->m_id << L" Frame = "
                            << FrameLog::Describe(payload, type, message->m_id));
    try {
        if (IsResponseMessage(message))
            ProcessResponse(message);
        else
            ProcessNotificationMessage(message);
    } catch (const std::exception& e) {
        QS_LOG_ERROR(s_log, L"ProcessMessage: Ignore error processing message - " << Widen(e.what()));
    }
}
