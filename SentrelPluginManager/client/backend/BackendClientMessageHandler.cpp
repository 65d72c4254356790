#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"

#include <cstdint>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/agentservice/AgentServiceStatusMessages.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "JSONWrapper/messaging/backend/DisplayMessageRequest.h"
#include "JSONWrapper/messaging/backend/InterfaceRequest.h"
#include "JSONWrapper/messaging/backend/NotifyHealthStatusChangeRequest.h"
#include "JSONWrapper/messaging/backend/ReloadSentrelPluginRequest.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Settings/Settings.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::Logging::Widen;
namespace Logging = VELMAR_COMMON::Logging;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.BackendClientMessageHandler");

const wchar_t kNoControl[] = L"ProcessNotificationMessage: Agent Control not set.";
const std::size_t kShownCharacters = 512;

// What a log line shows of a text that came from a service.
std::wstring Shown(const std::wstring& text)
{
    if (text.size() <= kShownCharacters)
        return text;
    return text.substr(0, kShownCharacters) + L"... (" + std::to_wstring(text.size()) + L" characters)";
}

// Cuts text to the cap of characters, logging what was cut.
void CapWide(std::wstring& text, const wchar_t* what)
{
    const std::size_t cap = CBackendClientMessageHandler::TextCap();
    if (text.size() <= cap)
        return;
    QS_LOG_WARN(s_log, L"ProcessNotificationMessage: " << what << L" of " << text.size()
                                                       << L" characters cut to " << cap << L".");
    text.resize(cap);
}

// The same for UTF-8 text: cut before the first byte of the character past the cap.
void CapUtf8(std::string& text, const wchar_t* what)
{
    const std::size_t cap = CBackendClientMessageHandler::TextCap();
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters++ == cap) {
            QS_LOG_WARN(s_log, L"ProcessNotificationMessage: " << what << L" of " << text.size()
                                                               << L" bytes cut to " << cap
                                                               << L" characters.");
            text.resize(i);
            return;
        }
    }
}

void NotDecoded(const MessageSPtr& message)
{
    QS_LOG_ERROR(s_log, L"ProcessNotificationMessage: Failed to decode "
                            << Widen(message->m_name) << L" message (type " << message->m_type
                            << L"); ignored.");
}

// The content bytes of a DisplayMessage: 4-byte little-endian code points; a
// remainder of 1 to 3 bytes is dropped.
std::wstring CodePoints(const std::string& bytes)
{
    std::wstring text;
    text.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t code = 0;
        for (int b = 3; b >= 0; --b)
            code = (code << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
        text.push_back(static_cast<wchar_t>(code));
    }
    return text;
}

} // namespace

CBackendClientMessageHandler::CBackendClientMessageHandler(bool serviceBuild) : m_bServiceBuild(serviceBuild)
{
}

CBackendClientMessageHandler::~CBackendClientMessageHandler() {}

std::size_t CBackendClientMessageHandler::TextCap()
{
    return static_cast<std::size_t>(qs_settings::GetNumber("AgentNoticeTextCap", 4096));
}

long long CBackendClientMessageHandler::ReloadWaitCap()
{
    const unsigned long long cap = qs_settings::GetNumber("ReloadWaitCapSecs", 3600);
    return cap > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<long long>(cap);
}

void CBackendClientMessageHandler::SetClientInfoCollector(
    const std::shared_ptr<CBackendClientInfoCollector>& collector)
{
    m_pCollector = collector;
}

void CBackendClientMessageHandler::ProcessResponse(const MessageSPtr& message)
{
    QS_LOG_INFO(s_log,
                L"ProcessResponse: Message Name = " << Widen(message->m_name) << L" Id = " << message->m_id);
    if (!m_pCollector) {
        QS_LOG_ERROR(s_log, L"ProcessResponse: Client Info Collector object is null");
        return;
    }
    m_pCollector->ProcessResponse(message);
}

