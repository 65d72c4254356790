// Reader of strings files, the per-language tables of localised texts:
//
//   /* comment */  // comment
//   "key" = "value";
//   "key";                      (the value is the key)
//   unquoted_key = "value";     (letters, digits and _ $ + / : . -)
//
// Quoted texts take the escapes \" \\ \' \n \t \r and \UXXXX (also \uXXXX;
// a surrogate pair as two escapes). The bytes are UTF-8, with or without a
// byte-order mark, or UTF-16 with a byte-order mark. A repeated key keeps its
// last value. Parsing is one linear pass and stops at the first error.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace qs_platform {
namespace cf {

using StringsTable = std::map<std::u32string, std::u32string>;

struct StringsFileError {
    size_t line = 0;   // 1-based; 0 for an encoding error
    size_t column = 0; // 1-based, in characters; for an encoding error the byte offset
    std::string what;
};

// Larger files are refused.
constexpr size_t kMaxStringsFileBytes = 8u << 20;

bool ParseStringsFile(const std::string& bytes, StringsTable* table, StringsFileError* error);

// The same for a file on disk; a missing or unreadable file is an error too.
bool ReadStringsFile(const std::string& path, StringsTable* table, StringsFileError* error);

} // namespace cf
} // namespace qs_platform
