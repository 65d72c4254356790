#include "SentrelPluginManager/messaging/MessageRequestDispatcher.h"

#include <cerrno>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>
#include <boost/thread/exceptions.hpp>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/FrameLog.h"
#include "SentrelPluginManager/messaging/ClientException.h"
#include "common/Connection/Connection.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/WaitEvent.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.MessageRequestDispatcher");
const char kNotConnected[] = "Client channel not connected";
} // namespace

struct CMessageRequestDispatcher::Response {
    explicit Response(int type) : expectedType(type) {}
    int expectedType;
    MessageSPtr response;             // under the table lock
    std::atomic<bool> arrived{false}; // read by the waiter without the table lock
    CWaitEvent event;
};

std::atomic<int> CMessageRequestDispatcher::m_iMessageId(0);

CMessageRequestDispatcher::CMessageRequestDispatcher() {}

CMessageRequestDispatcher::~CMessageRequestDispatcher()
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_pending.clear();
}

int CMessageRequestDispatcher::GetNextId(int step)
{
    return m_iMessageId.fetch_add(step);
}

int CMessageRequestDispatcher::SendWaitMs()
{
    return static_cast<int>(qs_settings::GetNumber("AgentSendWaitMs", 5000));
}

std::size_t CMessageRequestDispatcher::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_pending.size();
}

void CMessageRequestDispatcher::SendNotification(const MessageSPtr& message)
{
    ConnectionSPtr connection = GetConnection();
    if (connection.null()) {
        QS_LOG_ERROR(s_log, L"SendNotification: Client channel not connected");
        throw ClientException(kNotConnected);
    }
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"SendNotification: Empty Message. Not sending message");
        return;
    }
    const int id = GetNextId(2);
    message->m_id = id;
    if (message->Serialize(id) != 0) {
        QS_LOG_ERROR(s_log, L"Send: Failed to serialise message " << Widen(message->m_name));
        throw ClientException("Failed to send data");
    }
    SendMessage(connection, message);
}

MessageSPtr CMessageRequestDispatcher::SendRequest(const MessageSPtr& request, int expectedType,
                                                   int timeoutMs)
{
    ConnectionSPtr connection = GetConnection();
    if (connection.null()) {
        QS_LOG_ERROR(s_log, L"SendRequest: Client channel not connected");
        throw ClientException(kNotConnected);
    }
    if (request.null()) {
        QS_LOG_ERROR(s_log, L"SendRequest: Empty Message. Not sending message");
        return MessageSPtr();
    }
    const int id = GetNextId(2);
    request->m_id = id;
    if (request->Serialize(id) != 0) {
        QS_LOG_ERROR(s_log, L"Send: Failed to serialise message " << Widen(request->m_name));
        throw ClientException("Failed to send data");
    }
    if (expectedType == -1) {
        SendMessage(connection, request);
        QS_LOG_DEBUG(s_log, L"SendRequest: No response expected for message: " << Widen(request->m_name));
        return MessageSPtr();
    }
    AddPendingResponse(id, expectedType);
    try {
        SendMessage(connection, request);
    } catch (...) {
        RemovePendingResponse(id);
        throw;
    }
    return WaitForResponse(request, timeoutMs);
}

void CMessageRequestDispatcher::SendMessage(const ConnectionSPtr& connection, const MessageSPtr& message)
{
    if (connection.null()) {
        QS_LOG_ERROR(s_log, L"SendMessage: Client Connection is null");
        throw ClientException(kNotConnected);
    }
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"SendMessage: Empty Message. Not sending message");
        return;
    }
    std::string frame;
    JSON_WRAPPER::CAgentJSONTransformer transformer;
    if (transformer.FormatToJSON(message->m_envelope, &frame, true) != 0) {
        QS_LOG_ERROR(s_log, L"SendMessage: Failed to format message " << Widen(message->m_name));
        throw ClientException("Failed to send data");
    }
    QS_LOG_DEBUG(s_log, L"SendMessage:Encoded message = "
                            << FrameLog::Describe(frame, message->m_type, message->m_id));
    // Connection waits in whole seconds; round the budget up.
    const int waitSecs = (SendWaitMs() + 999) / 1000;
    const int sent = connection->SendData(frame, waitSecs < 1 ? 1 : waitSecs);
    if (sent < 0) {
        QS_LOG_ERROR(s_log, L"SendMessage: Failed to send data." << errno);
        throw ClientException("Failed to send data");
    }
    QS_LOG_DEBUG(s_log,
                 L"SendMessage: Done sending the data. Size - " << frame.size() << L" Result - " << sent);
}

