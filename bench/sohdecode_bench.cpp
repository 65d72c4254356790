// links: common
// Decoding statements of health back into health requests, for 14 health
// classes x N applications x 8 attributes: the attribute reader alone, the
// reader and the decoder, and the compressed form.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/SoHBenchRequest.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"

using namespace VELMAR_COMMON;
using soh_bench::MakeRequest;

namespace {

std::string Encode(const CHealthReq& request, bool compressed)
{
    AgentSoHConstructor soh;
    const HRESULT hr = compressed ? CSoHFactory::m_hInstance->createCompressedSoHRequest(request, soh)
                                  : CSoHFactory::m_hInstance->createSoHRequest(request, soh);
    return hr == 0 ? soh.toByteString(true) : std::string();
}

const BYTE* Data(const std::string& s)
{
    return reinterpret_cast<const BYTE*>(s.data());
}

void BM_ReadAttributes(benchmark::State& state)
{
    const std::string bytes = Encode(MakeRequest(int(state.range(0))), false);
    for (auto _ : state) {
        CAgentSoHProcessor soh;
        if (soh.initialize(Data(bytes), UINT32(bytes.size()), TRUE, 0) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(soh.getNumberOfAttributes());
    }
    state.counters["soh_bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadAttributes)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_DecodeRequestPlain(benchmark::State& state)
{
    const std::string bytes = Encode(MakeRequest(int(state.range(0))), false);
    for (auto _ : state) {
        CAgentSoHProcessor soh;
        CHealthReq request;
        if (soh.initialize(Data(bytes), UINT32(bytes.size()), TRUE, 0) != 0 ||
            CHealthFactory::m_hInstance->createHealthRequest(soh, request) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(request.m_healthClassMap.size());
    }
    state.counters["soh_bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeRequestPlain)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The compressed form holds up to about 35 applications per class of this shape.
void BM_DecodeRequestCompressed(benchmark::State& state)
{
    const std::string bytes = Encode(MakeRequest(int(state.range(0))), true);
    if (bytes.empty()) {
        state.SkipWithError("encode failed");
        return;
    }
    for (auto _ : state) {
        CAgentSoHProcessor soh;
        CHealthReq request;
        if (soh.initialize(Data(bytes), UINT32(bytes.size()), TRUE, 0) != 0 ||
            CHealthFactory::m_hInstance->createHealthRequestFromCompressedSoH(soh, request) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(request.m_healthClassMap.size());
    }
    state.counters["soh_bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeRequestCompressed)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMicrosecond);

} // namespace
