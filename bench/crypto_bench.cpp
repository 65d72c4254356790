// links: common
#include <benchmark/benchmark.h>

#include <string>

#include "common/SystemUtils/SystemUtils.h"

using VELMAR_COMMON::SystemUtils;

namespace {

std::string Text(size_t length)
{
    return std::string(length, 'j');
}

} // namespace

// A message body on its way out: raw cipher text, then Base64.
static void BM_EncryptAndEncodeBase64(benchmark::State& state)
{
    const std::string text = Text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const std::string cipher = SystemUtils::EncryptData(text, true);
        benchmark::DoNotOptimize(
            SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncryptAndEncodeBase64)->Arg(64)->Arg(1024)->Arg(64 * 1024);

// And on its way in: Base64, then decryption.
static void BM_DecodeBase64AndDecrypt(benchmark::State& state)
{
    const std::string text = Text(static_cast<size_t>(state.range(0)));
    const std::string cipher = SystemUtils::EncryptData(text, true);
    const std::string encoded =
        SystemUtils::EncodeBase64(cipher.data(), static_cast<uint32_t>(cipher.size()));
    for (auto _ : state) {
        const std::string plain = SystemUtils::DecryptData(SystemUtils::DecodeBase64(encoded), true);
        if (plain.size() != text.size()) {
            state.SkipWithError("round trip changed the text");
            break;
        }
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeBase64AndDecrypt)->Arg(64)->Arg(1024)->Arg(64 * 1024);
