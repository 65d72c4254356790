// IInterfaceManager: what the agent controller drives of one interface's
// state machine, always on the controller thread. CInterfaceManager
// implements it; the controller holds it as CInterfaceManagerSPtr.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "JSONWrapper/messaging/control/BounceRequest.h"
#include "JSONWrapper/messaging/control/NotificationRequest.h"
#include "JSONWrapper/messaging/control/RestartSessionRequest.h"
#include "SentrelPluginManager/agent/AgentTypes.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"
#include "common/SystemUtils/AgentConfTypes.h"

class IInterfaceManager {
public:
    // The periodic tick (state timers, rediscovery retries, move to DOWN).
    virtual void HandleNoOp() = 0;
    virtual void HandleUserCredentials(const CUserAuthInfo& info) = 0;
    virtual void HandleAuthServers(const std::list<std::string>& servers,
                                   VELMAR_COMMON::ServerCommunicationModeType mode) = 0;
    virtual void HandleIfUp(const CClientNetworkInterface& iface) = 0;
    virtual void HandleIfDown() = 0;
    virtual void HandleHealthStateChange(bool force) = 0;
    virtual void HandleNotification(const CNotificationRequestSPtr& request) = 0;
    virtual void HandleBounce(const CBounceRequestSPtr& request) = 0;
    virtual void HandleRestartSession(const CRestartSessionRequestSPtr& request) = 0;
    virtual void HandleLogout() = 0;
    virtual void HandleReconnect() = 0;
    virtual void HandleControlConnectionDown() = 0;
    virtual void HandleToggleState() = 0;
    // True when it logged a completed session out.
    virtual bool HandleTerminate() = 0;
    virtual void HandleConnectionEstablished() = 0;
    // True when an authenticated interface was moved to DOWN.
    virtual bool RestartSession() = 0;
    virtual void SetSystemPowerState(SystemPowerState state) = 0;
    virtual void SetIsClosing(bool closing) = 0;
    virtual bool IsSessionActive() = 0;
    virtual std::wstring GetInterfaceName() = 0;
    // Minutes; -1 without session or setting.
    virtual int GetLogoutBounceDelay() = 0;
    // Wall-clock second of the last authentication; 0 without session.
    virtual int64_t GetLastAuthSessionTime() = 0;
    virtual CUserAuthInfo GetCachedCredentials() = 0;
    virtual ~IInterfaceManager() = default;
};

typedef std::shared_ptr<IInterfaceManager> CInterfaceManagerSPtr;
