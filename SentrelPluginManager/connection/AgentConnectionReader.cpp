#include "SentrelPluginManager/connection/AgentConnectionReader.h"

#include "SentrelPluginManager/messaging/MessageHandler.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.ConnectionReader");
} // namespace

CAgentConnectionReader::CAgentConnectionReader(CMessageHandler* handler) : m_mask(0), m_pHandler(handler) {}

CAgentConnectionReader::CAgentConnectionReader(const ConnectionSPtr& connection, CMessageHandler* handler)
    : m_mask(0), m_connection(connection), m_pHandler(handler)
{
}

CAgentConnectionReader::~CAgentConnectionReader()
{
    QS_LOG_DEBUG(s_log, L"~CAgentConnectionReader: deleting object for handle - " << get_handle());
}

ACE_SOCK_Stream_SPtr CAgentConnectionReader::GetSockStream()
{
    return m_connection.null() ? ACE_SOCK_Stream_SPtr() : m_connection->GetSockStream();
}

int CAgentConnectionReader::SetNonBlocking(bool on)
{
    return m_connection.null() ? 1 : m_connection->SetNonBlocking(on);
}

ACE_HANDLE CAgentConnectionReader::get_handle() const
{
    if (m_connection.null()) {
        QS_LOG_ERROR(s_log, L"CAgentConnectionReader::get_handle: Connection object is null. ");
        return ACE_INVALID_HANDLE;
    }
    const ACE_HANDLE handle = m_connection->GetHandle();
    QS_LOG_DEBUG(s_log, L"CAgentConnectionReader::get_handle: handle =" << handle);
    return handle;
}

int CAgentConnectionReader::handle_input(ACE_HANDLE handle)
{
    if (m_connection.null()) {
        QS_LOG_ERROR(s_log,
                     L"CAgentConnectionReader::handle_input: Connection object is null. Data not read ");
        return 0;
    }
    QS_LOG_DEBUG(s_log, L"CAgentConnectionReader::handle_input: handle =" << handle);
    std::string data;
    try {
        data = m_connection->ReceiveData();
    } catch (const ConnectionException& e) {
        QS_LOG_ERROR(s_log, Widen(e.what()));
        QS_LOG_INFO(s_log, L"CAgentConnectionReader::handle_input: Connection closed for ConnId="
                               << m_connection->GetConnId());
        return -1;
    }
    QS_LOG_DEBUG(s_log, L"Read Data = " << LogExcerpt(data));
    if (data.empty())
        return 0; // a readiness with nothing to read
    if (!m_pHandler) {
        QS_LOG_ERROR(
            s_log, L"CAgentConnectionReader::handle_input: Message Handler is null. Message not processed ");
        return 0;
    }
    try {
        m_pHandler->ProcessMessage(data);
    } catch (const MessageFramingException& e) {
        // The stream cannot be resynchronised: give the connection up.
        QS_LOG_ERROR(s_log, L"CAgentConnectionReader::handle_input: Closing ConnId="
                                << m_connection->GetConnId() << L" - " << Widen(e.what()));
        return -1;
    } catch (const MessageException& e) {
        QS_LOG_ERROR(s_log,
                     L"CAgentConnectionReader::handle_input: Caught exception while processing message - "
                         << Widen(e.what()));
    }
    return 0;
}

int CAgentConnectionReader::handle_output(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"CAgentConnectionReader::handle_output() socket=" << handle);
    return 0;
}

int CAgentConnectionReader::handle_exception(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"CAgentConnectionReader::handle_exception() socket = " << handle);
    return 0;
}

int CAgentConnectionReader::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask)
{
    QS_LOG_DEBUG(s_log,
                 L"CAgentConnectionReader::handle_close() socket = " << handle << L" |closeMask = " << mask);
    if (!m_connection.null())
        m_connection->SetIsConnected(false);
    return 0;
}