void CBackendClientMessageHandler::ProcessNotificationMessage(const MessageSPtr& message)
{
    QS_LOG_INFO(s_log, L"ProcessNotificationMessage: Notification message. Name = "
                           << Widen(message->m_name) << L", Id = " << message->m_id << L", Type = "
                           << message->m_type);
    IAgentControl* control = m_pAgentControl.load();
    switch (message->m_type) {
    case MT_BANNER:
        return OnBanner(message, control);
    case MT_INTERFACE_UP:
        return OnInterfaceChange(message, control, true);
    case MT_INTERFACE_DOWN:
        return OnInterfaceChange(message, control, false);
    case MT_NOTIFY_HEALTH_STATUS_CHANGE:
        return OnHealthChange(message, control);
    case MT_DISPLAY_MESSAGE:
        return OnDisplayMessage(message, control);
    case MT_PING_REQUEST:
        QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received PingRequst Message. ");
        return;
    case MT_RELOAD_SENTREL_PLUGIN:
        if (m_bServiceBuild)
            break;
        return OnReload(message, control);
    case MT_AGENT_SERVICE_STATUS_MESSAGE:
        return OnServiceStatus(message, control);
    case MT_AGENT_HEALTH_STATUS: {
        QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentHealthStatus message");
        CAgentHealthStatus part;
        part.Deserialize(message->m_content);
        if (!part.IsBodyDecoded())
            return NotDecoded(message);
        return HandleHealthStatus(part, control, false);
    }
    case MT_AGENT_BUTTONS_STATE: {
        CAgentButtonsState part;
        part.Deserialize(message->m_content);
        if (!part.IsBodyDecoded())
            return NotDecoded(message);
        return HandleButtonsState(part, control);
    }
    case MT_AGENT_UPGRADE_INFO: {
        CAgentUpgradeInfo part;
        part.Deserialize(message->m_content);
        if (!part.IsBodyDecoded())
            return NotDecoded(message);
        return HandleUpgradeInfo(part, control);
    }
    case MT_AGENT_NOTIFY_MESSAGE: {
        CAgentNotifyMessage part;
        part.Deserialize(message->m_content);
        if (!part.IsBodyDecoded())
            return NotDecoded(message);
        return HandleNotifyMessage(part, control);
    }
    case MT_AGENT_DIAGNOSTIC_LOG_MESSAGE:
        return OnDiagnosticLog(message, control);
    case MT_AGENT_UPDATE_AGENT_SETTINGS:
        return OnAgentSettings(message, control);
    case MT_AGENT_SERVICE_MESSAGE:
        return OnServiceMessage(message, control);
    case MT_AGENT_UPDATE_STATUS_MESSAGE:
        return OnUpdateStatus(message, control);
    default:
        break;
    }
    QS_LOG_ERROR(s_log, L"ProcessNotificationMessage: Unknown message type - " << message->m_type);
    throw MessageException("Unknown message type");
}

void CBackendClientMessageHandler::OnBanner(const MessageSPtr& message, IAgentControl* control)
{
    CBannerMessage banner;
    if (banner.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received Banner Message. OS="
                            << Logging::LogExcerpt(banner.GetOS()) << L", Server="
                            << Logging::LogExcerpt(banner.GetServer()) << L", Version="
                            << Logging::LogExcerpt(banner.GetVersion()));
    const std::string clientId = banner.GetClientId();
    // The request client stamps its requests from the store, with or without
    // an agent control; an empty id changes nothing.
    if (!clientId.empty())
        CClientIdStore::Instance().Set(banner.GetServer(), clientId);
    if (!control) {
        QS_LOG_ERROR(s_log, kNoControl);
        return;
    }
    if (!clientId.empty())
        control->SetClientId(banner.GetServer(), clientId);
}

void CBackendClientMessageHandler::OnInterfaceChange(const MessageSPtr& message, IAgentControl* control,
                                                     bool up)
{
    CInterfaceRequest request(up ? MT_INTERFACE_UP : MT_INTERFACE_DOWN);
    if (request.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    const CClientNetworkInterface& iface = request.GetNetworkInterfaceInfo();
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received "
                            << (up ? L"InterfaceUp" : L"InterfaceDown") << L" Message. IfName="
                            << Shown(iface.m_wsIfName) << L", IP Address="
                            << Logging::LogExcerpt(iface.m_sIpAddress));
    if (iface.m_sIpAddress.empty())
        throw MessageException(up ? "Invalid InterfaceUp request" : "Invalid InterfaceDown request");
    if (!control) {
        QS_LOG_ERROR(s_log, kNoControl);
        throw MessageException("AgentControl Not set");
    }
    if (up)
        control->InterfaceUp(iface);
    else
        control->InterfaceDown(iface.m_wsIfName, true);
}

