// CNetworkInterfaceActionListener: the user interface's commands for one
// interface, turned into actions for the controller thread. Called on the
// user interface's thread; it only reads its own two fields and queues.
#pragma once

#include <string>

#include "SentrelPluginManager/agent/Action.h"
#include "SentrelPluginManager/agent/InterfaceActionListener.h"

class CAgentController;

class CNetworkInterfaceActionListener : public IInterfaceActionListener {
public:
    // A null controller makes every command a logged no-op.
    CNetworkInterfaceActionListener(const std::wstring& ifName, CAgentController* controller);
    ~CNetworkInterfaceActionListener() override;

    // USER_CREDENTIALS with the credentials (password-valid false); the
    // password is never logged.
    void SetUserAuthInfo(const std::string& userName, const std::string& password,
                         const std::wstring& clientCertFilePath) override;
    void Logout() override;
    void Reconnect() override;
    void ToggleManagedState() override;

    std::wstring GetInterfaceName() const { return m_wsIfName; }

private:
    void Queue(tagActionType type, const CUserAuthInfo* info);

    const std::wstring m_wsIfName;
    CAgentController* const m_pController;
};
