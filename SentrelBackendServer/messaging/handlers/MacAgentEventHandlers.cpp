#include "SentrelBackendServer/messaging/handlers/MacAgentEventHandlers.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <iterator>
#include <list>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/messaging/MessageUtils.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "SentrelBackendServer/messaging/handlers/AgentMessageHandler.h"
#include "SentrelBackendServer/messaging/handlers/MacAgentEventRegistry.h"
#include "SentrelBackendServer/messaging/handlers/RequestContent.h"
#include "SentrelBackendServer/server/BackendServerOpsIf.h"
#include "SentrelBackendServer/src/connection/MacAgentNetworkEvents.h"
#include "common/EventProcessor/EventOwner.h"
#include "common/EventProcessor/EventProcessor.h"
#include "common/Logging/Log.h"

using JSON_WRAPPER::MessageConstants;
using VELMAR_COMMON::Logging::LogExcerpt;
using VELMAR_COMMON::Logging::Widen;

namespace MAC_AGENT {

namespace {

VELMAR_COMMON::Logger s_handlerLog("SentrelBackendServer.MacAgentEventHandler");
VELMAR_COMMON::Logger s_connLog("SentrelBackendServer.MacAgentConnEvHandler");
VELMAR_COMMON::Logger s_readLog("SentrelBackendServer.MacAgentReadEvHandler");
VELMAR_COMMON::Logger s_asyncLog("SentrelBackendServer.MacAgentAsyncEvHandler");

using EventOwner = VELMAR_COMMON::EventOwner<CMacAgentEventHandler>;

} // namespace

std::atomic<int> CMacAgentEventHandler::m_sMessageId{1};

int CMacAgentEventHandler::GetNextId(int step)
{
    return VELMAR_COMMON::NextMessageId(m_sMessageId, step);
}

void CMacAgentEventHandler::SendMessage(const ConnectionSPtr& connection, const MessageSPtr& message)
{
    if (connection.null()) {
        QS_LOG_ERROR(s_handlerLog, L"SendMessage: Client Connection is null");
        return;
    }
    if (message.null()) {
        QS_LOG_ERROR(s_handlerLog, L"SendMessage: Empty Message. Not sending message");
        return;
    }
    const Json::Value envelope = message->m_envelope;
    std::string frame;
    if (m_transformer.FormatToJSON(envelope, &frame, true) != 0) {
        QS_LOG_ERROR(s_handlerLog, L"SendMessage: Failed to encode the message " << Widen(message->m_name));
        return;
    }
    QS_LOG_DEBUG(s_handlerLog, L"Encoded message = " << LogExcerpt(frame));
    connection->SendData(frame);
    QS_LOG_DEBUG(s_handlerLog, L"Done sending the data");
}

namespace {

enum class Greeting {
    Ready,   // the Banner is serialized
    None,    // no Banner message could be made
    Refused, // no client id or no Banner: the connection is ended
};

Greeting MakeBanner(const ConnectionSPtr& connection, MessageSPtr* banner, std::string* clientId)
{
    *banner =
        CMacAgentEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(JSON_WRAPPER::MT_BANNER);
    if (banner->null())
        return Greeting::None;
    *clientId = MessageUtils::GenerateClientId(connection->GetConnId());
    if (clientId->empty()) {
        // Without random bytes no id can be handed out: the agent could never
        // make a valid request, so the connection is ended.
        QS_LOG_ERROR(s_connLog, L"ProcessEvent: No client id for ConnId=" << connection->GetConnId()
                                                                          << L". Closing the connection.");
        return Greeting::Refused;
    }
    static_cast<JSON_WRAPPER::CEncryptedMessage*>(banner->get())->SetClientId(*clientId);
    if ((*banner)->Serialize(CMacAgentEventHandler::GetNextId(2)) != 0) {
        // No Banner, no client id for the agent: the connection is ended
        // rather than left waiting for a greeting that never comes.
        QS_LOG_ERROR(s_connLog, L"ProcessEvent: No Banner for ConnId=" << connection->GetConnId()
                                                                       << L". Closing the connection.");
        return Greeting::Refused;
    }
    return Greeting::Ready;
}

} // namespace

int CMacAgentConnEvHandler::ProcessEvent(VELMAR_COMMON::Event* event)
{
    EventOwner owner(this, event);
    QS_LOG_DEBUG(s_connLog, L"Processing MacAgentConnEvent");
    auto* connectionEvent = static_cast<CMacAgentConnectionEvent*>(event);
    const ConnectionSPtr connection = connectionEvent->GetConnection();
    IConnectionRegistrarSPtr registrar = connectionEvent->GetConnectionRegistrar();
    if (connection.null() || registrar.null()) {
        QS_LOG_ERROR(s_connLog,
                     L"CMacAgentConnEvHandler::ProcessEvent(), Failed to register ConnectionReader");
        return 1;
    }
    // The Banner is made first and sent by the registration, once the
    // connection counts as registered and before its reader is watched.
    CBackendServerOpsIf* operations = CMacAgentEventRegistry::GetInstance()->GetClientOps();
    MessageSPtr banner;
    std::string clientId;
    const Greeting greeting = MakeBanner(connection, &banner, &clientId);
    bool greeted = false;
    const auto greet = [&] {
        if (greeting != Greeting::Ready)
            return;
        if (operations)
            operations->AddClientId(connection->GetConnId(), clientId);
        SendMessage(connection, banner);
        greeted = true;
    };
    if (registrar->RegisterGreetedConnection(connection, greet) != 0) {
        QS_LOG_ERROR(s_connLog,
                     L"CMacAgentConnEvHandler::ProcessEvent(), Failed to register ConnectionReader");
        if (greeted && operations)
            operations->RemoveClientId(connection->GetConnId());
        return 1;
    }
    // The connection counts as connected from its listing on; its close may
    // already have run on the reactor's thread (the peer left right after
    // the Banner), and nothing here may undo it. The client id stays for the
    // frames read before that close: its close event, queued behind them,
    // forgets it.
    if (!connection->IsConnected()) {
        QS_LOG_INFO(s_connLog, L"ConnId=" << connection->GetConnId() << L" closed during its registration");
        return 1;
    }
    QS_LOG_INFO(s_connLog, L"Registration of ReadHandler succeeded");
    if (greeting == Greeting::Refused) {
        // Registered, so the reactor sees the close and runs the normal
        // disconnect road.
        connection->Shutdown();
        return 1;
    }
    return greeting == Greeting::Ready ? 0 : 1;
}

bool CMacAgentReadEvHandler::IsResponseExpected(const JSON_WRAPPER::Message& message)
{
    const JSON_WRAPPER::MessageType type = MessageConstants::GetInstance()->GetMessageType(message.m_name);
    return (static_cast<int>(type) & ~3) != 32;
}

CMacAgentReadEvHandler::CMacAgentReadEvHandler() : m_pool(kRequestThreads) {}

CMacAgentReadEvHandler::~CMacAgentReadEvHandler()
{
    m_pool.Stop();
}

void CMacAgentReadEvHandler::Reset()
{
    m_drivers.clear();
    m_waiting.clear();
}

void CMacAgentReadEvHandler::StopRequests()
{
    m_pool.Stop();
}

void CMacAgentReadEvHandler::StartRequests()
{
    m_pool.Start();
}

int CMacAgentReadEvHandler::ProcessEvent(VELMAR_COMMON::Event* event)
{
    if (event->GetEventId() == CMacAgentReplyEvent::EVENT_ID)
        return ProcessReply(std::unique_ptr<CMacAgentReplyEvent>(static_cast<CMacAgentReplyEvent*>(event)));
    // Deleted here as CleanupEvent would, unless it waits behind a request.
    std::unique_ptr<CMacAgentReadEvent> readEvent(static_cast<CMacAgentReadEvent*>(event));
    CBackendServerOpsIf* operations = CMacAgentEventRegistry::GetInstance()->GetClientOps();
    const ConnectionSPtr connection = readEvent->GetConnection();
    if (connection.null())
        return 1;
    const int connId = connection->GetConnId();
    int result = 1;

    if (readEvent->GetStatus() == -1) {
        auto it = m_drivers.find(connId);
        if (it != m_drivers.end()) {
            const std::size_t left = it->second->Buffered();
            if (left != 0)
                QS_LOG_WARN(s_readLog, L"Discarding " << left
                                                      << L" bytes of an incomplete message for ConnId="
                                                      << connId);
            m_drivers.erase(it);
            CMacAgentMessageDriver::ReleaseAfterLargeInput(left);
        }
        auto waiting = m_waiting.find(connId);
        if (waiting != m_waiting.end()) {
            QS_LOG_WARN(s_readLog, L"Discarding " << waiting->second.messages.size() << L" messages and "
                                                  << waiting->second.reads.size()
                                                  << L" reads waiting for ConnId=" << connId);
            m_waiting.erase(waiting);
        }
        QS_LOG_INFO(s_readLog, L"Bouncing the managed network interfaces for ConnId=" << connId);
        result = operations ? operations->ProcessNetworkDisconnect(connection) : 1;
        // After the frames read before the close, in their order.
        if (operations)
            operations->RemoveClientId(connId);
    }

    const std::string& data = readEvent->GetData();
    QS_LOG_DEBUG(s_readLog, L"Read Data = " << data.size() << L" bytes");
    if (data.empty())
        return result;
    auto waiting = m_waiting.find(connId);
    if (waiting != m_waiting.end()) {
        waiting->second.reads.push_back(std::move(readEvent));
        return 0;
    }
    return ProcessData(connection, data);
}

int CMacAgentReadEvHandler::ProcessData(const ConnectionSPtr& connection, const std::string& data)
{
    const int connId = connection->GetConnId();
    std::unique_ptr<CMacAgentMessageDriver>& driver = m_drivers[connId];
    if (!driver)
        driver.reset(new CMacAgentMessageDriver(JSON_WRAPPER::Netstrings::GetMaxFrameLength()));
    if (driver->IsMalformed())
        return 1; // the connection is already being closed
    const CMacAgentMessageDriver::Result decoded = driver->ProcessMessage(data);
    std::size_t largest = 0;
    {
        std::list<JSON_WRAPPER::Message> messages = driver->TakeMessages();
        if (messages.empty() && decoded == CMacAgentMessageDriver::Result::Ok)
            QS_LOG_WARN(s_readLog, L"No messages to process");
        for (const JSON_WRAPPER::Message& message : messages)
            largest = std::max(largest, ContentLength(message));
        Answer(connection, messages);
    }
    CMacAgentMessageDriver::ReleaseAfterLargeInput(largest);
    if (decoded == CMacAgentMessageDriver::Result::Malformed) {
        QS_LOG_ERROR(s_readLog, L"Malformed input on ConnId=" << connId << L": "
                                                              << Widen(driver->ErrorMessage())
                                                              << L". Closing the connection.");
        connection->Shutdown();
        return 1;
    }
    return 0;
}

void CMacAgentReadEvHandler::Answer(const ConnectionSPtr& connection,
                                    std::list<JSON_WRAPPER::Message>& messages)
{
    CMacAgentEventRegistry* registry = CMacAgentEventRegistry::GetInstance();
    CBackendServerOpsIf* operations = registry->GetClientOps();
    CMacAgentMessageFactory& factory = registry->GetMessageFactory();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        const JSON_WRAPPER::Message& message = *it;
        if (std::shared_ptr<AgentMessageHandler> handler = factory.GetOffWorkerHandler(message)) {
            if (StartOnPool(connection, message, handler)) {
                Waiting& waiting = m_waiting[connection->GetConnId()];
                waiting.connection = connection;
                waiting.messages.splice(waiting.messages.end(), messages, std::next(it), messages.end());
                return;
            }
            Reply(connection, message, MessageSPtr());
            continue;
        }
        MessageSPtr reply;
        try {
            reply = factory.ProcessMessage(message, connection, operations);
        } catch (const std::exception& e) {
            // One bad request costs its own answer only: the rest of this
            // read and later reads are handled as usual.
            QS_LOG_ERROR(s_readLog, L"Handling the message=" << Widen(message.m_name) << L" failed: "
                                                             << Widen(e.what()));
            reply = MessageSPtr();
        }
        Reply(connection, message, reply);
    }
}

