// links: JSONWrapper common
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JSONWrapper/messaging/EncryptedMessage.h"
#include "JSONWrapper/messaging/MessageConstants.h"
#include "JSONWrapper/utils/AgentJSONTransformer.h"
#include "JSONWrapper/utils/NetstringDecoder.h"
#include "JSONWrapper/utils/Netstrings.h"
#include "bench/ThreadClock.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"

using namespace JSON_WRAPPER;
using bench_clock::Median;
using bench_clock::ThreadSeconds;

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

// One message sent: content keys, encryption, envelope, frame.
std::string SendFrame(const std::string& payload, int id, CAgentJSONTransformer& transformer)
{
    CEncryptedMessage m(MT_PROCESS_SOHR_REQUEST);
    m.m_contentObj[MessageConstants::MK_SOHR] = payload;
    m.SetClientId(kClientId);
    m.Serialize(id);
    std::string frame;
    transformer.FormatToJSON(m.m_envelope, &frame, true);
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
        const std::string frame = SendFrame(payload, id += 2, transformer);
        benchmark::DoNotOptimize(frame.data());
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

namespace {

// The plain text the cipher handles for one message of the benchmarks above.
std::string ContentPlain(size_t payloadBytes, int id)
{
    CEncryptedMessage m(MT_PROCESS_SOHR_REQUEST);
    m.m_contentObj[MessageConstants::MK_SOHR] = std::string(payloadBytes, 's');
    m.SetClientId(kClientId);
    m.Serialize(id);
    return VELMAR_COMMON::SystemUtils::DecryptData(
        VELMAR_COMMON::SystemUtils::DecodeBase64(m.m_envelope[Message::MSG_CONTENT_TEXT].asString()), true);
}

} // namespace

// The codec against the cipher's own time on the same bytes (a fresh context
// each time, as the codec uses), in thread CPU time: send is content keys,
// encryption, envelope and frame against the encryption alone; receive is
// frame, envelope, decryption and content object against the decryption
// alone. Each sample times a batch of steps between two clock reads (a thread
// clock read is a system call, as long as a short step); codec and cipher
// batches alternate, and the figures are the medians per step.
// range(0): payload bytes; range(1): 0 send, 1 receive.
static void BM_CodecAgainstCipher(benchmark::State& state)
{
    using VELMAR_COMMON::SystemUtils;
    const size_t size = static_cast<size_t>(state.range(0));
    const bool receive = state.range(1) != 0;
    const std::string payload(size, 's');
    const std::string plain = ContentPlain(size, 4);
    const std::string cipher = SystemUtils::EncryptData(plain, true);
    const std::string frame = Frame(size, 4);
    CAgentJSONTransformer transformer;
    NetstringDecoder decoder;
    std::vector<double> codec;
    std::vector<double> bare;
    int id = 0;
    // Batches of at least 4 KiB of payload: 64 steps at 64 B, 4 at 1 KiB.
    const int batch = static_cast<int>(std::max<size_t>(1, 4096 / std::max<size_t>(size, 1)));
    auto codecStep = [&]() {
        if (receive) {
            decoder.Feed(frame);
            std::string framed;
            Message envelope;
            CEncryptedMessage m(MT_PROCESS_SOHR_REQUEST);
            if (decoder.Next(&framed) != NetstringDecoder::Status::Frame ||
                transformer.ParseJSON(framed, &envelope, true) != 0 || m.Deserialize(envelope.m_content) != 0)
                return false;
            benchmark::DoNotOptimize(m.m_contentObj);
        } else {
            const std::string out = SendFrame(payload, id += 2, transformer);
            benchmark::DoNotOptimize(out.data());
        }
        return true;
    };
    for (auto _ : state) {
        double start = ThreadSeconds();
        for (int i = 0; i < batch; ++i) {
            if (!codecStep()) {
                state.SkipWithError("receive failed");
                return;
            }
        }
        codec.push_back((ThreadSeconds() - start) / batch);
        start = ThreadSeconds();
        for (int i = 0; i < batch; ++i) {
            const std::string done =
                receive ? SystemUtils::DecryptData(cipher, true) : SystemUtils::EncryptData(plain, true);
            benchmark::DoNotOptimize(done.data());
        }
        bare.push_back((ThreadSeconds() - start) / batch);
    }
    const double codecUs = Median(codec) * 1e6;
    const double cipherUs = Median(bare) * 1e6;
    state.counters["codec_us"] = codecUs;
    state.counters["cipher_us"] = cipherUs;
    state.counters["ratio"] = cipherUs > 0 ? codecUs / cipherUs : 0;
    state.counters["limit_ratio"] = size <= 64 ? 1.5 : 1.3;
    state.counters["batch"] = batch;
    state.SetLabel(receive ? "receive" : "send");
}
// Sizes 64 B, 1 KiB and 64 KiB as goals; 1, 4 and 16 KiB (x1, x4, x16) for
// the growth.
BENCHMARK(BM_CodecAgainstCipher)
    ->ArgsProduct({{64, 1024, 4096, 16 * 1024, 64 * 1024}, {0, 1}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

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
