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

// Whether the texts of two watch lists name the same things: compared
// exactly where file names are case-sensitive, else ignoring case.
bool SameWatchList(const std::string& a, const std::string& b);
bool SameWatchList(const std::wstring& a, const std::wstring& b);

} // namespace HealthListAttribute
