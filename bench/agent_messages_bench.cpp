// links: SentrelPluginManager
// The agent's framed message handler: one reply fed whole against the same
// reply fed in 1 KiB reads. Reassembly must not re-scan what it buffered, so
// the chunked run should stay within 1.5x of the whole one at every size.
#include <benchmark/benchmark.h>

#include <string>

#include <ace/Refcounted_Auto_Ptr.h>
#include <ace/Thread_Mutex.h>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "SentrelPluginManager/messaging/MessageHandler.h"
#include "common/Logging/Log.h"

using namespace JSON_WRAPPER;

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

struct CountingHandler : CMessageHandler {
    CountingHandler() : CMessageHandler(1 << 24) {}
    void ProcessResponse(const MessageSPtr&) override { ++responses; }
    void ProcessNotificationMessage(const MessageSPtr&) override {}
    size_t responses = 0;
};

std::string Reply(size_t bytes)
{
    CEncryptedMessage m(MT_SOH_RESPONSE);
    m.m_contentObj[MessageConstants::MK_SOH] = std::string(bytes, 's');
    m.Serialize(2);
    std::string frame;
    CAgentJSONTransformer().FormatToJSON(m.m_envelope, &frame, true);
    return frame;
}

void Feed(benchmark::State& state, size_t chunk)
{
    const std::string frame = Reply(static_cast<size_t>(state.range(0)));
    CountingHandler handler;
    for (auto _ : state) {
        const size_t step = chunk == 0 ? frame.size() : chunk;
        for (size_t at = 0; at < frame.size(); at += step)
            handler.ProcessMessage(frame.substr(at, step));
    }
    if (handler.responses != static_cast<size_t>(state.iterations()))
        state.SkipWithError("a reply was lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

} // namespace

static void BM_ReplyWhole(benchmark::State& state)
{
    Feed(state, 0);
}
static void BM_ReplyIn1KiBReads(benchmark::State& state)
{
    Feed(state, 1024);
}
BENCHMARK(BM_ReplyWhole)->RangeMultiplier(4)->Range(4 << 10, 256 << 10);
BENCHMARK(BM_ReplyIn1KiBReads)->RangeMultiplier(4)->Range(4 << 10, 256 << 10);
