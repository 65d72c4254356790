// libFuzzer target: see LogConfigFuzzEntry.h.

#include "fuzz/LogConfigFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzLogConfig(data, size);
}
