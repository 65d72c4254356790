// The notification senders of the agent service's local server.
#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "SentrelAgentService/AgentBackendOpsIf.h"
#include "SentrelAgentService/server/AgentBackendEventRegistry.h"
#include "SentrelAgentService/server/AgentBackendMessageHandler.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace AGENT_SERVICE {

namespace {

// Turns events of the agent service into messages and hands them to the acceptor, which pushes
// them to the connected clients. Most senders take the same path: CreateIfClients makes an empty
// message, MakeNotification gives a typed view of it, the sender fills the fields, and Post passes
// it on under a lock. The health check sender has the client operations fill its message, and the
// update status sender builds its message directly. A null message or view ends the path early,
// after the step that failed has logged why.
VELMAR_COMMON::Logger s_log("SentrelAgentService.AgentBackendMessageHandler");

} // namespace

MessageSPtr CAgentBackendMessageHandler::CreateIfClients(int type, const wchar_t* sender, const wchar_t* what)
{
    // This only saves building a message nobody can get. The count includes a connection that is
    // accepted but not yet registered, and a client may leave before the post, so passing this
    // check does not mean delivery: the result of Post decides.
    if (GetNumberOfConnectedClients() < 1) {
        QS_LOG_WARN(s_log, sender << L": No client connected. Not sending notification message");
        return MessageSPtr();
    }
    MessageSPtr message = CAgentBackendEventRegistry::GetInstance()->GetMessageFactory().CreateMessage(
        static_cast<JSON_WRAPPER::MessageType>(type));
    // The null pointer is still returned after the log line, so a caller cannot tell a failed
    // creation from having no client; only the log does.
    if (message.null())
        QS_LOG_ERROR(s_log, sender << L": Failed to create " << what
                                   << L" Message object. Not sending notification message");
    return message;
}

// Returns a borrowed pointer into the object that message owns, so the caller must keep message
// alive while filling the fields. The template is defined in this source file, so a sender in
// another one could not instantiate it from there.
template <class T>
T* CAgentBackendMessageHandler::MakeNotification(const MessageSPtr& message, const wchar_t* sender,
                                                 const wchar_t* what)
{
    // Silent, because CreateIfClients has already logged the reason for a null message.
    if (message.null())
        return nullptr;
    // The type constant given to CreateIfClients and T must name the same message, for example
    // MT_AGENT_BUTTONS_STATE and CAgentButtonsState. The compiler cannot check the pair; a
    // mismatch shows up here as null and the notification is not sent.
    T* typed = dynamic_cast<T*>(message.get());
    if (!typed)
        QS_LOG_ERROR(s_log, sender << L": " << what << L" Object is null");
    return typed;
}

bool CAgentBackendMessageHandler::Post(const MessageSPtr& message, bool firstOnly)
{
    // Held for the whole call, so posts from different threads go through one after another. The
    // mutex is not recursive: nothing called from PostAsyncNotification on this thread may send
    // another notification.
    std::lock_guard<std::mutex> lock(m_notificationLock);
    return m_acceptor.PostAsyncNotification(message, true, firstOnly);
}

// Returns nothing, so a caller learns of a skipped or undelivered result only from the log; the
// result of Post is dropped too.
void CAgentBackendMessageHandler::SendHealthCheckResultNotification()
{
    const wchar_t* const sender = L"SendHealthCheckResultNotification";
    if (GetNumberOfConnectedClients() < 1) {
        QS_LOG_WARN(s_log, sender << L": No client connected. Not sending health check results");
        return;
    }
    CAgentBackendEventRegistry* registry = CAgentBackendEventRegistry::GetInstance();
    MessageSPtr message = registry->GetMessageFactory().CreateMessage(JSON_WRAPPER::MT_AGENT_HEALTH_STATUS);
    if (message.null()) {
        QS_LOG_ERROR(s_log,
                     sender << L": Failed to create AgentHealthStatus Message object. Not sending Last "
                               L"Health Check Result");
        return;
    }
    CAgentBackendOpsIf* operations = registry->GetClientOps();
    if (!operations) {
        QS_LOG_ERROR(s_log, sender << L": AgentBackendOpsIf is NULL. Not sending Last Health Check Result");
        return;
    }
    // The callee fills the object that message points to, the same one that is posted below. A
    // false answer means there is no status to report, so it is logged as information and nothing
    // goes out.
    if (!operations->GetAgentHealthStatusMsg(message)) {
        QS_LOG_INFO(s_log,
                    sender << L": GetAgentHealthStatusMsg failed. Not sending Last Health Check Result");
        return;
    }
    QS_LOG_INFO(s_log, sender << L": Sending health check results");
    Post(message, false);
}

bool CAgentBackendMessageHandler::SendAgentUpgradeInfoNotification(const std::wstring& ifName,
                                                                   const std::string& agentVersion,
                                                                   const std::string& upgradeAction,
                                                                   const std::string& installerUrl)
{
    const wchar_t* const sender = L"SendAgentUpgradeInfoNotification";
    MessageSPtr message = CreateIfClients(JSON_WRAPPER::MT_AGENT_UPGRADE_INFO, sender, L"AgentUpgradeInfo");
    auto* info = MakeNotification<JSON_WRAPPER::CAgentUpgradeInfo>(message, sender, L"AgentUpgradeInfo");
    // Null stands for no client, a failed creation or a wrong type; all three give the caller
    // false.
    if (!info)
        return false;
    info->m_sIfName = ifName;
    info->m_sAgentVersion = agentVersion;
    info->m_sUpgradeAction = upgradeAction;
    info->m_sInstallerURL = installerUrl;
    QS_LOG_INFO(s_log, sender << L": Sending the upgrade info to the first connected client only");
    // With two clients connected, only the first gets the offer; once it has gone, the next offer
    // goes to the other. False tells the caller that the offer reached nobody and may be kept for
    // later.
    return Post(message, true);
}

