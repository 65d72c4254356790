// links: SentrelBackendServer qs_testpeers
// The patch-management class's missing-patches list and count attributes
// (ids 10 and 11) from its cache, for 100 and 1000 patches, same run.
// Goal: the cost per patch at 1000 within 1.2x of that at 100 (the
// items_per_second counter gives patches per second).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "SentrelBackendServer/SystemHealthAgent/OesisV4/PMV4HealthClassInfoFactory.h"
#include "SentrelBackendServer/SystemHealthAgent/ShaMessages.h"
#include "SentrelBackendServer/ZuvURIRemediate/RemediationHandler.h"
#include "common/Logging/Log.h"
#include "testsupport/sdkfakes/FakeOesisSDKWrapper.h"

namespace {

const std::string kAgent = "Patch agent";

class NoPatchInterface : public CRemediationHandler {};

OesisPatchAgentPatchesList MakePatches(int count)
{
    OesisPatchAgentPatchesList list;
    for (int i = 0; i < count; ++i) {
        OesisPatchAgentPatchInfo patch;
        patch.m_title = "Security update for component " + std::to_string(i);
        // Every third patch is known by its security update id alone.
        if (i % 3 == 0)
            patch.m_securityUpdateId = "MS-" + std::to_string(100000 + i);
        else
            patch.m_kbId = "KB" + std::to_string(4000000 + i);
        list.m_patches.push_back(patch);
    }
    return list;
}

void ListAndCount(benchmark::State& state)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    qs_test::FakeSdkInstall install;
    CPatchMgmtV4HealthClassInfoFactory pm(nullptr);
    VELMAR_COMMON::CApplicationInfo app;
    app.m_strName = kAgent;
    app.m_hrStatus = 1;
    app.AddAttribute(
        VELMAR_COMMON::CAttribute(VELMAR_COMMON::PatchAgentInstallPatches, std::string(1, '\0')));
    VELMAR_COMMON::CHealthClassInfo evaluation;
    evaluation.m_hrStatus = 1;
    evaluation.AddApplication(app);
    CShaMessages messages;
    NoPatchInterface handler;
    pm.ProcessHealthResponse(evaluation, 1, FALSE, messages, handler); // monitors the agent
    const int count = static_cast<int>(state.range(0));
    pm.UpdateMissingPatchesListInMap(kAgent, 0, count, MakePatches(count));
    for (auto _ : state) {
        VELMAR_COMMON::CAttribute list;
        VELMAR_COMMON::CAttribute number;
        benchmark::DoNotOptimize(pm.GetMissingPatchesList(kAgent, list, number));
        benchmark::DoNotOptimize(list.m_strValue.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListAndCount)->Arg(100)->Arg(1000);

} // namespace
