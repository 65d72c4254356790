#include "SentrelPluginManager/agent/NetworkInterfaceActionListener.h"

#include <memory>
#include <new>

#include "SentrelPluginManager/agent/AgentController.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::Logging::Widen;

namespace {

VELMAR_COMMON::Logger s_log("SentrelPlugin.NetworkInterfaceActionListener");

} // namespace

CNetworkInterfaceActionListener::CNetworkInterfaceActionListener(const std::wstring& ifName,
                                                                 CAgentController* controller)
    : m_wsIfName(ifName), m_pController(controller)
{
}

CNetworkInterfaceActionListener::~CNetworkInterfaceActionListener() = default;

void CNetworkInterfaceActionListener::Queue(tagActionType type, const CUserAuthInfo* info)
{
    if (!m_pController)
        return;
    CActionSPtr action;
    try {
        action = std::make_shared<CAction>(type, m_wsIfName);
    } catch (const std::bad_alloc&) {
        if (info)
            QS_LOG_WARN(s_log, L"SetUserAuthInfo: Failed to created Action object.");
        return;
    }
    if (info)
        action->SetAuthInfo(*info);
    m_pController->Enqueue(action);
}

void CNetworkInterfaceActionListener::SetUserAuthInfo(const std::string& userName,
                                                      const std::string& password,
                                                      const std::wstring& clientCertFilePath)
{
    QS_LOG_INFO(s_log, L"SetUserAuthInfo: User auth info available for " << m_wsIfName << L" Username = "
                                                                         << Widen(userName));
    if (!clientCertFilePath.empty())
        QS_LOG_INFO(s_log,
                    L"SetUserAuthInfo: Certificate file for " << m_wsIfName << L" = " << clientCertFilePath);
    const CUserAuthInfo info(userName, password, false, clientCertFilePath);
    Queue(USER_CREDENTIALS, &info);
}

void CNetworkInterfaceActionListener::Logout()
{
    QS_LOG_INFO(s_log, L"Logout: Logout requested " << m_wsIfName);
    Queue(LOGOUT, nullptr);
}

void CNetworkInterfaceActionListener::Reconnect()
{
    QS_LOG_INFO(s_log, L"Reconnect: Reconnect requested for " << m_wsIfName);
    Queue(RECONNECT, nullptr);
}

void CNetworkInterfaceActionListener::ToggleManagedState()
{
    QS_LOG_INFO(s_log, L"ToggleManagedState: Toggle managed state requested for " << m_wsIfName);
    Queue(TOGGLE_STATE, nullptr);
}
