// CAuthAgentControllerClient: the control channel of one authenticated
// interface; its Register carries the opaque state of the interface's state
// record (empty without one).
#pragma once

#include <string>

#include "SentrelPluginManager/auth/InterfaceState.h"
#include "SentrelPluginManager/client/agentcontrol/AgentControllerClient.h"

class CAuthAgentControllerClient : public CAgentControllerClient {
public:
    CAuthAgentControllerClient(const CHostInfo& hostInfo, const std::string& serverAddress,
                               const VELMAR_COMMON::IpAddress& localAddress, const std::wstring& ifName,
                               CMessageHandler* handler, const CInterfaceStateSPtr& interfaceState,
                               IControlChannelCloseListener* listener);
    ~CAuthAgentControllerClient() override;

    std::string GetOpaqueAuthState() override;

private:
    CInterfaceStateSPtr m_spInterfaceState;
};
