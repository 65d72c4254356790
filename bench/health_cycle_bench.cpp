// links: SentrelBackendServer qs_testpeers
// The whole health cycle of the engine with its fourteen classes on the
// fixture machine: collection, encoding of the request, decoding, and the
// evaluation of a response. Cold drops every class cache first; steady runs
// within every cache window. Further rows time the collection alone and
// encode plus decode alone.
// Goals, same run: steady below 20 % of cold; encode plus decode below 10 %
// of steady.
#include <benchmark/benchmark.h>

#include <memory>

#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/LoggingRemediationHandlers.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/HealthFactory.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SoHFactory/soh/AgentSoHProcessor.h"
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
        machine = std::make_unique<qs_test::HealthWorld>();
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
    for (auto _ : state) {
        world.engine->resetCache();
        world.Cycle();
    }
}
BENCHMARK(BM_HealthCycleCold);

void BM_HealthCycleSteady(benchmark::State& state)
{
    World& world = TheWorld();
    world.Cycle();
    for (auto _ : state)
        world.Cycle();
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
