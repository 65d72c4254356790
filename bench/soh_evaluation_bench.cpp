// links: SentrelBackendServer
// One evaluation of a 14-class response: through the health processor's
// hand-over to its Process Health Thread (packet read, hand-over, wait,
// evaluation record) against the collector's direct evaluation of the same
// vendor part. Report the ratio of the two, same run; goal: under 1.10.
// A third row hands the direct evaluation to another thread and back with a
// bare condition variable: the least any hand-over to a thread can cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "SentrelBackendServer/SystemHealthAgent/HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/HealthFactoryEx.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/server/MacAgentHealthProcessor.h"
#include "SystemHealthCollector/soh/NetworkSoH.h"
#include "common/Logging/Log.h"
#include "common/SoHFactory/SoHFactory.h"
#include "common/SoHFactory/soh/AgentSoHConstructor.h"
#include "common/SystemUtils/SystemUtils.h"

namespace {

const uint32_t kClassIds[] = {0, 1, 2, 3, 4, 5, 6, 11, 13, 14, 15, 16, 17, 18};

// A class that reports one application and takes any verdict.
class QuietClass : public CHealthClassInfoFactory {
public:
    QuietClass(uint32_t id, CHealthClassInfoConfig* config)
        : CHealthClassInfoFactory(id, "class" + std::to_string(id), config)
    {
    }
    HRESULT GetHealth(VELMAR_COMMON::CHealthClassInfo& info) override
    {
        SetRecordHeader(info);
        VELMAR_COMMON::CApplicationInfo app;
        app.m_strName = "App";
        info.AddApplication(app);
        return 0;
    }
    HRESULT ProcessHealthResponse(VELMAR_COMMON::CHealthClassInfo&, UINT8, BOOL, CShaMessages& messages,
                                  CRemediationHandler&) override
    {
        messages.AddMessage(L"Checked.\r");
        return 0;
    }
};

void RegisterQuiet(CHealthFactoryEx& engine)
{
    for (uint32_t id : kClassIds)
        engine.RegisterNativeHealthClass(new QuietClass(id, engine.getHealthClassInfoConfig()));
}

struct World {
    World()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        char folder[] = "/tmp/qs-soh-evaluation-bench-XXXXXX";
        VELMAR_COMMON::SystemUtils::SetRootFolder(mkdtemp(folder) != nullptr ? folder : "/tmp");
        CHealthFactoryEx::SetClassRegistrar(&RegisterQuiet);
        processor = new CMacAgentHealthProcessor(nullptr);
        processor->Start();
        // The first collection runs on the collection thread: let it end.
        while (processor->GetPeriodWaitCount() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        VELMAR_COMMON::CHealthRes response;
        response.m_uiSystemHealthId = 0x635302;
        response.m_strProductName = "DAZA";
        response.m_uiProductVersion = 0x01000000;
        response.m_ucSoHVersion = 1;
        for (uint32_t id : kClassIds) {
            VELMAR_COMMON::CHealthClassInfo record;
            record.m_classId = static_cast<VELMAR_COMMON::tagHealthClassType>(id);
            record.m_hrStatus = id == 13 ? static_cast<int32_t>(0x80000008u) : 0;
            VELMAR_COMMON::CApplicationInfo app;
            app.m_strName = "App";
            record.AddApplication(app);
            response.AddHealthClass(record);
        }
        VELMAR_COMMON::AgentSoHConstructor constructor;
        VELMAR_COMMON::CSoHFactory::m_hInstance->createSoHResponse(response, constructor);
        vendor = constructor.toByteString(true);

        const std::string correlationId(24, 'c');
        SYSTEM_HEALTH_AGENT::SSoH ssoh("policy");
        ssoh.m_bRequest = false;
        ssoh.m_strCorrelationId = correlationId;
        ssoh.m_iQuarantineState = 3;
        SYSTEM_HEALTH_AGENT::NetworkSoH packet(correlationId, false);
        packet.SetSSoH(ssoh);
        SYSTEM_HEALTH_AGENT::SoH soh;
        int offset = 0;
        soh.BuildFromNetworkBytes(vendor, offset);
        packet.AddSoH(soh);
        server = packet.AsBytes();
        // Warm both paths once.
        processor->GetCollector().ProcessHealthResponse(vendor.data(), static_cast<int>(vendor.size()), false,
                                                        false);
        processor->ProcessHealthResponse(server, false, "en");
    }
    CMacAgentHealthProcessor* processor = nullptr; // lives with the process
    std::string vendor;
    std::string server;
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_DirectEvaluation(benchmark::State& state)
{
    World& world = TheWorld();
    state.counters["classes"] = sizeof(kClassIds) / sizeof(kClassIds[0]);
    CAgentHealthDataCollector& collector = world.processor->GetCollector();
    for (auto _ : state) {
        // As the Process Health Thread does: the engine's last results
        // otherwise grow with every evaluation.
        collector.ClearHealthCheckResultsJson();
        collector.ClearAutoRemediationResultsJson();
        REZHealthEvaluationResponse outcome = collector.ProcessHealthResponse(
            world.vendor.data(), static_cast<int>(world.vendor.size()), false, false);
        if (!outcome.success)
            state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_HandOverEvaluation(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        REZHealthEvaluationResponse outcome =
            world.processor->ProcessHealthResponse(world.server, false, "en");
        if (!outcome.success)
            state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_DirectEvaluationOnPeerThread(benchmark::State& state)
{
    World& world = TheWorld();
    CAgentHealthDataCollector& collector = world.processor->GetCollector();
    std::mutex mutex;
    std::condition_variable cond;
    int turn = 0; // 1: the peer's turn, 2: the caller's
    bool stop = false;
    bool failed = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cond.wait(lock, [&] { return turn == 1 || stop; });
            if (stop)
                break;
            collector.ClearHealthCheckResultsJson();
            collector.ClearAutoRemediationResultsJson();
            REZHealthEvaluationResponse outcome = collector.ProcessHealthResponse(
                world.vendor.data(), static_cast<int>(world.vendor.size()), false, false);
            failed = failed || !outcome.success;
            benchmark::DoNotOptimize(outcome);
            turn = 2;
            cond.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        turn = 1;
        cond.notify_all();
        cond.wait(lock, [&] { return turn == 2; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cond.notify_all();
    peer.join();
    if (failed)
        state.SkipWithError("evaluation failed");
}

} // namespace

BENCHMARK(BM_DirectEvaluation);
BENCHMARK(BM_DirectEvaluationOnPeerThread)->UseRealTime();
BENCHMARK(BM_HandOverEvaluation)->UseRealTime();
