#include "SentrelPluginManager/client/agentcontrol/ControlChannelMessageHandler.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "SentrelPluginManager/auth/AuthSessionControl.h"
#include "SentrelPluginManager/client/agentcontrol/InfoUrlCheck.h"
#include "common/HttpClientWrapper/AgentException.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::LogExcerpt;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.ControlChannelMessageHandler");

} // namespace

CControlChannelMessageHandler::CControlChannelMessageHandler(IAuthSessionControl* session)
    : CMessageHandler(FrameCap()), m_pSession(session)
{
}

CControlChannelMessageHandler::~CControlChannelMessageHandler() = default;

std::uint64_t CControlChannelMessageHandler::FrameCap()
{
    return qs_settings::GetNumber("ControlChannelFrameCap", 65536);
}

void CControlChannelMessageHandler::SetServerHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(m_hostMutex);
    m_sServerHost = host;
}

std::string CControlChannelMessageHandler::GetServerHost()
{
    std::lock_guard<std::mutex> lock(m_hostMutex);
    return m_sServerHost;
}

void CControlChannelMessageHandler::ProcessResponse(const MessageSPtr& message)
{
    if (!message.null())
        QS_LOG_DEBUG(s_log, L"ProcessResponse: Ignoring reply type=" << static_cast<int>(message->m_type)
                                                                     << L" id=" << message->m_id);
}

bool CControlChannelMessageHandler::DecodeRequest(const MessageSPtr& message,
                                                  JSON_WRAPPER::CControlServerRequest* request,
                                                  const wchar_t* failure)
{
    JSON_WRAPPER::MessageObj content(message->m_content);
    if (request->Deserialize(content) != 0) {
        QS_LOG_ERROR(s_log, failure);
        return false;
    }
    const std::string url = request->GetInfoUrl();
    if (!url.empty() && !InfoUrlCheck::IsOnServer(url, GetServerHost())) {
        QS_LOG_WARN(s_log, L"ProcessNotificationMessage: Info URL is not https on the channel's server. "
                           L"Passing the request on without it. URL="
                               << LogExcerpt(url));
        request->SetInfoUrl(std::string());
    }
    return true;
}

void CControlChannelMessageHandler::ProcessNotificationMessage(const MessageSPtr& message)
{
    if (message.null()) {
        QS_LOG_ERROR(s_log, L"ProcessNotificationMessage: Null message received.");
        return;
    }
    if (m_pSession == nullptr) {
        QS_LOG_ERROR(s_log, L"ProcessNotificationMessage: Auth Session Control is Null.");
        return;
    }
    const int type = static_cast<int>(message->m_type);
    QS_LOG_INFO(s_log, L"ProcessNotificationMessage: Received message: " << type);
    switch (message->m_type) {
    case JSON_WRAPPER::MT_BOUNCE: {
        JSON_WRAPPER::CBounceRequest request;
        if (DecodeRequest(message, &request, L"ProcessNotificationMessage: Failed to parse Bounce message"))
            m_pSession->Bounce(request);
        return;
    }
    case JSON_WRAPPER::MT_NOTIFICATION: {
        JSON_WRAPPER::CNotificationRequest request;
        if (DecodeRequest(message, &request,
                          L"ProcessNotificationMessage: Failed to parse Notification message"))
            m_pSession->Notify(request);
        return;
    }
    case JSON_WRAPPER::MT_RESTART_SESSION: {
        JSON_WRAPPER::CRestartSessionRequest request;
        if (DecodeRequest(message, &request,
                          L"ProcessNotificationMessage: Failed to parse RestartSession message"))
            m_pSession->RestartSession(request);
        return;
    }
    case JSON_WRAPPER::MT_REGISTER_ACK:
        m_pSession->UpdateRegisterAckQueue();
        return;
    case JSON_WRAPPER::MT_KEEP_ALIVE_ACK:
        m_pSession->UpdateKeepAliveAckQueue();
        return;
    default:
        throw VELMAR_COMMON::AgentException("Unexpected message name=" + std::to_string(type));
    }
}
