// IInterfaceActionListener: the user interface's commands for one interface.
// Each queues one action for the controller thread and returns at once.
#pragma once

#include <string>

class IInterfaceActionListener {
public:
    virtual void SetUserAuthInfo(const std::string& userName, const std::string& password,
                                 const std::wstring& clientCertFilePath) = 0;
    virtual void Logout() = 0;
    virtual void Reconnect() = 0;
    virtual void ToggleManagedState() = 0;
    virtual ~IInterfaceActionListener() = default;
};