void CBackendClientMessageHandler::OnHealthChange(const MessageSPtr& message, IAgentControl* control)
{
    CNotifyHealthStatusChangeRequest request;
    if (request.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    if (!control) {
        QS_LOG_ERROR(s_log, kNoControl);
        throw MessageException("AgentControl Not set");
    }
    control->HealthInfoChanged(request.GetForceHealthCheck());
}

void CBackendClientMessageHandler::OnDisplayMessage(const MessageSPtr& message, IAgentControl* control)
{
    CDisplayMessageRequest request;
    if (request.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    const std::wstring wide = CodePoints(request.GetMessageContent());
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received DisplayMessage from backend. Level="
                            << Logging::LogExcerpt(request.GetLevel()) << L", Content=" << Shown(wide));
    std::string content = StringUtils::convertWideStringToString(wide, false);
    CapUtf8(content, L"DisplayMessage content");
    if (request.GetLevel().empty() || content.empty())
        return;
    if (!control) {
        QS_LOG_ERROR(s_log, kNoControl);
        throw MessageException("AgentControl Not set");
    }
    control->DisplayMessage(request.GetLevel(), content);
}

void CBackendClientMessageHandler::OnReload(const MessageSPtr& message, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received ReloadSentrelPlugin message");
    CReloadSentrelPluginRequest request;
    if (request.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received ReloadSentrelPlugin Message - "
                            << request.ToString());
    const long long wait = request.GetWaitTime();
    if (wait < 0 || wait > ReloadWaitCap()) {
        QS_LOG_ERROR(s_log, L"ProcessNotificationMessage: Refusing ReloadSentrelPlugin with wait time "
                                << wait << L" seconds (allowed 0 to " << ReloadWaitCap() << L").");
        return;
    }
    if (!control) {
        QS_LOG_ERROR(s_log,
                     L"ProcessNotificationMessage: Agent Control not set for ReloadSentrelPlugin Message.");
        return;
    }
    control->ReloadSentrelPlugin(static_cast<int>(wait));
}

void CBackendClientMessageHandler::OnServiceStatus(const MessageSPtr& message, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentServiceStatusMessage message");
    CAgentServiceStatusMessage status;
    if (status.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    CAgentHealthStatus health = status.GetAgentHealthStatus();
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentHealthStatus Message - "
                            << Shown(health.ToString()));
    HandleHealthStatus(health, control, true);
    CAgentNotifyMessage notify = status.GetAgentNotifyMessage();
    HandleNotifyMessage(notify, control);
    HandleUpgradeInfo(status.GetAgentUpgradeInfo(), control);
    HandleButtonsState(status.GetAgentButtonsState(), control);
}

void CBackendClientMessageHandler::HandleHealthStatus(CAgentHealthStatus& part, IAgentControl* control,
                                                      bool inAggregate)
{
    if (part.m_eHealthState == VELMAR_COMMON::NOTSET || part.m_sIfName.empty()) {
        QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Ignoring AgentHealthStatus message as health state "
                            L"is not set or Interface Name is empty.");
        return;
    }
    CHealthEvaluationResponse result;
    result.SetHealthState(part.m_eHealthState);
    result.SetRemediationURL(part.m_sRemediationURL);
    result.SetSuccess(!part.m_bIsError);
    // A failed or not healthy result never reads as healthy.
    result.SetHealthy(!part.m_bIsError && part.m_eHealthState == VELMAR_COMMON::HEALTHY);
    for (std::wstring& text : part.m_messages)
        CapWide(text, L"Health message");
    result.AddMessages(part.m_messages);
    if (part.m_bIsError) {
        CapWide(part.m_sErrorMessage, L"Health error message");
        result.AddMessage(part.m_sErrorMessage);
    }
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentHealthStatus Message. Health Result - "
                            << Shown(result.ToString()));
    if (!control) {
        if (inAggregate)
            QS_LOG_ERROR(s_log,
                         L"ProcessNotificationMessage: Agent Control not set for AgentHealthStatus Message.");
        else
            QS_LOG_ERROR(s_log, kNoControl);
        return;
    }
    control->AgentHealthStatus(part.m_sIfName, result);
}

void CBackendClientMessageHandler::HandleButtonsState(const CAgentButtonsState& part, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentButtonsState Message - "
                            << Shown(part.ToString()));
    if (part.m_sIfName.empty()) {
        QS_LOG_DEBUG(
            s_log,
            L"ProcessNotificationMessage: Ignoring AgentButtonsState message as Interface Name is empty.");
        return;
    }
    if (!control) {
        QS_LOG_ERROR(s_log,
                     L"ProcessNotificationMessage: Agent Control not set for AgentButtonsState Message.");
        return;
    }
    control->AgentButtonsState(part.m_sIfName, part.m_iButtonsState);
}

