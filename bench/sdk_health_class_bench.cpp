// links: SentrelBackendServer qs_testpeers
// The anti-virus class's GetHealth over 20 products on the recording fake
// facade: an answer from the cache against a refresh (detection and every
// product's definitions, real-time protection and last scan), same run.
// Goal: the cached answer below 1 % of the refresh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/AVV4HealthClassInfoFactory.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace {

constexpr int kProducts = 20;

// Time stands still, so the cache never ages during a run.
class StillClock : public VELMAR_COMMON::IClock {
public:
    std::chrono::system_clock::time_point Now() const override { return {}; }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::hours(1));
    }
    void Sleep(std::chrono::milliseconds) override {}
};

struct World {
    World()
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        VELMAR_COMMON::SetClock(&clock);
        qs_test::FakeSdkScript& script = *install.script;
        for (int i = 0; i < kProducts; ++i) {
            OesisProductInfo product;
            product.m_productName = "Anti-virus product " + std::to_string(i);
            product.m_version = "10." + std::to_string(i);
            product.m_vendorName = "Maker " + std::to_string(i);
            product.m_productId = 1000 + i;
            product.m_signature = 2000 + i;
            product.m_vendorId = 3000 + i;
            script.products[5].push_back(product);
            OesisAVDefinitions definitions;
            OesisAVDefinitionsInfo info;
            info.m_engineVersion = "1.2." + std::to_string(i);
            info.m_datFileVersion = "2024.05." + std::to_string(i);
            info.m_datFileTime = 1700000000 + i;
            definitions.m_definitions.push_back(info);
            script.definitions[product.m_productName] = definitions;
            OesisAVRTPStatus rtp;
            rtp.m_rtpStatus = true;
            script.rtp[product.m_productName] = rtp;
            OesisAVLastScanTime scan;
            scan.m_scanTimeText = std::to_string(1700001000 + i);
            script.lastScans[product.m_productName] = {scan};
        }
        av = new CAntiVirusV4HealthClassInfoFactory(nullptr);
    }
    ~World()
    {
        delete av;
        VELMAR_COMMON::SetClock(nullptr);
    }
    StillClock clock;
    qs_test::FakeSdkInstall install;
    CAntiVirusV4HealthClassInfoFactory* av = nullptr;
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_AntiVirusGetHealthCached(benchmark::State& state)
{
    World& world = TheWorld();
    world.av->resetCache();
    VELMAR_COMMON::CHealthClassInfo warm;
    world.av->GetHealth(warm);
    for (auto _ : state) {
        VELMAR_COMMON::CHealthClassInfo record;
        benchmark::DoNotOptimize(world.av->GetHealth(record));
        benchmark::DoNotOptimize(record.m_applicationMap.size());
    }
    state.counters["applications"] = static_cast<double>(warm.m_applicationMap.size());
}
BENCHMARK(BM_AntiVirusGetHealthCached);

void BM_AntiVirusGetHealthRefresh(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        world.av->resetCache();
        VELMAR_COMMON::CHealthClassInfo record;
        benchmark::DoNotOptimize(world.av->GetHealth(record));
        benchmark::DoNotOptimize(record.m_applicationMap.size());
    }
}
BENCHMARK(BM_AntiVirusGetHealthRefresh);

} // namespace
