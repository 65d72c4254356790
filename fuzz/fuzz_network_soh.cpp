// libFuzzer target: see FuzzEntries.h.
#include <cstdlib>

#include "common/Logging/Log.h"
#include "common/SystemUtils/SystemUtils.h"
#include "fuzz/SoHEvaluationFuzzEntry.h"

namespace {
// Started once; its threads live as long as the fuzzer.
CMacAgentHealthProcessor* g_processor = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    // The engine's files go to a scratch root.
    char root[] = "/tmp/fuzz_network_soh.XXXXXX";
    if (mkdtemp(root) != nullptr)
        VELMAR_COMMON::SystemUtils::SetRootFolder(root);
    g_processor = new CMacAgentHealthProcessor(nullptr);
    g_processor->Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzSoHEvaluation(*g_processor, data, size);
}
