// libFuzzer target: see GatewayDocumentFuzzEntry.h.

#include "fuzz/GatewayDocumentFuzzEntry.h"

// The profile's log lines go nowhere.
void WriteLogMessage(int, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzGatewayDocument(data, size);
}
