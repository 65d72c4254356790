#include "SentrelBackendServer/src/connection/MacAgentConnectionReader.h"

#include <sstream>

#include "JSONWrapper/utils/Netstrings.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "SentrelBackendServer/src/connection/ConnectionEventSink.h"
#include "common/Connection/PeerValidator.h"
#include "common/EventProcessor/EventProcessor.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

VELMAR_COMMON::Logger s_log("SentrelBackendServer.MacAgentConnectionReader");

// Zero: the frame-length cap plus 1 MiB.
std::atomic<std::size_t> g_maxPendingBytes{0};

std::size_t MaxPendingBytes()
{
    const std::size_t set = g_maxPendingBytes.load();
    if (set != 0)
        return set;
    return static_cast<std::size_t>(JSON_WRAPPER::Netstrings::GetMaxFrameLength()) + 1024 * 1024;
}

} // namespace

void CMacAgentConnectionReader::SetMaxPendingBytes(std::size_t bytes)
{
    g_maxPendingBytes.store(bytes);
}

std::size_t CMacAgentConnectionReader::GetMaxPendingBytes()
{
    return MaxPendingBytes();
}

CMacAgentConnectionReader::CMacAgentConnectionReader(const ConnectionSPtr& connection,
                                                     IConnectionEventSink& sink)
    : ACE_Event_Handler(nullptr, 0), m_sink(sink), m_mask(0), m_connection(connection),
      m_pending(std::make_shared<std::atomic<std::size_t>>(0)), m_bClosed(false)
{
}

CMacAgentConnectionReader::~CMacAgentConnectionReader() {}

int CMacAgentConnectionReader::SetNonBlocking(bool on)
{
    return m_connection.null() ? 1 : m_connection->SetNonBlocking(on);
}

ACE_SOCK_Stream* CMacAgentConnectionReader::GetSockStream()
{
    return m_connection.null() ? nullptr : m_connection->GetSockStream().get();
}

ACE_HANDLE CMacAgentConnectionReader::get_handle() const
{
    return m_connection.null() ? ACE_INVALID_HANDLE : m_connection->GetHandle();
}

int CMacAgentConnectionReader::handle_input(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"handle_input: handle =" << handle);
    QS_LOG_DEBUG(s_log, L"CMacAgentConnectionReader:handle_input: handle =" << handle);
    if (m_connection.null() || m_bClosed)
        return -1;
    int status = 0;
    std::string data;
    try {
        data = m_connection->ReceiveData();
    } catch (const ConnectionException& e) {
        // The peer closed or reset its end, as every client does when it
        // stops: information, not an error.
        QS_LOG_INFO(s_log, L"CMacAgentConnectionReader:handle_input: Caught exception - " << Widen(e.what()));
        QS_LOG_INFO(s_log, L"CMacAgentConnectionReader:handle_input: Connection closed for ConnId="
                               << m_connection->GetConnId());
        status = -1;
    }
    QS_LOG_DEBUG(s_log, L"CMacAgentConnectionReader:Read Data = " << data.size() << L" bytes");

    // A peer that sends faster than its input is decoded is cut off rather
    // than allowed to fill the service's memory.
    if (status == 0 && !data.empty() && m_pending->load() + data.size() > MaxPendingBytes()) {
        QS_LOG_ERROR(s_log, L"CMacAgentConnectionReader:handle_input: More than "
                                << MaxPendingBytes() << L" bytes waiting for ConnId="
                                << m_connection->GetConnId() << L". Closing the connection.");
        data.clear();
        status = -1;
    }

    if (status == 0 && data.empty()) {
        QS_LOG_ERROR(s_log, L"CMacAgentConnectionReader:handle_input:Received empty data for ConnId="
                                << m_connection->GetConnId());
        return 0;
    }

    if (!Post(status, data))
        return 0;
    return status;
}

bool CMacAgentConnectionReader::Post(int status, const std::string& data)
{
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor = m_sink.GetEventProcessor();
    if (!processor) {
        QS_LOG_ERROR(s_log, L"Null EventProcessor instance in ProcessConnection()");
        QS_LOG_ERROR(s_log, L"CMacAgentConnectionReader:Null EventProcessor instance in ProcessConnection()");
        return false;
    }
    auto* event = new CMacAgentReadEvent(m_connection, status, data);
    event->SetPendingCounter(m_pending);
    event->SetConnectionRegistrar(m_sink.GetConnectionRegistrar());
    QS_LOG_DEBUG(s_log, L"Posting ReadEvent " << static_cast<const void*>(event) << L" with Id="
                                              << CMacAgentReadEvent::EVENT_ID);
    QS_LOG_DEBUG(s_log, L"CMacAgentConnectionReader:Posting ReadEvent " << static_cast<const void*>(event)
                                                                        << L" with Id="
                                                                        << CMacAgentReadEvent::EVENT_ID);
    processor->PostEvent(event);
    if (status != 0)
        m_bClosed = true;
    return true;
}

int CMacAgentConnectionReader::handle_output(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"CMacAgentConnectionReader::handle_output() socket=" << handle);
    return 0;
}

int CMacAgentConnectionReader::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask)
{
    QS_LOG_DEBUG(s_log, L"CMacAgentConnectionReader::handle_close() socket = " << handle << L"|closeMask = "
                                                                               << mask);
    if (m_connection.null())
        return 0;
    m_connection->SetIsConnected(false);
    // The frames read before the close still need the client id: the close
    // event, queued behind them, forgets it. A close that no read saw (the
    // reactor's, on an exception) posts its event here.
    if (!m_bClosed && !Post(-1, std::string())) {
        if (CBackendServerOpsIf* operations = m_sink.GetClientOps())
            operations->RemoveClientId(m_connection->GetConnId());
    }
    GetPeerValidator().RemoveConnectionIdFromMap(m_connection->GetConnId());
    return 0;
}

} // namespace MAC_AGENT
