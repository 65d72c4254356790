// IControllerNotification: how an interface's control channel and session
// reach the controller. The server's requests are only queued as actions for
// the controller thread; the cached-credential operations run on it.
#pragma once

#include <string>

#include "SentrelPluginManager/auth/AuthSessionControl.h"
#include "SentrelPluginManager/auth/UserAuthInfo.h"

class IControllerNotification : public IControlChannelCloseListener {
public:
    virtual void Bounce(const std::wstring& ifName, const JSON_WRAPPER::CBounceRequest& request) = 0;
    virtual void Notification(const std::wstring& ifName,
                              const JSON_WRAPPER::CNotificationRequest& request) = 0;
    virtual void RestartSession(const std::wstring& ifName,
                                const JSON_WRAPPER::CRestartSessionRequest& request) = 0;
    // A copy of the one set of credentials cached for all interfaces.
    virtual CUserAuthInfo GetCachedCredentials() = 0;
    virtual void SetCachedCredentials(const std::wstring& ifName, const CUserAuthInfo& info) = 0;
    virtual void SetCachedCredentialsValidity(int days) = 0;
};
