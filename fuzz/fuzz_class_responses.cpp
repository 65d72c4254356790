// libFuzzer target: see ClassResponsesFuzzEntry.h.
#include "common/Logging/Log.h"
#include "fuzz/ClassResponsesFuzzEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzClassResponses(data, size);
}
