#include "SentrelPluginManager/client/agentcontrol/AuthAgentControllerClient.h"

CAuthAgentControllerClient::CAuthAgentControllerClient(const CHostInfo& hostInfo,
                                                       const std::string& serverAddress,
                                                       const VELMAR_COMMON::IpAddress& localAddress,
                                                       const std::wstring& ifName, CMessageHandler* handler,
                                                       const CInterfaceStateSPtr& interfaceState,
                                                       IControlChannelCloseListener* listener)
    : CAgentControllerClient(hostInfo, serverAddress, localAddress, ifName, handler, listener),
      m_spInterfaceState(interfaceState)
{
}

CAuthAgentControllerClient::~CAuthAgentControllerClient()
{
    StopForDestruction();
}

std::string CAuthAgentControllerClient::GetOpaqueAuthState()
{
    return m_spInterfaceState ? m_spInterfaceState->GetOpaqueAuthState() : std::string();
}
