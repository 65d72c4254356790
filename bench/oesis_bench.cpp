// links: OesisSDKWrapper common
// One SDK call through the stand-in (request text, wa_api_invoke, reply copy
// and free, parse and common part) against a bare jsoncpp parse of the same
// reply text in the same iteration: a small reply and a detection reply of
// 500 products. A whole product detection (one detection call, then one
// version call per product) with 500 products against 50 in the same
// iteration, per product. Each prints subject, limit, ratio and goal. And a patch
// agent's missing patches, read and sent back for installation, with 100 and
// 1000 patches, reported per patch.
#include <benchmark/benchmark.h>

#include <json/reader.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisModule.h"
#include "OesisSDKWrapper/OesisV4/OesisCoreV4Impl.h"
#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
#include "OesisSDKWrapper/OesisV4/PMOesisV4Impl.h"
#include "OesisSDKWrapper/messaging/oesisv4sdk/OesisJsonMessage.h"
#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"

namespace {

const bool kQuiet = (VELMAR_COMMON::Logging::ConfigureQuiet(), true);

class CommonPartModule : public COesisModule {
public:
    CommonPartModule() : COesisModule(-100) {}
    int ProcessResult(COesisInput, const std::wstring& reply, COesisOutput* output) override
    {
        JSON_WRAPPER::COesisJsonResult result;
        int32_t code = -1;
        return ReadReply(reply, result, output, &code) == 0 ? code : -1;
    }
};

std::string Products(int count)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "," : "") + "{\"signature\":" + std::to_string(i) +
                ",\"sig_name\":\"Product " + std::to_string(i) +
                "\",\"product\":{\"id\":" + std::to_string(i) + ",\"name\":\"Product " + std::to_string(i) +
                "\"},\"vendor\":{\"id\":7,\"name\":\"Maker\"}," +
                "\"categories\":[5,7],\"version\":\"1.2.3\"}";
    return list + "]";
}

// The stand-in copied to a private folder with its signature, set up with
// the fixture.
bool Load(const std::string& fixture)
{
    static std::string dir;
    static std::string loaded;
    static const bool ok = [] {
        char templ[] = "/tmp/qs-oesis-bench.XXXXXX";
        if (::mkdtemp(templ) == nullptr)
            return false;
        dir = templ;
        for (const char* name : {"libwaapi.dylib"})
            for (const std::string suffix : {"", ".sig"})
                std::filesystem::copy_file(std::string(QS_WAAPI_DIR) + "/" + name + suffix,
                                           dir + "/" + name + suffix);
        return COesisV4LibraryWrapper::GetInstance()->LoadV4Library(
            StringUtils::convertStringToWideString(dir + "/libwaapi.dylib"));
    }();
    if (!ok)
        return false;
    if (loaded != fixture) {
        std::ofstream(dir + "/waapi-fixture.json", std::ios::trunc) << fixture;
        std::wstring reply;
        if (COesisV4LibraryWrapper::GetInstance()->WAAPISetup(L"{\"config\":{}}", reply) != 0)
            return false;
        loaded = fixture;
    }
    return true;
}

// The fixture holds count products. Unwatched, the stand-in reads it at
// set-up only and leaves out its change check (a file status per call).
bool Setup(int count = 500, bool watched = true)
{
    return Load(std::string(watched ? "{" : "{\"watch\":false,") + "\"products\":" + Products(count) + "}");
}

COesisInput Call(int method)
{
    COesisInput input;
    input.SetMethodId(method);
    JSON_WRAPPER::ValueObj signature;
    static_cast<Json::Value&>(signature) = 3;
    input.SetExtraArguments({{L"signature", signature}});
    return input;
}

// Seconds since start.
double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Subject: one call through the stand-in. Limit: a bare jsoncpp parse of the
// same reply text, timed in the same iteration. Goal: within 3 times.
// Watched or not: with or without the stand-in's own fixture check.
void BM_CallRoundTrip(benchmark::State& state)
{
    if (!Setup(500, state.range(1) != 0)) {
        state.SkipWithError("stand-in not loaded");
        return;
    }
    CommonPartModule module;
    const COesisInput input = Call(static_cast<int>(state.range(0)));
    std::wstring request;
    module.ProcessInputArguments(input, request);
    std::wstring reply;
    COesisV4LibraryWrapper::GetInstance()->WAAPIInvoke(request, reply);
    const std::string text = StringUtils::convertWideStringToString(reply);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Short ones are timed in runs, so the clock's own cost stays out.
    const int run = text.size() < 4096 ? 32 : 1;
    double subject = 0;
    double limit = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < run; ++i) {
            COesisOutput output;
            benchmark::DoNotOptimize(module.ExecuteInterfaceMethod(input, &output));
        }
        const double call = Since(start) / run;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < run; ++i) {
            Json::Value root;
            std::string errors;
            benchmark::DoNotOptimize(reader->parse(text.data(), text.data() + text.size(), &root, &errors));
        }
        limit += Since(start) / run;
        subject += call;
        state.SetIterationTime(call);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reply_bytes"] = static_cast<double>(text.size());
    state.counters["subject_us"] = 1e6 * subject / n;
    state.counters["limit_us"] = 1e6 * limit / n;
    state.counters["ratio"] = limit > 0 ? subject / limit : 0;
    state.counters["goal"] = 3;
}
BENCHMARK(BM_CallRoundTrip)
    ->ArgsProduct({{100, 0}, {1, 0}})
    ->ArgNames({"method", "watched"})
    ->UseManualTime();

