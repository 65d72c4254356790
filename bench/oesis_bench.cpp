// links: OesisSDKWrapper common
// One SDK call through the stand-in (request text, wa_api_invoke, reply copy
// and free, parse and common part) against a bare jsoncpp parse of the same
// reply text: a small reply and a detection reply of 500 products.
#include <benchmark/benchmark.h>

#include <json/reader.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "OesisSDKWrapper/OesisBase/OesisModule.h"
#include "OesisSDKWrapper/OesisV4/OesisV4LibraryWrapper.h"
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

// The stand-in copied to a private folder with its signatures and a fixture.
bool Setup()
{
    static const bool ok = [] {
        char templ[] = "/tmp/qs-oesis-bench.XXXXXX";
        if (::mkdtemp(templ) == nullptr)
            return false;
        const std::string dir = templ;
        for (const char* name : {"libwaapi.dylib"})
            for (const std::string suffix : {"", ".sig"})
                std::filesystem::copy_file(std::string(QS_WAAPI_DIR) + "/" + name + suffix,
                                           dir + "/" + name + suffix);
        std::ofstream(dir + "/waapi-fixture.json") << "{\"products\":" << Products(500) << "}";
        COesisV4LibraryWrapper* wrapper = COesisV4LibraryWrapper::GetInstance();
        std::wstring reply;
        return wrapper->LoadV4Library(StringUtils::convertStringToWideString(dir + "/libwaapi.dylib")) &&
               wrapper->WAAPISetup(L"{\"config\":{}}", reply) == 0;
    }();
    return ok;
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

void BM_CallRoundTrip(benchmark::State& state)
{
    if (!Setup()) {
        state.SkipWithError("stand-in not loaded");
        return;
    }
    CommonPartModule module;
    const COesisInput input = Call(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        COesisOutput output;
        benchmark::DoNotOptimize(module.ExecuteInterfaceMethod(input, &output));
    }
}
BENCHMARK(BM_CallRoundTrip)->Arg(100)->Arg(0)->ArgName("method");

void BM_BareParse(benchmark::State& state)
{
    if (!Setup()) {
        state.SkipWithError("stand-in not loaded");
        return;
    }
    std::wstring request;
    CommonPartModule().ProcessInputArguments(Call(static_cast<int>(state.range(0))), request);
    std::wstring reply;
    COesisV4LibraryWrapper::GetInstance()->WAAPIInvoke(request, reply);
    const std::string text = StringUtils::convertWideStringToString(reply);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        benchmark::DoNotOptimize(reader->parse(text.data(), text.data() + text.size(), &root, &errors));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareParse)->Arg(100)->Arg(0)->ArgName("method");

} // namespace
