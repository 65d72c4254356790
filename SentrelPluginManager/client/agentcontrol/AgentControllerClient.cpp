#include "SentrelPluginManager/client/agentcontrol/AgentControllerClient.h"

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/control/KeepAliveRequest.h"
#include "JSONWrapper/messaging/control/RegisterRequest.h"
#include "SentrelPluginManager/messaging/ClientException.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace {
VELMAR_COMMON::Logger s_log("SentrelPlugin.AgentControllerClient");
} // namespace

CAgentControllerClient::CAgentControllerClient(const CHostInfo& hostInfo, const std::string& serverAddress,
                                               const VELMAR_COMMON::IpAddress& localAddress,
                                               const std::wstring& ifName, CMessageHandler* handler,
                                               IControlChannelCloseListener* listener)
    : CBaseClient(localAddress, serverAddress, ControlPort(), ifName, handler, listener), m_hostInfo(hostInfo)
{
}

CAgentControllerClient::~CAgentControllerClient() = default;

int CAgentControllerClient::ControlPort()
{
    return static_cast<int>(qs_settings::GetNumber("ControlChannelPort", 6658));
}

void CAgentControllerClient::Send(const MessageSPtr& message, const wchar_t* nullDispatcher,
                                  const wchar_t* sendFailed)
{
    CMessageRequestDispatcher* dispatcher = GetMessageDispatcher();
    if (dispatcher == nullptr) {
        QS_LOG_ERROR(s_log, nullDispatcher);
        return;
    }
    try {
        dispatcher->SendNotification(message);
    } catch (const ClientException& e) {
        QS_LOG_ERROR(s_log, sendFailed << Widen(e.what()));
    }
}

void CAgentControllerClient::Register(bool requestAck)
{
    auto* request = new JSON_WRAPPER::CRegisterRequest(
        GetLocalAddress().toString(), m_hostInfo.m_sOS, VELMAR_COMMON::SystemUtils::GetAgentShortName(),
        m_hostInfo.m_sHostId, GetOpaqueAuthState(), requestAck);
    MessageSPtr message(request);
    QS_LOG_INFO(s_log, L"Register: Sending " << Widen(request->ToString()));
    Send(message, L"Register: Failed to create Register Message. Message Dispatcher is null",
         L"Register: Could not send Register message - ");
}

void CAgentControllerClient::KeepAlive(bool requestAck)
{
    auto* request = new JSON_WRAPPER::CKeepAliveRequest(requestAck);
    MessageSPtr message(request);
    QS_LOG_DEBUG(s_log, L"KeepAlive: Sending " << Widen(request->ToString()));
    Send(message, L"KeepAlive: Failed to create KeepAlive Message. Message Dispatcher is null",
         L"KeepAlive: Could not send Keep alive message - ");
}
