// IAuthServerQueryControl: how an interface manager starts and stops the
// policy-server discovery of its interface. Both return at once: the
// discovery thread reports through IAuthServerUpdateReceiver later.
#pragma once

#include <string>

#include "JSONWrapper/messaging/backend/ClientNetworkInterface.h"
#include "common/SystemUtils/AgentConfTypes.h"

class IAuthServerQueryControl {
public:
    virtual void StartAuthServerQuery(const CClientNetworkInterface& iface,
                                      VELMAR_COMMON::ServerCommunicationModeType mode,
                                      VELMAR_COMMON::IPVersion version) = 0;
    virtual void StopAuthServerQuery(const std::wstring& ifName) = 0;
    virtual ~IAuthServerQueryControl() = default;
};
