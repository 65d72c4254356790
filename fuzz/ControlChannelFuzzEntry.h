// Entry function of the control-channel fuzz target: bytes an authentication
// server sends, fed to the control channel's message handler in chunks whose
// size the first byte picks. Odd ids reach a session that walks every
// request; even ids are decoded as the agent's own Register and KeepAlive.
// The libFuzzer target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "JSONWrapper/messaging/control/KeepAliveRequest.h"
#include "JSONWrapper/messaging/control/RegisterRequest.h"
#include "SentrelPluginManager/auth/AuthSessionControl.h"
#include "SentrelPluginManager/client/agentcontrol/ControlChannelMessageHandler.h"
#include "fuzz/AgentFramesFuzzEntry.h"

namespace qs_fuzz {

struct WalkingSession : IAuthSessionControl {
    void Bounce(JSON_WRAPPER::CBounceRequest r) override { sum += r.ToString().size(); }
    void Notify(JSON_WRAPPER::CNotificationRequest r) override { sum += r.ToString().size(); }
    void RestartSession(JSON_WRAPPER::CRestartSessionRequest r) override { sum += r.ToString().size(); }
    void UpdateRegisterAckQueue() override { ++sum; }
    void UpdateKeepAliveAckQueue() override { ++sum; }
    size_t sum = 0;
};

struct DecodingControlHandler : CControlChannelMessageHandler {
    explicit DecodingControlHandler(IAuthSessionControl* session) : CControlChannelMessageHandler(session)
    {
        SetServerHost("ps.example.com");
    }
    void ProcessResponse(const MessageSPtr& m) override
    {
        JSON_WRAPPER::MessageObj content(m->m_content);
        JSON_WRAPPER::CRegisterRequest reg;
        JSON_WRAPPER::CKeepAliveRequest keepAlive;
        sum +=
            size_t(reg.Deserialize(content)) + reg.ToString().size() + size_t(keepAlive.Deserialize(content));
    }
    size_t sum = 0;
};

// 0 always.
inline int FuzzControlChannel(const uint8_t* data, size_t size)
{
    WalkingSession session;
    DecodingControlHandler handler(&session);
    FeedInChunks(handler, data, size);
    volatile size_t sink = session.sum + handler.sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
