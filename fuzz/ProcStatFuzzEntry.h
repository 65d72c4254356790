// Entry function of the process stat fuzz target: one /proc/<pid>/stat text
// through the parent-id parser. The libFuzzer target and the corpus replay
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ProcessInfo/ProcessStat.h"

namespace qs_fuzz {

inline int FuzzProcStat(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    long parent = 0;
    volatile long sink = qs_platform::ParseProcStatParent(text, &parent) ? parent : -1;
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
