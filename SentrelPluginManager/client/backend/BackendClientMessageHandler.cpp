#include "SentrelPluginManager/client/backend/BackendClientMessageHandler.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/agentservice/AgentServiceMessages.h"
#include "JSONWrapper/messaging/backend/BannerMessage.h"
#include "SentrelPluginManager/client/backend/ClientIdStore.h"
#include "common/Logging/Log.h"

using namespace JSON_WRAPPER;
using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.BackendClientMessageHandler");
} // namespace

CBackendClientMessageHandler::CBackendClientMessageHandler() {}

CBackendClientMessageHandler::~CBackendClientMessageHandler() {}

void CBackendClientMessageHandler::SetClientInfoCollector(
    const std::shared_ptr<CBackendClientInfoCollector>& collector)
{
    m_pCollector = collector;
}

void CBackendClientMessageHandler::ProcessResponse(const MessageSPtr& message)
{
    if (!m_pCollector) {
        QS_LOG_ERROR(s_log, L"ProcessResponse: Client Info Collector object is null");
        return;
    }
    QS_LOG_INFO(s_log,
                L"ProcessResponse: Message Name = " << Widen(message->m_name) << L" Id = " << message->m_id);
    m_pCollector->ProcessResponse(message);
}

void CBackendClientMessageHandler::ProcessNotificationMessage(const MessageSPtr& message)
{
    if (message->m_type == MT_BANNER) {
        CBannerMessage banner;
        if (banner.Deserialize(message->m_content) != 0) {
            QS_LOG_ERROR(s_log, L"ProcessNotificationMessage: Banner does not decode; ignored.");
            return;
        }
        if (banner.GetClientId().empty())
            return;
        CClientIdStore::Instance().Set(banner.GetServer(), banner.GetClientId());
        if (m_pAgentControl)
            m_pAgentControl->SetClientId(banner.GetServer(), banner.GetClientId());
        return;
    }
    if (!m_pAgentControl) {
        QS_LOG_WARN(s_log, L"ProcessNotificationMessage: Agent Control not set.");
        return;
    }
    switch (message->m_type) {
    case MT_AGENT_DIAGNOSTIC_LOG_MESSAGE: {
        CAgentDiagnosticLogMessage m;
        if (m.Deserialize(message->m_content) != 0 || m.m_sMessage.empty()) {
            QS_LOG_DEBUG(s_log,
                         L"ProcessNotificationMessage: Ignoring AgentDiagnosticLogMessage message as message "
                         L"is empty.");
            return;
        }
        m_pAgentControl->AgentDiagnosticLogMessage(m.m_iLevel, m.m_sMessage);
        return;
    }
    case MT_AGENT_UPDATE_AGENT_SETTINGS: {
        CAgentUpdateAgentSettings m;
        m.Deserialize(message->m_content);
        m_pAgentControl->AgentUpdateAgentSettings(m.m_sIfName, m.m_settings);
        return;
    }
    case MT_AGENT_SERVICE_MESSAGE: {
        CAgentServiceMessage m;
        m.Deserialize(message->m_content);
        if (m.m_iServiceMessageType == CAgentServiceMessage::kInterfaceDown)
            m_pAgentControl->InterfaceDown(m.m_sIfName, false);
        else
            QS_LOG_WARN(s_log,
                        L"ProcessNotificationMessage: Received AgentServiceMessage Message with unknown "
                        L"message Type - "
                            << m.m_iServiceMessageType);
        return;
    }
    case MT_AGENT_UPDATE_STATUS_MESSAGE: {
        CAgentUpdateStatusMessage m;
        m.Deserialize(message->m_content);
        m_pAgentControl->AgentUpdateStatus(StatusUpdateInfo(m.m_sLevel, m.m_sMessage, 0, 0));
        return;
    }
    default:
        QS_LOG_DEBUG(s_log, L"ProcessNotificationMessage: Not handled here: " << Widen(message->m_name));
    }
}
