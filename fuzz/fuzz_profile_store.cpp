// libFuzzer target: see ProfileStoreFuzzEntry.h.

#include "fuzz/ProfileStoreFuzzEntry.h"

// The profile's log lines go nowhere.
void WriteLogMessage(int, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzProfileStore(data, size);
}
