// libFuzzer target: bytes a local service sends to the agent, fed through the
// agent's framed message handler in chunks whose size the first byte picks,
// so frames split anywhere and several frames per read are both exercised.
#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/Message.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"
#include "common/Logging/Log.h"

namespace {

struct WalkingHandler : CMessageHandler {
    WalkingHandler() : CMessageHandler(1 << 16) {}
    void ProcessResponse(const MessageSPtr& m) override { sum += m->m_id + m->m_name.size(); }
    void ProcessNotificationMessage(const MessageSPtr& m) override { sum += m->m_content.size(); }
    size_t sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0];
    WalkingHandler handler;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = (size - at < chunk) ? size - at : chunk;
        try {
            handler.ProcessMessage(std::string(reinterpret_cast<const char*>(data + at), n));
        } catch (const MessageFramingException&) {
            // The reader gives the connection up; the next bytes start afresh.
        }
    }
    return handler.sum == size_t(-1);
}
