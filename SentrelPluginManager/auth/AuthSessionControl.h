// How the control channel reaches its session and the controller. The
// channel's message handler calls IAuthSessionControl on the channel's reactor
// thread; the channel client tells its IControlChannelCloseListener when the
// connection to the policy server closes. Requests and the interface name are
// handed on as copies: the receiver may keep them past the call.
#pragma once

#include <string>

#include "JSONWrapper/messaging/control/BounceRequest.h"
#include "JSONWrapper/messaging/control/NotificationRequest.h"
#include "JSONWrapper/messaging/control/RestartSessionRequest.h"

class IAuthSessionControl {
public:
    virtual void Bounce(JSON_WRAPPER::CBounceRequest request) = 0;
    virtual void Notify(JSON_WRAPPER::CNotificationRequest request) = 0;
    virtual void RestartSession(JSON_WRAPPER::CRestartSessionRequest request) = 0;
    virtual void UpdateRegisterAckQueue() = 0;
    virtual void UpdateKeepAliveAckQueue() = 0;
    virtual ~IAuthSessionControl() = default;
};

class IControlChannelCloseListener {
public:
    virtual void ControlChannelClosed(std::wstring ifName) = 0;
    virtual ~IControlChannelCloseListener() = default;
};
