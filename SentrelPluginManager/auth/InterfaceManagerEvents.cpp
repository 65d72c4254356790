// The interface manager's server requests and control-connection events, in
// their plain forms.
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/agent/ControllerNotification.h"
#include "SentrelPluginManager/auth/AuthRuntime.h"
#include "SentrelPluginManager/auth/InterfaceManager.h"
#include "SentrelPluginManager/client/backend/ClientInfoCollector.h"
#include "SentrelPluginManager/client/http/URL.h"
#include "SentrelPluginManager/ui/InterfaceStateListener.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::IpAddress;
using VELMAR_COMMON::Logger;
using VELMAR_COMMON::SystemUtils;
using VELMAR_COMMON::Logging::Widen;

namespace {

Logger logger("SentrelPlugin.InterfaceManager");

} // namespace

void CInterfaceManager::HandleNotification(const CNotificationRequestSPtr& /*request*/)
{
    QS_LOG_INFO(logger, L"HandleNotification: Notification for " << GetName());
}

void CInterfaceManager::HandleBounce(const CBounceRequestSPtr& /*request*/)
{
    Guarded(L"HandleBounce", [this] {
        m_bNotifyReadyForAuth = true;
        m_spAuthSession->Logout();
        if (m_pClientInfoCollector)
            m_pClientInfoCollector->BounceInterface(GetInterfaceName());
        SetState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleRestartSession(const CRestartSessionRequestSPtr& /*request*/)
{
    Guarded(L"HandleRestartSession", [this] {
        if (m_eState != AUTH_COMPLETE)
            return;
        m_bNotifyReadyForAuth = true;
        SetState(AUTH_SERVER_DISCOVERY);
    });
}

void CInterfaceManager::HandleControlConnectionDown()
{
    Guarded(L"HandleControlConnectionDown", [this] {
        QS_LOG_INFO(logger, L"HandleControlConnectionDown: Control connection down for " << GetName());
    });
}
