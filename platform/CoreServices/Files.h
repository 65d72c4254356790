// Stand-in for the file types of the platform's older file API: a file
// reference (here simply its absolute path) and a length-prefixed UTF-16 name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/CoreFoundation/CFURL.h"

struct FSRef {
    std::string path;
};

struct HFSUniStr255 {
    uint16_t length = 0;
    uint16_t unicode[255] = {};
};

// A file URL of the reference's path; null for an empty path.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* ref);
