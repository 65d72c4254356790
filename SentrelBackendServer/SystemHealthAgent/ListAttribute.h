// List attributes of the health classes: entries of a 2-byte big-endian byte
// count followed by that many bytes, to the end of the value. An attribute
// value is at most 65535 bytes (its length field has 16 bits).
#pragma once

#include <cstddef>
#include <string>

#include "common/SoHFactory/HealthRecords.h"

namespace HealthListAttribute {

constexpr std::size_t kMaxValueBytes = VELMAR_COMMON::CAttribute::kMaxValueBytes;

// Appends one entry to value; false, with value unchanged, when the value
// would pass kMaxValueBytes.
bool AppendEntry(std::string& value, const std::string& entry);

} // namespace HealthListAttribute
