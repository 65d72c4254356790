// libFuzzer target: see BannerNavigationFuzzEntry.h.

#include "fuzz/BannerNavigationFuzzEntry.h"

void WriteLogMessage(int, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzBannerNavigation(data, size);
}
