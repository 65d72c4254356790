// libFuzzer target: see AgentFramesFuzzEntry.h.
#include "common/Logging/Log.h"
#include "fuzz/AgentFramesFuzzEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzAgentFrames(data, size);
}
