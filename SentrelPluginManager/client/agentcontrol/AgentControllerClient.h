// CAgentControllerClient: the control-channel client proper. It connects to
// the authentication server's control port (ControlChannelPort, default
// 6658), registers the interface's session and sends keep-alives, both as
// notifications with ids of the process-wide counter. A send on a channel
// that is down is logged; the caller sees no error.
#pragma once

#include <string>

#include "JSONWrapper/messaging/MessageSPtr.h"
#include "SentrelPluginManager/client/agentcontrol/BaseClient.h"
#include "SentrelPluginManager/client/backend/HostInfo.h"

class CAgentControllerClient : public CBaseClient {
public:
    CAgentControllerClient(const CHostInfo& hostInfo, const std::string& serverAddress,
                           const VELMAR_COMMON::IpAddress& localAddress, const std::wstring& ifName,
                           CMessageHandler* handler, IControlChannelCloseListener* listener);
    ~CAgentControllerClient() override;

    void Register(bool requestAck);
    void KeepAlive(bool requestAck);
    virtual std::string GetOpaqueAuthState() = 0;

    const CHostInfo& GetHostInfo() const { return m_hostInfo; }
    // The server's control port (a setting).
    static int ControlPort();

private:
    // Sends message as a notification; a send failure is logged.
    void Send(const MessageSPtr& message, const wchar_t* nullDispatcher, const wchar_t* sendFailed);

    CHostInfo m_hostInfo;
};