bool CMacAgentReadEvHandler::StartOnPool(const ConnectionSPtr& connection,
                                         const JSON_WRAPPER::Message& message,
                                         const std::shared_ptr<AgentMessageHandler>& handler)
{
    CMacAgentEventRegistry* registry = CMacAgentEventRegistry::GetInstance();
    CBackendServerOpsIf* operations = registry->GetClientOps();
    registry->GetMessageFactory().InsertMessageCache(message.m_id, connection);
    const bool posted = m_pool.Post([connection, message, handler,
                                     operations](const VELMAR_COMMON::CommandStop& stop) {
        MessageSPtr reply;
        try {
            reply = CMacAgentMessageFactory::SerializeReply(
                handler->ProcessStoppable(message, operations, connection->GetConnId(), stop), message.m_id);
        } catch (const std::exception& e) {
            QS_LOG_ERROR(s_readLog, L"Handling the message=" << Widen(message.m_name) << L" failed: "
                                                             << Widen(e.what()));
            reply = MessageSPtr();
        }
        std::unique_ptr<CMacAgentReplyEvent> done(new CMacAgentReplyEvent(connection, message, reply));
        if (std::shared_ptr<VELMAR_COMMON::EventProcessor> processor =
                CMacAgentEventRegistry::GetInstance()->GetEventProcessor())
            processor->PostEvent(done.release());
    });
    if (!posted)
        QS_LOG_ERROR(s_readLog, L"The message=" << Widen(message.m_name) << L" on ConnId="
                                                << connection->GetConnId()
                                                << L" is not handled: the service is stopping.");
    return posted;
}