void CBackendClientMessageHandler::HandleUpgradeInfo(const CAgentUpgradeInfo& part, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentUpgradeInfo Message - "
                            << Shown(part.ToString()));
    if (part.m_sAgentVersion.empty() || part.m_sIfName.empty()) {
        QS_LOG_DEBUG(s_log,
                     L"ProcessNotificationMessage: Ignoring AgentUpgradeInfo message as Agent Version or "
                     L"Interface Name is empty.");
        return;
    }
    if (!control) {
        QS_LOG_ERROR(s_log,
                     L"ProcessNotificationMessage: Agent Control not set for AgentUpgradeInfo Message.");
        return;
    }
    control->AgentUpgradeInfo(part.m_sIfName, part.m_sAgentVersion, part.m_sUpgradeAction,
                              part.m_sInstallerURL);
}

void CBackendClientMessageHandler::HandleNotifyMessage(CAgentNotifyMessage& part, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentNotifyMessage Message - "
                            << Shown(part.ToString()));
    if (part.m_sIfName.empty()) {
        QS_LOG_DEBUG(
            s_log,
            L"ProcessNotificationMessage: Ignoring AgentNotifyMessage message as Interface Name is empty.");
        return;
    }
    if (!control) {
        QS_LOG_ERROR(s_log,
                     L"ProcessNotificationMessage: Agent Control not set for AgentNotifyMessage Message.");
        return;
    }
    CapWide(part.m_sMessage, L"Notify message");
    control->AgentNotifyMessage(part.m_sIfName, part.m_sMessage, part.m_sInfoURL);
}

void CBackendClientMessageHandler::OnDiagnosticLog(const MessageSPtr& message, IAgentControl* control)
{
    CAgentDiagnosticLogMessage m;
    if (m.Deserialize(message->m_content) != 0)
        return NotDecoded(message);
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentDiagnosticLogMessage Message - "
                            << Shown(m.ToString()));
    if (m.m_sMessage.empty()) {
        QS_LOG_DEBUG(
            s_log,
            L"ProcessNotificationMessage: Ignoring AgentDiagnosticLogMessage message as message is empty.");
        return;
    }
    if (!control) {
        QS_LOG_ERROR(
            s_log,
            L"ProcessNotificationMessage: Agent Control not set for AgentDiagnosticLogMessage Message.");
        return;
    }
    CapWide(m.m_sMessage, L"Diagnostic log message");
    control->AgentDiagnosticLogMessage(m.m_iLevel, m.m_sMessage);
}

void CBackendClientMessageHandler::OnAgentSettings(const MessageSPtr& message, IAgentControl* control)
{
    CAgentUpdateAgentSettings m;
    m.Deserialize(message->m_content);
    if (!m.IsBodyDecoded())
        return NotDecoded(message);
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentUpdateAgentSettings Message - "
                            << Shown(m.ToString()));
    if (!control) {
        QS_LOG_ERROR(
            s_log,
            L"ProcessNotificationMessage: Agent Control not set for AgentUpdateAgentSettings Message.");
        return;
    }
    const tagAgentSettings settings(m.m_settings);
    control->AgentUpdateAgentSettings(m.m_sIfName, settings);
}

void CBackendClientMessageHandler::OnServiceMessage(const MessageSPtr& message, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentServiceMessage message");
    CAgentServiceMessage m;
    m.Deserialize(message->m_content);
    if (!m.IsBodyDecoded())
        return NotDecoded(message);
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentServiceMessage Message. Message Type - "
                            << m.m_iServiceMessageType);
    if (!control) {
        QS_LOG_ERROR(s_log,
                     L"ProcessNotificationMessage: Agent Control not set for AgentServiceMessage Message.");
        return;
    }
    if (m.m_iServiceMessageType != CAgentServiceMessage::kInterfaceDown) {
        QS_LOG_WARN(s_log,
                    L"ProcessNotificationMessage: Received AgentServiceMessage Message with unknown message "
                    L"Type - "
                        << m.m_iServiceMessageType);
        return;
    }
    control->InterfaceDown(m.m_sIfName, false);
}

void CBackendClientMessageHandler::OnUpdateStatus(const MessageSPtr& message, IAgentControl* control)
{
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentUpdateStatusMessage message");
    CAgentUpdateStatusMessage m;
    m.Deserialize(message->m_content);
    if (!m.IsBodyDecoded())
        return NotDecoded(message);
    const StatusUpdateInfo info(m.m_sLevel, m.m_sMessage, 0, 0);
    QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Received AgentUpdateStatusMessage Message - "
                            << Shown(m.ToString()));
    if (!control) {
        QS_LOG_ERROR(
            s_log,
            L"ProcessNotificationMessage: Agent Control not set for AgentUpdateStatusMessage Message.");
        return;
    }
    control->AgentUpdateStatus(info);
}
