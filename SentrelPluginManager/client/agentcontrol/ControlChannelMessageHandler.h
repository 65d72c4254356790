// CControlChannelMessageHandler: the message handler of a control channel. It
// turns the authentication server's requests (odd ids) into calls on the
// session's IAuthSessionControl, made on the channel's reactor thread with
// copies of the decoded requests; replies (even ids) are ignored. Frames are
// capped by ControlChannelFrameCap; a longer one closes the channel. An info
// URL that is not https on the channel's server is dropped with a log line
// before the request is handed on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "SentrelPluginManager/messaging/MessageHandler.h"

class IAuthSessionControl;

namespace JSON_WRAPPER {
class CControlServerRequest;
}

class CControlChannelMessageHandler : public CMessageHandler {
public:
    explicit CControlChannelMessageHandler(IAuthSessionControl* session);
    ~CControlChannelMessageHandler() override;

    // Nothing: the agent awaits no reply on this channel.
    void ProcessResponse(const MessageSPtr& message) override;
    // Bounce, Notification and RestartSession go to the session once decoded;
    // RegisterAck and KeepAliveAck update its queues; any other type raises
    // AgentException "Unexpected message name=<type>".
    void ProcessNotificationMessage(const MessageSPtr& message) override;

    // The server host the channel connected to (set by the channel client).
    void SetServerHost(const std::string& host);
    std::string GetServerHost();

    // The frame cap in bytes (a setting, default 64 KiB).
    static std::uint64_t FrameCap();

private:
    // Decodes the content of message into *request and drops an info URL
    // that is not on the server; false after the error line.
    bool DecodeRequest(const MessageSPtr& message, JSON_WRAPPER::CControlServerRequest* request,
                       const wchar_t* failure);

    IAuthSessionControl* m_pSession;
    std::mutex m_hostMutex;
    std::string m_sServerHost;
};
