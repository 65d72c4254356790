// libFuzzer target: see TavioProfileFuzzEntry.h.

#include "fuzz/TavioProfileFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzTavioProfile(data, size);
}
