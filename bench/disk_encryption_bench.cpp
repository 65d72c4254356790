// links: SentrelBackendServer qs_testpeers
// The disk-encryption class's location lists: ParseLocationsList of a list
// of N items, and attribute 5 (GetEncryptedLocations: the SDK's reading of N
// encrypted locations, merged into the store and written as a location list)
// on the recording fake facade, for N = 200 and 2000, same run.
// Goal: the cost per location at 2000 within 1.2 times that at 200 (compare
// the items_per_second of the two sizes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/DiskEncV4HealthClassInfoFactory.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/Clock.h"
#include "testsupport/FakeCommandRunner.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace {

class StillClock : public VELMAR_COMMON::IClock {
public:
    std::chrono::system_clock::time_point Now() const override { return {}; }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::hours(1));
    }
    void Sleep(std::chrono::milliseconds) override {}
};

std::string LocationPath(int i)
{
    return "/Volumes/Data volume " + std::to_string(i);
}

struct World {
    explicit World(int locations)
    {
        VELMAR_COMMON::Logging::ConfigureQuiet();
        VELMAR_COMMON::SetClock(&clock);
        OesisProductInfo product;
        product.m_productName = "Vault";
        product.m_version = "1";
        product.m_vendorName = "Maker";
        install.script->products[3] = {product};
        OesisDiskEncryptionState reading;
        for (int i = 0; i < locations; ++i) {
            OesisDiskEncryptionLocation location;
            location.m_path = LocationPath(i);
            location.m_state = OesisDiskEncryptionLocation::STATE_ENCRYPTED;
            reading.m_locations.push_back(location);
        }
        install.script->diskStates["Vault"] = reading;
        disk = std::make_unique<CDiskEncryptionV4HealthClassInfoFactory>(nullptr);
        VELMAR_COMMON::CHealthClassInfo record;
        disk->GetHealth(record); // detects the product and fills the store once
    }
    ~World()
    {
        disk.reset();
        VELMAR_COMMON::SetClock(nullptr);
    }
    StillClock clock;
    qs_test::FakeCommandRunner runner;
    qs_test::FakeSdkInstall install;
    std::unique_ptr<CDiskEncryptionV4HealthClassInfoFactory> disk;
};

void BM_ParseLocationsList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::list<std::string> items;
    for (int i = 0; i < n; ++i)
        items.push_back(LocationPath(i));
    const std::string value = EncodeLocationsList(items);
    for (auto _ : state) {
        std::list<std::wstring> parsed;
        benchmark::DoNotOptimize(CDiskEncryptionV4HealthClassInfoFactory::ParseLocationsList(value, parsed));
        benchmark::DoNotOptimize(parsed.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["bytes"] = static_cast<double>(value.size());
}
BENCHMARK(BM_ParseLocationsList)->Arg(200)->Arg(2000);

void BM_EncryptedLocationsAttribute(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    World world(n);
    for (auto _ : state) {
        VELMAR_COMMON::CAttribute attribute;
        benchmark::DoNotOptimize(world.disk->GetEncryptedLocations("Vault", attribute));
        benchmark::DoNotOptimize(attribute.m_strValue.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EncryptedLocationsAttribute)->Arg(200)->Arg(2000);

} // namespace