// A whole detection: the detection call, then one version call per product.
// Seconds for one.
double TimeDetection(COesisCoreV4Impl& core, int count, bool* ok)
{
    std::vector<OesisProductInfo> products;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(core.DetectProducts(5, products));
    const double took = Since(start);
    *ok = *ok && products.size() == static_cast<size_t>(count);
    return took;
}

// Subject: the cost per product of a detection of 500 products. Limit: that
// of 50 products, timed in the same iteration (the stand-in set up with each
// list in turn, untimed). Goal: within 1.2 times.
void BM_DetectProducts(benchmark::State& state)
{
    constexpr int kSmall = 50;
    constexpr int kLarge = 500;
    constexpr int kRounds = 10; // small detections per large one, for like time in each
    COesisCoreV4Impl core;
    double small = 0;
    double large = 0;
    bool ok = true;
    for (auto _ : state) {
        if (!Setup(kSmall)) {
            state.SkipWithError("stand-in not loaded");
            return;
        }
        TimeDetection(core, kSmall, &ok); // the first one after a set-up fills the stand-in's replies
        double took = 0;
        for (int i = 0; i < kRounds; ++i)
            took += TimeDetection(core, kSmall, &ok);
        small += took;
        if (!Setup(kLarge)) {
            state.SkipWithError("stand-in not loaded");
            return;
        }
        TimeDetection(core, kLarge, &ok);
        const double one = TimeDetection(core, kLarge, &ok);
        large += one;
        state.SetIterationTime(took + one);
        if (!ok) {
            state.SkipWithError("wrong product count");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["per_product_500_us"] = 1e6 * large / (n * kLarge);
    state.counters["per_product_50_us"] = 1e6 * small / (n * kRounds * kSmall);
    state.counters["ratio"] = small > 0 ? (large / kLarge) / (small / (kRounds * kSmall)) : 0;
    state.counters["goal"] = 1.2;
}
BENCHMARK(BM_DetectProducts)->UseManualTime()->Unit(benchmark::kMillisecond);

// One patch agent (signature 3) with count missing patches; its installation
// answers with the common part alone, so the list stays for the next round.
std::string PatchAgent(int count)
{
    std::string patches = "[";
    for (int i = 0; i < count; ++i)
        patches += std::string(i ? "," : "") + "{\"title\":\"Update " + std::to_string(i) +
                   "\",\"description\":\"Fixes issue " + std::to_string(i) +
                   "\",\"product\":\"Office\",\"vendor\":\"Maker\",\"severity\":\"Important\","
                   "\"category\":\"Security\",\"security_update_id\":\"SU-" +
                   std::to_string(i) + "\",\"kb_id\":\"KB" + std::to_string(100000 + i) + "\"}";
    return "{\"products\":[{\"signature\":3,\"patches\":" + patches +
           "]}],\"answers\":{\"1014\":{\"raw\":\"{\\\"result\\\":{\\\"method\\\":1014,"
           "\\\"code\\\":0,\\\"timing\\\":1,\\\"timestamp\\\":\\\"t\\\"}}\"}}}";
}

// The missing patches read, then sent back for installation.
void BM_MissingPatchesRoundTrip(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    if (!Load(PatchAgent(count))) {
        state.SkipWithError("stand-in not loaded");
        return;
    }
    CPMOesisV4Impl module;
    OesisProductInfo agent;
    agent.m_signature = 3;
    for (auto _ : state) {
        OesisPatchAgentPatchesList list;
        if (module.GetPatchAgentMissingPatches(agent, list) != 0 || list.m_patches.size() != size_t(count) ||
            module.InstallPatchAgentMissingPatches(agent, list) != 0) {
            state.SkipWithError("patch round trip failed");
            break;
        }
    }
    state.counters["per_patch"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MissingPatchesRoundTrip)->Arg(100)->Arg(1000)->ArgName("patches")->Unit(benchmark::kMillisecond);

} // namespace
