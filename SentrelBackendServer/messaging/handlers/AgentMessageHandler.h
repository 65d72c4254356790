// The handlers of the message factory. A builder creates a fresh message of
// its type for the service to send; a request handler decodes, validates and
// answers a request.
#pragma once

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageSPtr.h"

class CBackendServerOpsIf;

namespace MAC_AGENT {

class AgentMessageHandler {
public:
    virtual ~AgentMessageHandler() {}
    // The reply; empty when there is none.
    virtual MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request,
                                       const CBackendServerOpsIf* operations, int connectionId) = 0;
    virtual MessageSPtr BuildMessage() = 0;
};

class MessageHandlerAdapter : public AgentMessageHandler {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message&, const CBackendServerOpsIf*, int) override
    {
        return MessageSPtr();
    }
    MessageSPtr BuildMessage() override { return MessageSPtr(); }
};

// Banner (0): OS "macOS", version "0.0.0.0", server "Quillgate Agent"; the
// connection handler adds the client id.
class BannerMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

// PingRequest (6): a plain, unencrypted message.
class PingRequestMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

// ReloadSentrelPlugin (7), wait time unset.
class ReloadSentrelPluginHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

} // namespace MAC_AGENT
