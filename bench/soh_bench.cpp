// links: common
// Encoding health requests into statements of health, plain and compressed,
// for 14 health classes x N applications x 8 attributes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/SoHBenchRequest.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"

using namespace VELMAR_COMMON;
using soh_bench::MakeRequest;

namespace {

void BM_EncodeRequestPlain(benchmark::State& state)
{
    const CHealthReq request = MakeRequest(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        AgentSoHConstructor soh;
        if (CSoHFactory::m_hInstance->createSoHRequest(request, soh) != 0) {
            state.SkipWithError("encode failed");
            break;
        }
        const std::string out = soh.toByteString(true);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["soh_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_EncodeRequestPlain)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The compressed form carries the plain list through 16-bit lengths, so it
// holds up to about 35 applications per class of this shape; 200 measures
// the refusal.
void BM_EncodeRequestCompressed(benchmark::State& state)
{
    const CHealthReq request = MakeRequest(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    HRESULT hr = 0;
    for (auto _ : state) {
        AgentSoHConstructor soh;
        hr = CSoHFactory::m_hInstance->createCompressedSoHRequest(request, soh);
        const std::string out = soh.toByteString(true);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["soh_bytes"] = double(bytes);
    state.SetLabel(hr == 0 ? "encoded" : "refused: plain list exceeds 65535 bytes");
}
BENCHMARK(BM_EncodeRequestCompressed)->Arg(10)->Arg(20)->Arg(30)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
