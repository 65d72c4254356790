// links: SentrelBackendServer
// Parsing a custom script's output: key=value lines and one JSON object, at
// 1 KiB and 1 MiB. The cost per byte (bytes_per_second) of the large output
// should stay within a factor of two of the small one.
#include <benchmark/benchmark.h>

#include <string>

#include "SentrelBackendServer/SystemHealthAgent/CustomScripts/CustomScriptHelper.h"
#include "common/Logging/Log.h"

using VELMAR_COMMON::CCustomScriptHelper;

namespace {

const std::set<std::string> kKeys = {"key10", "key100", "status"};

// Lines "keyN = valueN" up to about size bytes.
std::string KeyValueText(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
    return text;
}

// {"keyN":"valueN",...,"list":[...]} of about size bytes.
std::string JsonText(std::size_t size)
{
    std::string text = "{\"status\":\"ok\",\"list\":[1,2,3]";
    for (int i = 0; text.size() < size; ++i)
        text += ",\"key" + std::to_string(i) + "\":\"value" + std::to_string(i) + "\"";
    return text + "}";
}

using Parser = bool (*)(const std::set<std::string>&, const std::string&,
                        std::map<std::string, Json::Value>&);

void Measure(benchmark::State& state, const std::string& text, Parser parse)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    for (auto _ : state) {
        std::map<std::string, Json::Value> values;
        benchmark::DoNotOptimize(parse(kKeys, text, values));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_KeyValue(benchmark::State& state)
{
    Measure(state, KeyValueText(static_cast<std::size_t>(state.range(0))),
            &CCustomScriptHelper::ParseKeyValueOutput);
}

void BM_Json(benchmark::State& state)
{
    Measure(state, JsonText(static_cast<std::size_t>(state.range(0))), &CCustomScriptHelper::ParseJsonOutput);
}

} // namespace

BENCHMARK(BM_KeyValue)->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_Json)->Arg(1024)->Arg(1024 * 1024);
