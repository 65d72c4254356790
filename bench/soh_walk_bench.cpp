// links: common
// A statement of health encoded from a health request and decoded back into
// one, for 14 health classes x N applications x 8 attributes, against its
// same-run limit: a minimal walk of the same elements that writes each one as
// a type-length-value and reads each one back into a string of its own, with
// no checks and no records. Sizes x1, x4, x16 show the growth.
// Goal: encode + decode within 2 x the walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bench/SoHBenchRequest.h"
#include "bench/ThreadClock.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"

using namespace VELMAR_COMMON;
using bench_clock::Median;
using bench_clock::ThreadSeconds;
using soh_bench::MakeRequest;

namespace {

void Put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

void PutElement(std::string& out, uint16_t type, const char* value, size_t size)
{
    Put16(out, type);
    Put16(out, static_cast<uint16_t>(size));
    out.append(value, size);
}

uint16_t Get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The same elements the encoder writes, without its checks.
std::string WalkEncode(const CHealthReq& request)
{
    std::string out;
    for (const auto& entry : request.m_healthClassMap) {
        const CHealthClassInfo& info = entry.second;
        std::string payload;
        const char apps = static_cast<char>(info.m_applicationMap.size());
        PutElement(payload, 1, &apps, 1);
        for (const auto& app : info.m_applicationMap) {
            const char count = static_cast<char>(app.second.m_attributeMap.size() + 1);
            PutElement(payload, 2, &count, 1);
            PutElement(payload, 3, app.first.data(), app.first.size());
            for (const auto& attribute : app.second.m_attributeMap)
                PutElement(payload, attribute.first, attribute.second.m_strValue.data(),
                           attribute.second.m_strValue.size());
        }
        const char id = static_cast<char>(info.m_classId);
        PutElement(out, 1, &id, 1);
        Put16(out, 7);
        Put16(out, static_cast<uint16_t>(payload.size() + 4));
        out.append(4, '\0');
        out += payload;
    }
    return out;
}

// Reads every element back into a string of its own.
size_t WalkDecode(const std::string& bytes, std::vector<std::vector<std::string>>& classes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    size_t elements = 0;
    while (end - p >= 4) {
        const uint16_t type = Get16(p);
        const uint16_t length = Get16(p + 2);
        p += 4;
        if (type == 7 && length >= 4) {
            std::vector<std::string> values;
            const unsigned char* q = p + 4;
            const unsigned char* payloadEnd = p + length;
            while (payloadEnd - q >= 4) {
                const uint16_t size = Get16(q + 2);
                values.emplace_back(reinterpret_cast<const char*>(q + 4), size);
                q += 4 + size;
                ++elements;
            }
            classes.push_back(std::move(values));
        }
        p += length;
    }
    return elements;
}

// Encode + decode of the request and the walk of its elements, alternating,
// each timed on its own; the figures are the medians.
void BM_EncodeDecodeAgainstWalk(benchmark::State& state)
{
    const CHealthReq request = MakeRequest(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    size_t elements = 0;
    std::vector<double> subject;
    std::vector<double> walk;
    for (auto _ : state) {
        double start = ThreadSeconds();
        {
            AgentSoHConstructor encoder;
            if (CSoHFactory::m_hInstance->createSoHRequest(request, encoder) != 0) {
                state.SkipWithError("encode failed");
                break;
            }
            const std::string out = encoder.toByteString(true);
            bytes = out.size();
            CAgentSoHProcessor decoder;
            CHealthReq back;
            if (decoder.initialize(reinterpret_cast<const BYTE*>(out.data()), UINT32(out.size()), TRUE, 0) !=
                    0 ||
                CHealthFactory::m_hInstance->createHealthRequest(decoder, back) != 0) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(back.m_healthClassMap.size());
        }
        subject.push_back(ThreadSeconds() - start);
        start = ThreadSeconds();
        {
            const std::string out = WalkEncode(request);
            std::vector<std::vector<std::string>> classes;
            elements = WalkDecode(out, classes);
            benchmark::DoNotOptimize(classes.data());
        }
        walk.push_back(ThreadSeconds() - start);
    }
    const double subjectUs = Median(subject) * 1e6;
    const double walkUs = Median(walk) * 1e6;
    state.counters["subject_us"] = subjectUs;
    state.counters["walk_us"] = walkUs;
    state.counters["ratio"] = walkUs > 0 ? subjectUs / walkUs : 0;
    state.counters["limit_ratio"] = 2;
    state.counters["soh_bytes"] = double(bytes);
    state.counters["elements"] = double(elements);
}

// x1, x4, x16 applications per class.
BENCHMARK(BM_EncodeDecodeAgainstWalk)
    ->Arg(12)
    ->Arg(50)
    ->Arg(200)
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

} // namespace
