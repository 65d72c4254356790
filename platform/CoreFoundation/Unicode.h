// UTF-8, UTF-16 and UTF-32 coding of Unicode scalar values for the Core
// Foundation stand-in. Decoders are strict: the first bad unit fails the whole
// input and reports its byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qs_platform {
namespace cf {

inline bool IsScalar(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool DecodeUtf8(const uint8_t* data, size_t size, std::u32string* out, size_t* errorOffset);
bool DecodeUtf16(const uint8_t* data, size_t size, bool bigEndian, std::u32string* out, size_t* errorOffset);
bool DecodeUtf32(const uint8_t* data, size_t size, bool bigEndian, std::u32string* out, size_t* errorOffset);

// The text must hold scalar values only (every constructor of strings checks).
void AppendUtf8(char32_t c, std::string* out);
void AppendUtf16(char32_t c, bool bigEndian, std::string* out);
void AppendUtf32(char32_t c, bool bigEndian, std::string* out);

// Number of UTF-16 code units of the text.
size_t Utf16Length(const std::u32string& text);

} // namespace cf
} // namespace qs_platform
