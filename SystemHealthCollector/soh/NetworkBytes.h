// Reading packet bytes from a caller's int offset with the bounds-checked reader.
#pragma once

#include <climits>
#include <string>

#include "common/SystemUtils/ByteReader.h"

namespace SYSTEM_HEALTH_AGENT {

// A reader over bytes positioned at offset; false for an offset outside them
// (or bytes too long for an int offset).
inline bool ReaderAt(const std::string& bytes, int offset, VELMAR_COMMON::ByteReader& reader)
{
    reader = VELMAR_COMMON::ByteReader(bytes);
    if (offset < 0 || bytes.size() > size_t(INT_MAX))
        return false;
    return reader.Seek(size_t(offset));
}

inline int OffsetOf(const VELMAR_COMMON::ByteReader& reader)
{
    return static_cast<int>(reader.Offset());
}

} // namespace SYSTEM_HEALTH_AGENT
