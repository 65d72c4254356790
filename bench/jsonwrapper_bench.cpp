// links: JSONWrapper common
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "common/Logging/Log.h"

using namespace JSON_WRAPPER;

namespace {

// As in production, debug lines are off.
const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

const std::string kClientId = "18bcfe56800-a-000102030405060708090a0b0c0d0e0f1011121314151617";

std::string Frame(size_t payloadBytes, int id)
{
    CEncryptedMessage m(MT_PROCESS_SOHR_REQUEST);
    m.m_contentObj[MessageConstants::MK_SOHR] = std::string(payloadBytes, 's');
    m.SetClientId(kClientId);
    m.Serialize(id);
    std::string frame;
    CAgentJSONTransformer().FormatToJSON(m.m_envelope, &frame, true);
    return frame;
}

} // namespace

// Sending: content keys, encryption, envelope, frame.
static void BM_SerializeEncryptFrame(benchmark::State& state)
{
    const std::string payload(static_cast<size_t>(state.range(0)), 's');
    CAgentJSONTransformer transformer;
    int id = 0;
    for (auto _ : state) {
        CEncryptedMessage m(MT_PROCESS_SOHR_REQUEST);
        m.m_contentObj[MessageConstants::MK_SOHR] = payload;
        m.SetClientId(kClientId);
        m.Serialize(id += 2);
        std::string frame;
        transformer.FormatToJSON(m.m_envelope, &frame, true);
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SerializeEncryptFrame)->Arg(1024)->Arg(64 * 1024);

// Receiving: frame, envelope, decryption, content object.
static void BM_UnframeDecryptDeserialize(benchmark::State& state)
{
    const std::string frame = Frame(static_cast<size_t>(state.range(0)), 4);
    CAgentJSONTransformer transformer;
    NetstringDecoder decoder;
    for (auto _ : state) {
        decoder.Feed(frame);
        std::string payload;
        Message envelope;
        CEncryptedMessage m(MT_PROCESS_SOHR_REQUEST);
        if (decoder.Next(&payload) != NetstringDecoder::Status::Frame ||
            transformer.ParseJSON(payload, &envelope, true) != 0 || m.Deserialize(envelope.m_content) != 0 ||
            m.GetClientId() != kClientId) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(m.m_contentObj);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnframeDecryptDeserialize)->Arg(1024)->Arg(64 * 1024);

// Many small frames that arrive in one read.
static void BM_DecodeFramesInOneBuffer(benchmark::State& state)
{
    std::string stream;
    for (int i = 0; i < state.range(0); ++i) {
        std::string frame;
        Netstrings::Encode("{\"id\":" + std::to_string(i) + ",\"name\":\"PingRequest\"}\n", &frame);
        stream += frame;
    }
    for (auto _ : state) {
        NetstringDecoder decoder;
        decoder.Feed(stream);
        std::string payload;
        int64_t frames = 0;
        while (decoder.Next(&payload) == NetstringDecoder::Status::Frame)
            ++frames;
        if (frames != state.range(0)) {
            state.SkipWithError("frames lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeFramesInOneBuffer)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

// One large frame that trickles in, 1 KiB per read: the time grows with the
// frame size, not with its square.
static void BM_DecodeLargeFrameInChunks(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::string frame;
    Netstrings::Encode(std::string(size, 'a'), &frame);
    for (auto _ : state) {
        NetstringDecoder decoder;
        std::string payload;
        int frames = 0;
        for (size_t at = 0; at < frame.size(); at += 1024) {
            decoder.Feed(frame.data() + at, std::min<size_t>(1024, frame.size() - at));
            while (decoder.Next(&payload) == NetstringDecoder::Status::Frame)
                ++frames;
        }
        if (frames != 1) {
            state.SkipWithError("frame lost");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeLargeFrameInChunks)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(4 * 1024 * 1024)
    ->Complexity(benchmark::oN);