bool CAgentBackendMessageHandler::SendAgentNotifyNotification(const std::wstring& ifName,
                                                              const std::wstring& text,
                                                              const std::wstring& url)
{
    const wchar_t* const sender = L"SendAgentNotifyNotification";
    MessageSPtr message =
        CreateIfClients(JSON_WRAPPER::MT_AGENT_NOTIFY_MESSAGE, sender, L"AgentNotifyMessage");
    // A failed cast is logged under GetAgentNotifyMessageMsg, while a missing client or failed
    // creation is logged under the sender's own name. Search for both when tracing a lost notice.
    auto* notice = MakeNotification<JSON_WRAPPER::CAgentNotifyMessage>(message, L"GetAgentNotifyMessageMsg",
                                                                       L"AgentNotifyMessage");
    if (!notice)
        return false;
    notice->m_sIfName = ifName;
    notice->m_sMessage = text;
    // The URL field is a narrow string, unlike the interface name and the text, which stay wide.
    notice->m_sInfoURL = StringUtils::convertWideStringToString(url);
    return Post(message, false);
}

bool CAgentBackendMessageHandler::SendDiagnosticLogMsgNotification(int level, const std::wstring& text)
{
    const wchar_t* const sender = L"SendDiagnosticLogMsgNotification";
    MessageSPtr message =
        CreateIfClients(JSON_WRAPPER::MT_AGENT_DIAGNOSTIC_LOG_MESSAGE, sender, L"AgentDiagnosticLogMessage");
    auto* log = MakeNotification<JSON_WRAPPER::CAgentDiagnosticLogMessage>(message, sender,
                                                                           L"AgentDiagnosticLogMessage");
    if (!log)
        return false;
    log->m_sMessage = text;
    // The level is passed on as given, with no range check or filtering here.
    log->m_iLevel = level;
    return Post(message, false);
}

bool CAgentBackendMessageHandler::SendUpdateAgentSettingsNotification(const std::wstring& ifName,
                                                                      const tagAgentSettings& settings)
{
    const wchar_t* const sender = L"SendUpdateAgentSettingsNotification";
    MessageSPtr message =
        CreateIfClients(JSON_WRAPPER::MT_AGENT_UPDATE_AGENT_SETTINGS, sender, L"AgentUpdateAgentSettings");
    auto* update = MakeNotification<JSON_WRAPPER::CAgentUpdateAgentSettings>(message, sender,
                                                                             L"AgentUpdateAgentSettings");
    if (!update)
        return false;
    update->m_sIfName = ifName;
    update->m_settings = settings;
    return Post(message, false);
}

bool CAgentBackendMessageHandler::SendAgentButtonsStateNotification(const std::wstring& ifName, int bits)
{
    const wchar_t* const sender = L"SendAgentButtonsStateNotification";
    MessageSPtr message = CreateIfClients(JSON_WRAPPER::MT_AGENT_BUTTONS_STATE, sender, L"AgentButtonsState");
    auto* buttons = MakeNotification<JSON_WRAPPER::CAgentButtonsState>(message, sender, L"AgentButtonsState");
    if (!buttons)
        return false;
    buttons->m_sIfName = ifName;
    // The bits are carried over unchanged as an unsigned value: 5 stays 5, and -1 becomes
    // 4294967295, with all 32 bits set.
    buttons->m_iButtonsState = static_cast<std::uint32_t>(bits);
    return Post(message, false);
}

bool CAgentBackendMessageHandler::SendInterfaceDownNotification(const std::wstring& ifName)
{
    const wchar_t* const sender = L"SendInterfaceDownNotification";
    MessageSPtr message =
        CreateIfClients(JSON_WRAPPER::MT_AGENT_SERVICE_MESSAGE, sender, L"AgentServiceMessage");
    auto* down =
        MakeNotification<JSON_WRAPPER::CAgentServiceMessage>(message, sender, L"AgentServiceMessage");
    if (!down)
        return false;
    down->m_sIfName = ifName;
    // Interface down has no message type of its own: it is a general service message told apart by
    // this field, which clients receive as 4.
    down->m_iServiceMessageType = JSON_WRAPPER::CAgentServiceMessage::kInterfaceDown;
    return Post(message, false);
}

bool CAgentBackendMessageHandler::SendUpdateStatusNotification(const std::wstring& level,
                                                               const std::wstring& status)
{
    if (GetNumberOfConnectedClients() < 1) {
        QS_LOG_WARN(s_log,
                    L"SendUpdateStatusNotification: No client connected. Not sending notification message");
        return false;
    }
    auto* update = new JSON_WRAPPER::CAgentUpdateStatusMessage();
    // Takes ownership at once, before the assignments below, which could throw. The raw pointer
    // stays usable for filling the fields as long as message lives. The interface name is not set,
    // so clients receive it empty.
    MessageSPtr message(update);
    update->m_sLevel = level;
    update->m_sMessage = status;
    return Post(message, false);
}

} // namespace AGENT_SERVICE
