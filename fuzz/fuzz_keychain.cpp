// libFuzzer target: see KeychainFuzzEntry.h.
#include "fuzz/KeychainFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzKeychain(data, size);
}
