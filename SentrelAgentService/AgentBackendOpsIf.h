// CAgentBackendOpsIf: the headless service core as its interface-state
// listener and its local server see it: the client-id registry, request
// validation, the status messages for a new plug-in connection, the
// start-reconnect request and the forwarders of the listener's pushes.
#pragma once

#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageSPtr.h"
#include "SentrelAgentService/AgentServicePushesIf.h"

class CAgentBackendOpsIf : public IAgentServicePushes {
public:
    virtual int GetNumberOfConnectedClients() = 0;
    // Fill a CAgentServiceStatusMessage or a CAgentHealthStatus; true when
    // the message is worth sending.
    virtual bool GetAgentServiceStatusMsg(MessageSPtr message) = 0;
    virtual bool GetAgentHealthStatusMsg(MessageSPtr message) = 0;
    virtual bool StartReconnect(const std::wstring& ifName) = 0;
    virtual void AddClientId(int connectionId, const std::string& clientId) = 0;
    virtual void RemoveClientId(int connectionId) = 0;
    virtual bool ValidateMessageRequest(int connectionId, JSON_WRAPPER::CEncryptedMessage* request,
                                        bool checkTimeStamp, int maxAgeSeconds) = 0;
};
