// libFuzzer target: see KorvelHexFuzzEntry.h.

#include "fuzz/KorvelHexFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzKorvelHex(data, size);
}
