#include "SentrelAgentService/server/AgentBackendEventHandlers.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <list>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/MessageUtils.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "SentrelAgentService/server/AgentBackendEventRegistry.h"
#include "SentrelAgentService/server/AgentBackendNetworkEvents.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentMessageDriver.h"
#include "common/EventProcessor/EventOwner.h"
#include "common/Logging/Log.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace AGENT_SERVICE {

namespace {

VELMAR_COMMON::Logger s_handlerLog("SentrelAgentService.AgentBackendEventHandler");
VELMAR_COMMON::Logger s_connLog("SentrelAgentService.AgentBackendConnEvHandler");
VELMAR_COMMON::Logger s_readLog("SentrelAgentService.AgentBackendReadEvHandler");
VELMAR_COMMON::Logger s_asyncLog("SentrelAgentService.AgentBackendAsyncEvHandler");

using EventOwner = VELMAR_COMMON::EventOwner<CAgentBackendEventHandler>;

} // namespace

std::atomic<int> CAgentBackendEventHandler::m_sMessageId{1};

int CAgentBackendEventHandler::GetNextId(int step)
{
    return VELMAR_COMMON::NextMessageId(m_sMessageId, step);
}

void CAgentBackendEventHandler::ResetIdsForTests()
{
    m_sMessageId = 1;
}

bool CAgentBackendEventHandler::SendMessage(const ConnectionSPtr& connection, const MessageSPtr& message)
{
    if (connection.null()) {
        QS_LOG_ERROR(s_handlerLog, L"SendMessage: Client Connection is null");
        return false;
    }
    if (message.null()) {
        QS_LOG_ERROR(s_handlerLog, L"SendMessage: Empty Message. Not sending message");
        return false;
    }
    std::string frame;
    if (m_transformer.FormatToJSON(message->m_envelope, &frame, true) != 0) {
        QS_LOG_ERROR(s_handlerLog, L"SendMessage: Failed to encode the message " << Widen(message->m_name));
        return false;
    }
    QS_LOG_DEBUG(s_handlerLog, L"SendMessage: Encoded message = " << LogExcerpt(frame));
    // Whole or not at all: a send that cannot complete shuts the connection
    // down, so the peer never sees half a frame.
    const int timeoutSecs = std::max(1, Connection::GetSendTimeoutMs() / 1000);
    const bool written = connection->SendData(frame, timeoutSecs) == static_cast<int>(frame.size());
    QS_LOG_DEBUG(s_handlerLog, L"SendMessage: Done sending the data");
    return written;
}

int CAgentBackendConnEvHandler::ProcessEvent(VELMAR_COMMON::Event* event)
{
    EventOwner owner(this, event);
    QS_LOG_DEBUG(s_connLog, L"ProcessEvent: Processing AgentBackendConnEvent");
    auto* connectionEvent = static_cast<CAgentBackendConnectionEvent*>(event);
    const ConnectionSPtr connection = connectionEvent->GetConnection();
    const AgentBackendRegistrarSPtr registrar = connectionEvent->GetConnectionRegistrar();
    if (connection.null() || !registrar || registrar->RegisterConnection(connection) != 0) {
        QS_LOG_ERROR(s_connLog, L"ProcessEvent: Failed to register ConnectionReader");
        return 1;
    }
    connection->SetIsConnected(true);
    QS_LOG_DEBUG(s_connLog, L"ProcessEvent: Registration of ReadHandler succeeded");

    CAgentBackendEventRegistry* registry = CAgentBackendEventRegistry::GetInstance();
    CAgentBackendOpsIf* operations = registry->GetClientOps();
    MessageSPtr banner = registry->GetMessageFactory().CreateMessage(JSON_WRAPPER::MT_BANNER);
    const std::string clientId = MessageUtils::GenerateClientId(connection->GetConnId());
    if (clientId.empty()) {
        // Without random bytes there is no client id, so no request of this
        // plug-in could ever be valid.
        QS_LOG_ERROR(s_connLog, L"ProcessEvent: No client id for ConnId=" << connection->GetConnId()
                                                                          << L". Closing the connection.");
        connection->Shutdown();
        return 1;
    }
    if (operations)
        operations->AddClientId(connection->GetConnId(), clientId);
    if (!banner.null()) {
        static_cast<JSON_WRAPPER::CEncryptedMessage*>(banner.get())->SetClientId(clientId);
        if (banner->Serialize(GetNextId(2)) == 0)
            SendMessage(connection, banner);
        else
            QS_LOG_ERROR(s_connLog, L"ProcessEvent: Failed to serialize the Banner for ConnId="
                                        << connection->GetConnId());
    }

    MessageSPtr status =
        registry->GetMessageFactory().CreateMessage(JSON_WRAPPER::MT_AGENT_SERVICE_STATUS_MESSAGE);
    if (status.null()) {
        QS_LOG_ERROR(
            s_connLog,
            L"ProcessEvent: AgentServiceStatusMsg is NULL. Not sending Agent Service Status Message");
    } else if (operations) {
        if (operations->GetAgentServiceStatusMsg(status) && status->Serialize(GetNextId(2)) == 0)
            SendMessage(connection, status);
        else
            QS_LOG_INFO(
                s_connLog,
                L"ProcessEvent: GetAgentServiceStatusMsg failed. Not sending Agent Service Status Message");
    }
    return 0;
}

