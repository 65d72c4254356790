#include "platform/CoreFoundation/Unicode.h"

namespace qs_platform {
namespace cf {

bool DecodeUtf8(const uint8_t* data, size_t size, std::u32string* out, size_t* errorOffset)
{
    out->clear();
    out->reserve(size);
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        char32_t c;
        size_t n;
        char32_t min;
        if (b < 0x80) {
            out->push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 1;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 2;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 3;
            min = 0x10000;
        } else {
            *errorOffset = i;
            return false;
        }
        if (size - i <= n) {
            *errorOffset = i;
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            const uint8_t t = data[i + k];
            if ((t & 0xC0) != 0x80) {
                *errorOffset = i;
                return false;
            }
            c = (c << 6) | (t & 0x3F);
        }
        if (c < min || !IsScalar(c)) {
            *errorOffset = i;
            return false;
        }
        out->push_back(c);
        i += n + 1;
    }
    return true;
}

static uint32_t Unit16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
}

bool DecodeUtf16(const uint8_t* data, size_t size, bool bigEndian, std::u32string* out, size_t* errorOffset)
{
    out->clear();
    if (size % 2 != 0) {
        *errorOffset = size - 1;
        return false;
    }
    out->reserve(size / 2);
    size_t i = 0;
    while (i < size) {
        const uint32_t u = Unit16(data + i, bigEndian);
        if (u < 0xD800 || u > 0xDFFF) {
            out->push_back(u);
            i += 2;
            continue;
        }
        if (u > 0xDBFF || i + 4 > size) {
            *errorOffset = i;
            return false;
        }
        const uint32_t low = Unit16(data + i + 2, bigEndian);
        if (low < 0xDC00 || low > 0xDFFF) {
            *errorOffset = i;
            return false;
        }
        out->push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 4;
    }
    return true;
}

bool DecodeUtf32(const uint8_t* data, size_t size, bool bigEndian, std::u32string* out, size_t* errorOffset)
{
    out->clear();
    if (size % 4 != 0) {
        *errorOffset = size - size % 4;
        return false;
    }
    out->reserve(size / 4);
    for (size_t i = 0; i < size; i += 4) {
        const uint8_t* p = data + i;
        const char32_t c =
            bigEndian ? (char32_t(p[0]) << 24) | (char32_t(p[1]) << 16) | (char32_t(p[2]) << 8) | p[3]
                      : (char32_t(p[3]) << 24) | (char32_t(p[2]) << 16) | (char32_t(p[1]) << 8) | p[0];
        if (!IsScalar(c)) {
            *errorOffset = i;
            return false;
        }
        out->push_back(c);
    }
    return true;
}

void AppendUtf8(char32_t c, std::string* out)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

static void Put16(uint32_t u, bool bigEndian, std::string* out)
{
    if (bigEndian) {
        out->push_back(char(u >> 8));
        out->push_back(char(u & 0xFF));
    } else {
        out->push_back(char(u & 0xFF));
        out->push_back(char(u >> 8));
    }
}

void AppendUtf16(char32_t c, bool bigEndian, std::string* out)
{
    if (c < 0x10000) {
        Put16(c, bigEndian, out);
    } else {
        c -= 0x10000;
        Put16(0xD800 + (c >> 10), bigEndian, out);
        Put16(0xDC00 + (c & 0x3FF), bigEndian, out);
    }
}

void AppendUtf32(char32_t c, bool bigEndian, std::string* out)
{
    for (int k = 0; k < 4; ++k) {
        const int shift = bigEndian ? 24 - 8 * k : 8 * k;
        out->push_back(char((c >> shift) & 0xFF));
    }
}

size_t Utf16Length(const std::u32string& text)
{
    size_t n = text.size();
    for (char32_t c : text) {
        if (c >= 0x10000) {
            ++n;
        }
    }
    return n;
}

} // namespace cf
} // namespace qs_platform
