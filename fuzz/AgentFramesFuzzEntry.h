// Entry function of the agent-frames fuzz target: bytes a local service sends
// to the agent, fed through the agent's framed message handler in chunks
// whose size the first byte picks, so frames split anywhere and several
// frames per read are both exercised. The libFuzzer target and the corpus
// replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"

namespace qs_fuzz {

struct WalkingFrameHandler : CMessageHandler {
    WalkingFrameHandler() : CMessageHandler(1 << 16) {}
    void ProcessResponse(const MessageSPtr& m) override { sum += m->m_id + m->m_name.size(); }
    void ProcessNotificationMessage(const MessageSPtr& m) override { sum += m->m_content.size(); }
    size_t sum = 0;
};

// Hands the bytes after the first to handler in reads of 1 + data[0] bytes;
// a framing error gives the connection up, and the next bytes start afresh.
template <typename Handler> void FeedInChunks(Handler& handler, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const size_t chunk = 1 + data[0];
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = (size - at < chunk) ? size - at : chunk;
        try {
            handler.ProcessMessage(std::string(reinterpret_cast<const char*>(data + at), n));
        } catch (const MessageFramingException&) {
        }
    }
}

// 0 always.
inline int FuzzAgentFrames(const uint8_t* data, size_t size)
{
    WalkingFrameHandler handler;
    FeedInChunks(handler, data, size);
    volatile size_t sink = handler.sum;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
