// Entry function of the disk list fuzz target: one text through both
// diskutil listing parsers into one map, walking every record. The libFuzzer
// target and the corpus replay share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Probes/DiskUtils.h"

namespace qs_fuzz {

inline int FuzzDiskList(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    DiskInfoMap table;
    CDiskUtils parser;
    parser.ParseDiskUtilListCommandOutput(text, table);
    parser.ParseDiskUtilAPFSListCommandOutput(text, table);
    volatile size_t sink = 0;
    for (const auto& entry : table) {
        sink = sink + entry.first.size() + entry.second.toString().size();
        for (const std::string& role : entry.second.m_roles)
            sink = sink + role.size();
    }
    (void)sink;
    return 0;
}

} // namespace qs_fuzz