void CMacAgentReadEvHandler::Reply(const ConnectionSPtr& connection, const JSON_WRAPPER::Message& message,
                                   const MessageSPtr& reply)
{
    CMacAgentMessageFactory& factory = CMacAgentEventRegistry::GetInstance()->GetMessageFactory();
    if (IsResponseExpected(message)) {
        if (!reply.null()) {
            QS_LOG_DEBUG(s_readLog, L"Successfully processed the message=" << Widen(message.m_name));
            SendMessage(connection, reply);
            factory.PostProcessMessage(message, connection->GetConnId());
        } else {
            QS_LOG_ERROR(s_readLog, L"Failed to process the message=" << Widen(message.m_name));
        }
    } else {
        QS_LOG_DEBUG(s_readLog, L"Successfully processed the message=" << Widen(message.m_name));
    }
    factory.ReleaseMessageCache(connection->GetConnId(), message.m_id);
}

int CMacAgentReadEvHandler::ProcessReply(std::unique_ptr<CMacAgentReplyEvent> event)
{
    const ConnectionSPtr connection = event->GetConnection();
    const JSON_WRAPPER::Message& message = event->GetRequest();
    const int connId = connection->GetConnId();
    auto it = m_waiting.find(connId);
    if (it == m_waiting.end() || it->second.connection.get() != connection.get() ||
        !connection->IsConnected()) {
        // The connection ended while its request ran: nothing is written.
        QS_LOG_WARN(s_readLog, L"ConnId=" << connId << L" closed while the message=" << Widen(message.m_name)
                                          << L" ran. Its reply is dropped.");
        CMacAgentEventRegistry::GetInstance()->GetMessageFactory().ReleaseMessageCache(connId, message.m_id);
        if (it != m_waiting.end() && it->second.connection.get() == connection.get())
            m_waiting.erase(it);
        return 1;
    }
    Reply(connection, message, event->GetReply());
    // Then what waited behind it, in order, until the next request that goes
    // to the pool, behind which the rest waits again.
    Waiting waiting = std::move(it->second);
    m_waiting.erase(it);
    Answer(connection, waiting.messages);
    while (!waiting.reads.empty()) {
        auto again = m_waiting.find(connId);
        if (again != m_waiting.end()) {
            for (auto& read : waiting.reads)
                again->second.reads.push_back(std::move(read));
            return 0;
        }
        std::unique_ptr<CMacAgentReadEvent> read = std::move(waiting.reads.front());
        waiting.reads.pop_front();
        ProcessData(connection, read->GetData());
    }
    return 0;
}

int CMacAgentAsyncEvHandler::ProcessEvent(VELMAR_COMMON::Event* event)
{
    EventOwner owner(this, event);
    QS_LOG_DEBUG(s_asyncLog, L"Processing MacAgentAsyncEvent");
    auto* asyncEvent = static_cast<CMacAgentAsyncEvent*>(event);
    const MessageSPtr message = asyncEvent->GetMessage();
    if (message.null()) {
        QS_LOG_ERROR(s_asyncLog, L"SendMessage: Empty Message. Not sending message");
        return 1;
    }
    // Every connection of a fan-out shares the message; the events of one
    // fan-out run one after the other on one thread, each with its own id.
    if (message->Serialize(GetNextId(2)) != 0) {
        QS_LOG_ERROR(s_asyncLog, L"ProcessEvent: Failed to serialize the message "
                                     << Widen(message->m_name) << L". Not sending message");
        return 1;
    }
    SendMessage(asyncEvent->GetConnection(), message);
    return 0;
}

} // namespace MAC_AGENT
