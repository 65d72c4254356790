#include "SentrelBackendServer/messaging/handlers/MacAgentMessageDriver.h"

#include <utility>

#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/FrameLog.h"
#include "common/Logging/Log.h"
#include "platform/Posix/Posix.h"

using JSON_WRAPPER::NetstringDecoder;
using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentMessageDriver");

} // namespace

void CMacAgentMessageDriver::ReleaseAfterLargeInput(std::size_t bytes)
{
    if (bytes >= kReleaseAfterBytes)
        qs_posix::ReleaseFreeMemory();
}

CMacAgentMessageDriver::CMacAgentMessageDriver() {}

CMacAgentMessageDriver::CMacAgentMessageDriver(std::uint64_t maxFrameLength) : m_decoder(maxFrameLength) {}

bool CMacAgentMessageDriver::AddMessage(const std::string& payload, std::list<JSON_WRAPPER::Message>* list)
{
    JSON_WRAPPER::Message message;
    const int rc = m_transformer.ParseJSON(payload, &message, true);
    if (rc != 0) {
        QS_LOG_ERROR(s_log, L"Failed to parse the netowrk message " << FrameLog::Describe(payload, -1, -1)
                                                                    << L"|ErrorCode = " << rc);
        return false;
    }
    // Frames that carry credentials show only their type, id and length.
    const int type =
        static_cast<int>(JSON_WRAPPER::MessageConstants::GetInstance()->GetMessageType(message.m_name));
    QS_LOG_INFO(s_log,
                L"Processing the network message = " << FrameLog::Describe(payload, type, message.m_id));
    list->push_back(std::move(message));
    return true;
}

CMacAgentMessageDriver::Result CMacAgentMessageDriver::ProcessMessage(const std::string& input)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
    if (m_decoder.LastError() != NetstringDecoder::Error::None)
        return Result::Malformed;
    if (m_decoder.Idle())
        QS_LOG_DEBUG(s_log, L"Message buffer is empty");
    else
        QS_LOG_DEBUG(s_log, L"Message buffer = " << m_decoder.Buffered() << L" bytes");
    m_decoder.Feed(input);
    for (;;) {
        // One payload at a time: a large frame's text goes as soon as its
        // envelope is read.
        std::string payload;
        const NetstringDecoder::Status status = m_decoder.Next(&payload);
        if (status == NetstringDecoder::Status::Frame) {
            // The reads of a large frame are free by now: their memory goes
            // back before the frame is parsed, not only after it.
            ReleaseAfterLargeInput(payload.size());
            AddMessage(payload, &m_messages);
            continue;
        }
        if (status == NetstringDecoder::Status::Incomplete) {
            if (!m_decoder.Idle())
                QS_LOG_INFO(s_log,
                            L"Buffering the network message string = " << FrameLog::Describe(input, -1, -1));
            return Result::Ok;
        }
        QS_LOG_ERROR(s_log, L"Failed to decode the network message = "
                                << FrameLog::Describe(input, -1, -1) << L" ("
                                << Widen(m_decoder.ErrorMessage()) << L")");
        return Result::Malformed;
    }
}

bool CMacAgentMessageDriver::BuildMessageList(const std::string& text, std::list<JSON_WRAPPER::Message>* list)
{
    if (list == nullptr) {
        QS_LOG_ERROR(s_log, L"NULL message list");
        return false;
    }
    NetstringDecoder decoder(m_decoder.MaxFrameLength());
    decoder.Feed(text);
    std::list<std::string> payloads;
    std::string payload;
    NetstringDecoder::Status status;
    while ((status = decoder.Next(&payload)) == NetstringDecoder::Status::Frame)
        payloads.push_back(payload);
    if (status == NetstringDecoder::Status::Malformed || !decoder.Idle()) {
        QS_LOG_ERROR(s_log, L"Failed to decode the network message = " << FrameLog::Describe(text, -1, -1));
        return false;
    }
    for (const std::string& item : payloads)
        AddMessage(item, list);
    return true;
}

std::list<JSON_WRAPPER::Message> CMacAgentMessageDriver::TakeMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::list<JSON_WRAPPER::Message> messages;
    messages.swap(m_messages);
    return messages;
}

std::size_t CMacAgentMessageDriver::Buffered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.Idle() ? 0 : m_decoder.Buffered();
}

bool CMacAgentMessageDriver::IsMalformed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.LastError() != NetstringDecoder::Error::None;
}

std::string CMacAgentMessageDriver::ErrorMessage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.ErrorMessage();
}
