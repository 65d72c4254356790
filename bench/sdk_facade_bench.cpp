// links: OesisSDKWrapper common
// One product operation through the SDK facade (the shared lock, the routing
// and the forwarding with its copies) against the same module call made
// directly, in one run, through the signed stand-in: the facade's overhead is
// the ratio of the two. The module's result is the operating-system
// record (one request, one small reply).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisSDKWrapper.h"
#include "OesisSDKWrapper/OesisV4/OesisCoreV4Impl.h"
#include "common/Logging/Log.h"
#include "platform/Settings/Settings.h"

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

// A root whose SDK folder holds the five signed stand-in files; the facade
// set up over it.
COesisSDKWrapper* SetUp()
{
    static COesisSDKWrapper* facade = []() -> COesisSDKWrapper* {
        char templ[] = "/tmp/qs-facade-bench.XXXXXX";
        if (::mkdtemp(templ) == nullptr)
            return nullptr;
        const std::string root = templ;
        const std::string sdk = root + "/Library/Application Support/QuillgateSentrel";
        std::filesystem::create_directories(sdk);
        for (const std::string& folder :
             {root, root + "/Library", root + "/Library/Application Support", sdk})
            ::chmod(folder.c_str(), 0755);
        for (const char* name : {"libwaapi.dylib", "libwadeviceinfo.dylib", "libwalocal.dylib",
                                 "libwaresource.dylib", "libwautils.dylib"})
            for (const std::string suffix : {"", ".sig"})
                std::filesystem::copy_file(std::string(QS_WAAPI_DIR) + "/" + name + suffix,
                                           sdk + "/" + name + suffix);
        std::ofstream(sdk + "/waapi-fixture.json")
            << R"({"os":{"os_name":"Bench OS","os_version":"1.0","computer_type":"Desktop"}})";
        qs_settings::Set("RootFolder", root);
        COesisSDKWrapper* sdkFacade = COesisSDKWrapper::GetInstance().get();
        return sdkFacade->Initialize({}) == 0 ? sdkFacade : nullptr;
    }();
    return facade;
}

void BM_FacadeOperation(benchmark::State& state)
{
    COesisSDKWrapper* facade = SetUp();
    if (facade == nullptr) {
        state.SkipWithError("facade not set up");
        return;
    }
    for (auto _ : state) {
        OesisOSInfo info;
        benchmark::DoNotOptimize(facade->GetOSInfo(info));
    }
}

void BM_ModuleOperation(benchmark::State& state)
{
    if (SetUp() == nullptr) {
        state.SkipWithError("facade not set up");
        return;
    }
    COesisCoreV4Impl core;
    for (auto _ : state) {
        OesisOSInfo info;
        benchmark::DoNotOptimize(core.GetOSInfo(info));
    }
}

BENCHMARK(BM_ModuleOperation)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_FacadeOperation)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace
