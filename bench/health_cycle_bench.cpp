// links: SentrelBackendServer qs_testpeers
// The whole health cycle of the engine with its fourteen classes on the
// fixture machine: collection, encoding of the request, decoding, and the
// evaluation of a response. The SDK-backed classes ask the signed SDK
// stand-in, loaded through the adapter as the real SDK would be. Cold drops
// every class cache first; steady runs within every cache window. Both count
// the SDK calls and script runs per cycle (steady: none). Further rows time
// the collection alone, each class's collection, and encode plus decode.
// Goals, same run: steady below 20 % of cold; encode plus decode below 10 %
// of steady.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
#include "testsupport/backendfakes/HealthSdkStandIn.h"
#include "testsupport/backendfakes/HealthWorld.h"
// The test helpers' two sources, since benchmarks build without the test
// support library.
#include "testsupport/ManualClock.cpp"
#include "testsupport/ScratchDir.cpp"

using namespace VELMAR_COMMON;

namespace {

struct World {
    World()
    {
        Logging::ConfigureQuiet();
        CHealthFactoryEx::SetClassRegistrar(&RegisterHealthClasses);
        machine = std::make_unique<qs_test::HealthWorld>(false);
        qs_test::InstallHealthSdkStandIn(machine->root.Path(), QS_WAAPI_DIR);
        machine->runner.RunForReal(ToolPaths::Command(Tool::CODESIGN) + " ");
        engine = CHealthFactoryEx::GetInstance();
        CHealthReq request;
        engine->GetHealthRequest(request);
        response.m_uiSystemHealthId = request.m_uiSystemHealthId;
        response.m_strProductName = request.m_strProductName;
        response.m_uiProductVersion = request.m_uiProductVersion;
        response.m_ucSoHVersion = request.m_ucSoHVersion;
        for (const auto& entry : request.m_healthClassMap) {
            CHealthClassInfo record = entry.second;
            record.m_hrStatus = 0;
            for (auto& app : record.m_applicationMap)
                app.second.m_hrStatus = 0;
            response.m_healthClassMap[entry.first] = record;
        }
    }
    ~World()
    {
        CHealthFactoryEx::FreeInstance();
        machine.reset();
    }

    // Encode and decode of the request; false when the bytes do not read back.
    bool RoundTrip(const CHealthReq& request)
    {
        AgentSoHConstructor soh;
        if (CSoHFactory::m_hInstance->createSoHRequest(request, soh) != 0)
            return false;
        const std::string bytes = soh.toByteString(true);
        CAgentSoHProcessor reader;
        if (reader.initialize(reinterpret_cast<const BYTE*>(bytes.data()), UINT32(bytes.size()), FALSE, 0) !=
            0)
            return false;
        CHealthReq back;
        return CHealthFactory().createHealthRequest(reader, back) == 0;
    }

    void Cycle()
    {
        CHealthReq request;
        engine->GetHealthRequest(request);
        benchmark::DoNotOptimize(RoundTrip(request));
        CShaMessages messages;
        CLoggingAVRemediationHandler handler;
        engine->ClearHealthCheckResultsJson();
        engine->ClearAutoRemediationResultsJson();
        benchmark::DoNotOptimize(engine->ProcessHealthResponse(response, FALSE, messages, handler));
    }

    // Calls the loaded SDK stand-in answered so far, all methods together.
    size_t SdkCalls() const
    {
        const std::string library =
            machine->root.Path() + "/Library/Application Support/QuillgateSentrel/libwaapi.dylib";
        void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            return 0;
        auto calls = reinterpret_cast<size_t (*)(int)>(::dlsym(handle, "waapi_test_calls"));
        size_t total = 0;
        for (int method : {0,    1,    100,  101,  103,  104,  1000, 1001, 1004, 1005, 1007,
                           1009, 1012, 1013, 1014, 1015, 1017, 1019, 1020, 1021, 1022, 30006})
            total += calls != nullptr ? calls(method) : 0;
        ::dlclose(handle);
        return total;
    }
    // Runs of the watched custom script so far.
    size_t ScriptRuns() const
    {
        const auto commands = machine->runner.Commands();
        return static_cast<size_t>(std::count(commands.begin(), commands.end(),
                                              qs_test::HealthWorld::ScriptLine(machine->scriptPath)));
    }
    // What each iteration of a loop cost in SDK calls and script runs.
    template <typename Loop> void Count(benchmark::State& state, Loop loop)
    {
        const size_t calls = SdkCalls();
        const size_t runs = ScriptRuns();
        loop();
        const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["sdk_calls"] = static_cast<double>(SdkCalls() - calls) / n;
        state.counters["script_runs"] = static_cast<double>(ScriptRuns() - runs) / n;
    }

    std::unique_ptr<qs_test::HealthWorld> machine;
    CHealthFactoryEx* engine = nullptr;
    CHealthRes response;
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_HealthCycleCold(benchmark::State& state)
{
    World& world = TheWorld();
    world.Count(state, [&] {
        for (auto _ : state) {
            world.engine->resetCache();
            world.Cycle();
        }
    });
}
BENCHMARK(BM_HealthCycleCold);

void BM_HealthCycleSteady(benchmark::State& state)
{
    World& world = TheWorld();
    world.Cycle();
    world.Count(state, [&] {
        for (auto _ : state)
            world.Cycle();
    });
}
BENCHMARK(BM_HealthCycleSteady);

// Where the steady cycle's time goes: the collection alone.
void BM_HealthCollectionSteady(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        CHealthReq request;
        benchmark::DoNotOptimize(world.engine->GetHealthRequest(request));
    }
}
BENCHMARK(BM_HealthCollectionSteady);

// And each class's part of it, by class id.
void BM_HealthClassSteady(benchmark::State& state)
{
    World& world = TheWorld();
    const auto classes = world.engine->GetHealthClassInfoFactoryMap();
    const auto found = classes.find(static_cast<tagHealthClassType>(state.range(0)));
    if (found == classes.end()) {
        state.SkipWithError("no such class");
        return;
    }
    for (auto _ : state) {
        CHealthClassInfo record;
        benchmark::DoNotOptimize(found->second->GetHealth(record));
    }
}
BENCHMARK(BM_HealthClassSteady)->Apply([](benchmark::internal::Benchmark* b) {
    for (int id : {0, 1, 2, 3, 5, 6, 11, 13, 14, 15, 16, 17, 18, 19})
        b->Arg(id);
});

void BM_HealthCycleEncodeDecode(benchmark::State& state)
{
    World& world = TheWorld();
    CHealthReq request;
    world.engine->GetHealthRequest(request);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.RoundTrip(request));
    state.counters["classes"] = static_cast<double>(request.m_healthClassMap.size());
}
BENCHMARK(BM_HealthCycleEncodeDecode);

} // namespace
