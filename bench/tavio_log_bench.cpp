// links: Tavio
// The VPN client's logging bridge: a filtered call against a function doing
// one integer comparison, and a written line to a null sink against two
// snprintf of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Tavio/common/logger/KNLogger.h"

void WriteLogMessage(int level, const char* text)
{
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
}

namespace {

const bool kStarted = [] {
    TavioLogStart();
    set_log_level(5);
    return true;
}();

__attribute__((noinline)) bool Compare(int level, int limit)
{
    return level > limit;
}

void BM_FilteredCall(benchmark::State& state)
{
    for (auto _ : state)
        KNPrintLogMsgA(6, TAVIO_LOG_CATEGORY, "/src/Tavio/common/VPNService.mm", "HandleConnect:", 120,
                       "Current VPN Status - %s", "VPNStatusConnected");
}
BENCHMARK(BM_FilteredCall);

void BM_OneComparison(benchmark::State& state)
{
    int level = 6;
    for (auto _ : state) {
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(Compare(level, get_log_level()));
    }
}
BENCHMARK(BM_OneComparison);

void BM_WrittenLine(benchmark::State& state)
{
    for (auto _ : state)
        KNPrintLogMsgA(5, TAVIO_LOG_CATEGORY, "/src/Tavio/common/VPNService.mm", "HandleConnect:", 120,
                       "Current VPN Status - %s", "VPNStatusConnected");
}
BENCHMARK(BM_WrittenLine);

void BM_TwoSnprintf(benchmark::State& state)
{
    char message[1024];
    char line[2048];
    for (auto _ : state) {
        std::snprintf(message, sizeof message, "Current VPN Status - %s", "VPNStatusConnected");
        std::snprintf(line, sizeof line, "%s:%s:%d %s", "VPNService", "HandleConnect:", 120, message);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_TwoSnprintf);

} // namespace
