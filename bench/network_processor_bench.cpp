// links: SentrelBackendServer qs_testpeers
// Comparing interface snapshots of 4, 64 and 512 records (one in eight
// readdressed, one in sixteen replaced), against one enumeration of this
// machine's interfaces in the same run. Goal: 64 records under 10 % of an
// enumeration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SentrelBackendServer/server/MacAgentNetworkProcessor.h"
#include "common/Logging/Log.h"
#include "common/NetworkUtils/NetworkIfHelper.h"
#include "testsupport/FakeNetworkEventSources.h"

namespace {

std::string Mac(int i)
{
    char text[18];
    std::snprintf(text, sizeof(text), "02:00:00:00:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
    return text;
}

std::vector<VELMAR_COMMON::NwIfInfo> Records(int count, bool changed)
{
    std::vector<VELMAR_COMMON::NwIfInfo> records;
    for (int i = 0; i < count; ++i) {
        std::string ip = "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1";
        std::string name = "en" + std::to_string(i);
        if (changed && i % 8 == 0)
            ip = "10.200." + std::to_string(i % 250) + ".9";
        if (changed && i % 16 == 1)
            name = "en" + std::to_string(i) + "x";
        records.emplace_back("WIRED", 0, name, name, Mac(i), ip, false);
    }
    return records;
}

void BM_IsNetworkIfInfoChanged(benchmark::State& state)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    qs_test::FakeNetworkEventSources sources;
    CMacAgentNetworkProcessor processor(nullptr);
    const int count = static_cast<int>(state.range(0));
    const auto previous = CMacAgentNetworkProcessor::ToSnapshot(Records(count, false));
    const auto current = CMacAgentNetworkProcessor::ToSnapshot(Records(count, true));
    processor.SetNetworkInterfaces(previous);
    for (auto _ : state)
        benchmark::DoNotOptimize(processor.IsNetworkIfInfoChanged(current));
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IsNetworkIfInfoChanged)->Arg(4)->Arg(64)->Arg(512);

void BM_EnumerateThisMachine(benchmark::State& state)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    for (auto _ : state)
        benchmark::DoNotOptimize(VELMAR_COMMON::NetworkIfHelper::GetNetworkInterfaces(false, true));
}
BENCHMARK(BM_EnumerateThisMachine);

} // namespace
