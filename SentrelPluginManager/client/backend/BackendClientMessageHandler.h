// CBackendClientMessageHandler: the message handler of one local-service
// link. Answers go to the request client; a banner's client id is kept under
// the banner's server name and handed to the agent control; the agent
// service's notices (72, 74, 75, 76) go to the agent control.
#pragma once

#include <memory>

#include "SentrelPluginManager/agent/AgentControl.h"
#include "SentrelPluginManager/client/backend/BackendClientInfoCollector.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"

class CBackendClientMessageHandler : public CMessageHandler {
public:
    CBackendClientMessageHandler();
    ~CBackendClientMessageHandler() override;

    // Set before the client starts; not changed while it runs.
    void SetClientInfoCollector(const std::shared_ptr<CBackendClientInfoCollector>& collector);
    void SetAgentControl(IAgentControl* control) { m_pAgentControl = control; }

    void ProcessResponse(const MessageSPtr& message) override;
    void ProcessNotificationMessage(const MessageSPtr& message) override;

private:
    std::shared_ptr<CBackendClientInfoCollector> m_pCollector;
    IAgentControl* m_pAgentControl = nullptr;
};
