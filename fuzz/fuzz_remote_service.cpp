// libFuzzer target: see RemoteServiceFuzzEntry.h. The world's root folder is
// a private scratch folder made at start and removed at exit.
#include <cstdio>

#include "common/Logging/Log.h"
#include "fuzz/FuzzHelpers.h"
#include "fuzz/RemoteServiceFuzzEntry.h"

namespace {

// Lives until exit.
qs_fuzz::RemoteServiceFuzzWorld* g_world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VELMAR_COMMON::Logging::ConfigureQuiet();
    g_world = new qs_fuzz::RemoteServiceFuzzWorld(qs_fuzz::ScratchRoot("fuzz_remote_service"));
    // keeperd's log lines go to standard output as well; the target drops them
    // (libFuzzer reports on standard error).
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::perror("fuzz_remote_service: standard output stays");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzRemoteService(*g_world, data, size);
}
