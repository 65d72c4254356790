#include "SentrelAgentService/server/AgentBackendConnectionReader.h"

#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "SentrelAgentService/server/AgentBackendEventRegistry.h"
#include "SentrelAgentService/server/AgentBackendNetworkEvents.h"
#include "common/Connection/PeerValidator.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendConnectionReader");

} // namespace

CAgentBackendConnectionReader::CAgentBackendConnectionReader(const ConnectionSPtr& connection)
    : ACE_Event_Handler(nullptr, 0), m_connection(connection)
{
}

CAgentBackendConnectionReader::~CAgentBackendConnectionReader() {}

int CAgentBackendConnectionReader::SetNonBlocking(bool on)
{
    return m_connection.null() ? -1 : m_connection->SetNonBlocking(on);
}

ACE_HANDLE CAgentBackendConnectionReader::get_handle() const
{
    return m_connection.null() ? ACE_INVALID_HANDLE : m_connection->GetHandle();
}

int CAgentBackendConnectionReader::handle_input(ACE_HANDLE handle)
{
    QS_LOG_DEBUG(s_log, L"handle_input: handle =" << handle);
    if (m_connection.null() || m_bFailed.load())
        return -1;
    int status = 0;
    std::string data;
    try {
        data = m_connection->ReceiveData();
    } catch (const ConnectionException& e) {
        QS_LOG_INFO(s_log, L"handle_input: " << Widen(e.what()));
        QS_LOG_INFO(s_log, L"handle_input: Connection closed for ConnId=" << m_connection->GetConnId());
        status = -1;
    }
    QS_LOG_DEBUG(s_log, L"handle_input: Read Data = " << data.size() << L" bytes");
    if (status == 0 && data.empty())
        return 0;
    CAgentBackendEventRegistry* registry = CAgentBackendEventRegistry::GetInstance();
    std::shared_ptr<VELMAR_COMMON::EventProcessor> processor = registry->GetEventProcessor();
    if (!processor) {
        QS_LOG_ERROR(s_log, L"handle_input: Null EventProcessor instance");
        return 0;
    }
    auto* event = new CAgentBackendReadEvent(m_connection, status, data);
    event->SetConnectionRegistrar(registry->GetConnectionRegistrar());
    QS_LOG_DEBUG(s_log, L"handle_input: Posting ReadEvent " << static_cast<const void*>(event) << L" with Id="
                                                            << CAgentBackendReadEvent::EVENT_ID);
    processor->PostEvent(event);
    if (status != 0)
        m_bFailed.store(true);
    return status;
}

int CAgentBackendConnectionReader::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask)
{
    QS_LOG_DEBUG(s_log, L"CAgentBackendConnectionReader::handle_close() socket = "
                            << handle << L"|closeMask = " << mask);
    if (m_connection.null() || m_bClosed.exchange(true))
        return 0;
    m_connection->SetIsConnected(false);
    if (CAgentBackendOpsIf* operations = CAgentBackendEventRegistry::GetInstance()->GetClientOps())
        operations->RemoveClientId(m_connection->GetConnId());
    MAC_AGENT::GetPeerValidator().RemoveConnectionIdFromMap(m_connection->GetConnId());
    return 0;
}

} // namespace AGENT_SERVICE
