// links: SentrelBackendServer qs_testpeers
// Refreshing the process table of the processes class on a machine of 500
// processes (canned ps output, fake executable paths, real digests of small
// scratch files): the first snapshot digests every executable, a steady one
// reuses every digest. Goal: steady below 10 % of first.
#include <benchmark/benchmark.h>
#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoConfig.h"
#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcHealthClassInfoFactory.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/backendfakes/FakeProcessControl.h"

namespace {

constexpr int kProcesses = 500;

struct Machine {
    Machine()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        char folder[] = "/tmp/qs-snapshot-bench-XXXXXX";
        dir = mkdtemp(folder) != nullptr ? folder : "/tmp";
        VELMAR_COMMON::SystemUtils::SetRootFolder(dir);
        const std::string ps = VELMAR_COMMON::ToolPaths::Command(VELMAR_COMMON::Tool::PS);
        std::string names = "  PID COMMAND\n", commands = "  PID COMMAND\n";
        for (int pid = 1; pid <= kProcesses; ++pid) {
            const std::string name = "proc" + std::to_string(pid);
            const std::string path = dir + "/" + name;
            // A small executable of 64 KiB, as many helpers are.
            std::ofstream(path) << std::string(64 * 1024, static_cast<char>(pid));
            names += std::to_string(pid) + " " + name + "\n";
            commands += std::to_string(pid) + " " + path + " --serve --port " + std::to_string(pid) + "\n";
            control.Path(static_cast<uint64_t>(pid), path);
        }
        runner.Answer(ps + " ax -c -o pid,command", names);
        runner.Answer(ps + " ax -o pid,command", commands);
        store = new CHealthClassInfoConfig(dir + "/HealthMonitor.info");
        store->setEnableCollectHealth(6, false); // no snapshot at construction
    }
    ~Machine()
    {
        delete store;
        VELMAR_COMMON::SystemUtils::SetRootFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string dir;
    qs_test::FakeCommandRunner runner;
    qs_test::FakeProcessControl control;
    CHealthClassInfoConfig* store = nullptr;
};

Machine& World()
{
    static Machine machine;
    return machine;
}

void BM_FirstSnapshot(benchmark::State& state)
{
    Machine& machine = World();
    for (auto _ : state) {
        CProcHealthClassInfoFactory procs(machine.store);
        procs.UpdateProcessMap();
        benchmark::DoNotOptimize(procs.GetProcessTable().size());
    }
    state.SetItemsProcessed(state.iterations() * kProcesses);
}
BENCHMARK(BM_FirstSnapshot)->Unit(benchmark::kMillisecond);

void BM_SteadySnapshot(benchmark::State& state)
{
    Machine& machine = World();
    CProcHealthClassInfoFactory procs(machine.store);
    procs.UpdateProcessMap();
    const uint64_t digests = procs.DigestsComputed();
    for (auto _ : state) {
        procs.UpdateProcessMap();
        benchmark::DoNotOptimize(procs.GetProcessTable().size());
    }
    if (procs.DigestsComputed() != digests)
        state.SkipWithError("a steady snapshot computed digests");
    state.SetItemsProcessed(state.iterations() * kProcesses);
}
BENCHMARK(BM_SteadySnapshot)->Unit(benchmark::kMillisecond);

} // namespace
