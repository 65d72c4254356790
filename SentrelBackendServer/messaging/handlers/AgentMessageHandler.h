// The handlers of the message factory. A builder creates a fresh message of
// its type for the service to send; a request handler decodes, validates and
// answers a request.
#pragma once

#include <mutex>
#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/MessageSPtr.h"

class CBackendServerOpsIf;

namespace VELMAR_COMMON {
class CommandStop;
}

namespace MAC_AGENT {

class AgentMessageHandler {
public:
    virtual ~AgentMessageHandler() {}
    // The reply; empty when there is none.
    virtual MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request,
                                       const CBackendServerOpsIf* operations, int connectionId) = 0;
    virtual MessageSPtr BuildMessage() = 0;
    // True when a request may take long (it runs a command): the read
    // handler then answers it on a thread of its own, through
    // ProcessStoppable, and holds the connection's later requests meanwhile.
    virtual bool RunsOffWorker() const { return false; }
    // ProcessMessage, on any thread; the commands it runs end early once
    // stop is requested.
    virtual MessageSPtr ProcessStoppable(const JSON_WRAPPER::Message& request,
                                         const CBackendServerOpsIf* operations, int connectionId,
                                         const VELMAR_COMMON::CommandStop& /*stop*/)
    {
        return ProcessMessage(request, operations, connectionId);
    }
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

// InterfaceUp (1) and InterfaceDown (2), empty; the notifications fill them.
class InterfaceUpMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

class InterfaceDownMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

// NotifyHealthStatusChange (3) with status 1.
class NotifyHealthStatusChangeMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr BuildMessage() override;
};

// DisplayMessage (4), empty.
class DisplayMessageHandler : public MessageHandlerAdapter {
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

// Request handlers: each decodes its request, validates it (client id of the
// connection's Banner, time stamp at most 240 s old) and only then asks the
// server operations to act. A request that fails either gets the failure
// reply of its type, and no operation is called.

// HostInfoRequest (8) -> 9: the host id taken when the handler was made.
class HostInfoMessageHandler : public MessageHandlerAdapter {
public:
    HostInfoMessageHandler();
    explicit HostInfoMessageHandler(std::string hostId) : m_sHostId(std::move(hostId)) {}
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;

private:
    std::string m_sHostId;
};

// NetworkInterfaceListRequest (10) -> 11: the machine's interfaces.
class NetworkInterfaceListMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// CollectHealthDataRequest (12) -> 13.
class CollectHealthDataMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// SoHRequest (14) -> 15: statement of health, SDK type and version, machine type.
class SoHMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// QueryHealthStateChangeRequest (16) -> 17.
class QueryHealthStateChangeMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// ProcessSoHRRequest (18) -> 19: the evaluation of the server's response.
class ProcessSoHRMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// BounceInterfaceRequest (20) -> 21.
class BounceInterfaceMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// StartManageRequest (24) -> 25 and StopManageRequest (26) -> 27.
class StartManageMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

class StopManageMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// BounceManaged (32), no reply.
class BounceManagedMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// AuthStatusUpdate (33), no reply: logged only.
class AuthStatusUpdateMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// AuthServerReachable (34), no reply: the type of the named interface.
class AuthServerReachableMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;
};

// UpdateSentrelInfoRequest (35), no reply: keeps the agent's enciphered
// stored-credentials record in "Sentrel.info" (atomic write, 0600 in a 0700
// folder). A record that clears the password replaces only a record of the
// same user (ignoring case); content that is not such a record is refused.
class UpdateSentrelInfoMessageHandler : public MessageHandlerAdapter {
public:
    MessageSPtr ProcessMessage(const JSON_WRAPPER::Message& request, const CBackendServerOpsIf* operations,
                               int connectionId) override;

private:
    std::mutex m_mutex;
};

} // namespace MAC_AGENT
