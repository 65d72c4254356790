// libFuzzer target: see GatewayPageFuzzEntry.h.

#include "fuzz/GatewayPageFuzzEntry.h"

void WriteLogMessage(int, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzGatewayPage(data, size);
}