void CMessageRequestDispatcher::AddPendingResponse(int id, int expectedType)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    auto slot = std::make_shared<Response>(expectedType);
    QS_LOG_DEBUG(s_log, L"AddPendingResponse: Adding message id - " << id << L" Object - " << slot.get());
    m_pending[id] = slot;
}

void CMessageRequestDispatcher::RemovePendingResponse(int id)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    QS_LOG_DEBUG(s_log, L"RemovePendingResponse: Removing message id - " << id);
    m_pending.erase(id);
}

MessageSPtr CMessageRequestDispatcher::WaitForResponse(const MessageSPtr& request, int timeoutMs)
{
    if (request.null())
        return MessageSPtr();
    const int id = request->m_id;
    std::shared_ptr<Response> slot;
    try {
        {
            std::lock_guard<std::mutex> lock(m_tableMutex);
            auto it = m_pending.find(id);
            if (it != m_pending.end())
                slot = it->second;
        }
        if (!slot) {
            QS_LOG_ERROR(s_log, L"WaitForResponse: Message not found in Pending requests");
            QS_LOG_ERROR(s_log, L"WaitForResponse: Response Object is null");
            throw ClientException("Message not found in Pending Requests");
        }
        if (slot->arrived.load()) {
            QS_LOG_DEBUG(s_log, L"WaitForResponse: Response already available. Skip wait for response");
        } else {
            QS_LOG_DEBUG(s_log, L"WaitForResponse: Wait for response for request="
                                    << Widen(request->m_name) << L" Timeout value (ms) - " << timeoutMs);
            if (timeoutMs < 0) {
                QS_LOG_ERROR(s_log, L"WaitForResponse: Invalid or no Time out specified");
            } else {
                Response* raw = slot.get();
                const bool signalled = slot->event.TimedWait(boost::posix_time::milliseconds(timeoutMs),
                                                             [raw] { return raw->arrived.load(); });
                if (!signalled || !slot->arrived.load()) {
                    QS_LOG_ERROR(s_log, L"WaitForResponse: Time out waiting for Response ");
                    RemovePendingResponse(id);
                    throw ClientException("Time out waiting for response");
                }
                QS_LOG_DEBUG(s_log, L"WaitForResponse: Wait for response over. Response event occurred");
            }
        }
        RemovePendingResponse(id);
        QS_LOG_DEBUG(s_log, L"WaitForResponse: Response after wait=" << slot.get());
        MessageSPtr response;
        {
            std::lock_guard<std::mutex> lock(m_tableMutex);
            response = slot->response;
        }
        if (response.null()) {
            QS_LOG_DEBUG(s_log, L"WaitForResponse: Response is null or not available");
            throw ClientException("No response received from server");
        }
        if (static_cast<int>(response->m_type) != slot->expectedType) {
            QS_LOG_ERROR(s_log, L"WaitForResponse: Wrong response message type. Expected - "
                                    << slot->expectedType << L", but got "
                                    << static_cast<int>(response->m_type));
            throw ClientException("Incorrect response message name: " + response->m_name);
        }
        return response;
    } catch (const boost::thread_interrupted&) {
        RemovePendingResponse(id);
        QS_LOG_ERROR(s_log, L"WaitForResponse: Caught thread interrupted exception.");
        throw;
    } catch (const std::exception& e) {
        if (slot)
            RemovePendingResponse(id);
        QS_LOG_ERROR(s_log, L"WaitForResponse: Caught Exception - " << Widen(e.what()));
    }
    return MessageSPtr();
}

void CMessageRequestDispatcher::ProcessResponse(const MessageSPtr& response)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if (response.null()) {
        QS_LOG_ERROR(s_log, L"ProcessResponse: Empty message received");
        return;
    }
    auto it = m_pending.find(response->m_id);
    if (it == m_pending.end()) {
        QS_LOG_WARN(s_log, L"ProcessResponse: No pending request for id="
                               << response->m_id << L". Ignore message name=" << Widen(response->m_name));
        return;
    }
    it->second->response = response;
    it->second->arrived.store(true);
    it->second->event.NotifyOne();
}
