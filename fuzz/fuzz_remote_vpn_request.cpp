// libFuzzer target: see RemoteVPNRequestFuzzEntry.h.
#include "fuzz/RemoteVPNRequestFuzzEntry.h"

// The decoder's log lines go nowhere.
void WriteLogMessage(int, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzRemoteVPNRequest(data, size);
}