CAgentBackendReadEvHandler::CAgentBackendReadEvHandler() {}

CAgentBackendReadEvHandler::~CAgentBackendReadEvHandler() {}

bool CAgentBackendReadEvHandler::IsResponseExpected(const JSON_WRAPPER::Message& message)
{
    return MessageConstants::GetInstance()->GetMessageType(message.m_name) !=
           JSON_WRAPPER::MT_SENTREL_START_RECONNECT;
}

int CAgentBackendReadEvHandler::ProcessEvent(VELMAR_COMMON::Event* event)
{
    EventOwner owner(this, event);
    CAgentBackendEventRegistry* registry = CAgentBackendEventRegistry::GetInstance();
    CAgentBackendMessageFactory& factory = registry->GetMessageFactory();
    auto* readEvent = static_cast<CAgentBackendReadEvent*>(event);
    const ConnectionSPtr connection = readEvent->GetConnection();
    if (connection.null())
        return 1;
    const int connId = connection->GetConnId();
    const std::string& data = readEvent->GetData();
    QS_LOG_DEBUG(s_readLog, L"ProcessEvent: Read Data = " << data.size() << L" bytes for ConnId=" << connId);

    if (readEvent->GetStatus() != 0) {
        // The peer is gone: its partial frame and its requests go with it.
        auto it = m_drivers.find(connId);
        if (it != m_drivers.end()) {
            if (const std::size_t left = it->second->Buffered())
                QS_LOG_WARN(s_readLog, L"ProcessEvent: Discarding "
                                           << left << L" bytes of an incomplete message for ConnId="
                                           << connId);
            m_drivers.erase(it);
        }
        factory.DropConnection(connId);
        return 1;
    }
    if (data.empty())
        return 1;

    std::unique_ptr<CMacAgentMessageDriver>& driver = m_drivers[connId];
    if (!driver)
        driver.reset(new CMacAgentMessageDriver(JSON_WRAPPER::Netstrings::GetMaxFrameLength()));
    if (driver->IsMalformed())
        return 1; // the connection is already being closed
    const CMacAgentMessageDriver::Result decoded = driver->ProcessMessage(data);
    const std::list<JSON_WRAPPER::Message> messages = driver->TakeMessages();
    if (messages.empty() && decoded == CMacAgentMessageDriver::Result::Ok)
        QS_LOG_WARN(s_readLog, L"ProcessEvent: No messages to process");
    CAgentBackendOpsIf* operations = registry->GetClientOps();
    for (const JSON_WRAPPER::Message& message : messages) {
        MessageSPtr reply;
        try {
            reply = factory.ProcessMessage(message, connection, operations);
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_readLog, L"ProcessEvent: Handling the message="
                                        << Widen(message.m_name) << L" failed: " << Widen(e.what()));
            factory.DeleteMessageCache(message.m_id);
            reply = MessageSPtr();
        }
        if (!IsResponseExpected(message)) {
            QS_LOG_DEBUG(s_readLog,
                         L"ProcessEvent: Successfully processed the message=" << Widen(message.m_name));
            if (!reply.null())
                factory.PostProcessMessage(message);
        } else if (!reply.null()) {
            QS_LOG_DEBUG(s_readLog,
                         L"ProcessEvent: Successfully processed the message=" << Widen(message.m_name));
            SendMessage(connection, reply);
            factory.PostProcessMessage(message);
        } else {
            QS_LOG_ERROR(s_readLog, L"ProcessEvent: Failed to process the message=" << Widen(message.m_name));
        }
    }
    if (decoded == CMacAgentMessageDriver::Result::Malformed) {
        QS_LOG_ERROR(s_readLog, L"ProcessEvent: Malformed input on ConnId=" << connId << L": "
                                                                            << Widen(driver->ErrorMessage())
                                                                            << L". Closing the connection.");
        connection->Shutdown();
        return 1;
    }
    return 0;
}

int CAgentBackendAsyncEvHandler::ProcessEvent(VELMAR_COMMON::Event* event)
{
    EventOwner owner(this, event);
    QS_LOG_DEBUG(s_asyncLog, L"ProcessEvent: Processing AgentBackendAsyncEvent");
    auto* asyncEvent = static_cast<CAgentBackendAsyncEvent*>(event);
    const MessageSPtr message = asyncEvent->GetMessage();
    if (message.null()) {
        QS_LOG_ERROR(s_asyncLog, L"ProcessEvent: Empty Message. Not sending message");
        return 1;
    }
    // Every connection's copy of a push has an id of its own; a body the
    // poster serialised for the push already is not built and enciphered
    // again for each.
    const int id = GetNextId(2);
    const int serialized = asyncEvent->IsContentSerialized() ? message->JSON_WRAPPER::Message::Serialize(id)
                                                             : message->Serialize(id);
    if (serialized != 0) {
        QS_LOG_ERROR(s_asyncLog, L"ProcessEvent: Failed to serialize the message "
                                     << Widen(message->m_name) << L". Not sending message");
        return 1;
    }
    if (!SendMessage(asyncEvent->GetConnection(), message))
        return 1;
    asyncEvent->GetWritten()->store(true);
    return 0;
}

} // namespace AGENT_SERVICE
