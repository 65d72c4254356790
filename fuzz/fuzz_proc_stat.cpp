// libFuzzer target: see ProcStatFuzzEntry.h.
#include "fuzz/ProcStatFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return qs_fuzz::FuzzProcStat(data, size);
}
