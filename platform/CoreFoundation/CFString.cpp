/*
 * Holds text as a sequence of 32-bit Unicode scalar values and converts it to and from byte
 * encodings, so the encoding matters only where bytes enter or leave. Bytes come in through Decode
 * or the UTF-8 helper and go out through Encode; the calls that wrap them return null or false
 * when a conversion fails. Text does not change while it is shared, so a copy is just one more
 * reference. Constants live in one process-wide table behind a mutex. Length and ordering are
 * worked out from the scalars as if they were UTF-16 units.
 */
#include "platform/CoreFoundation/CFString.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <locale.h>
#include <wctype.h>

#include <openssl/crypto.h>

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/Unicode.h"

using namespace qs_platform::cf;

namespace {

// Equality and hash both use the bare scalars without normalisation, so U+00E9 and the pair U+0065
// U+0301 are different strings. Equals casts without a check, so the caller must have matched the
// types first.
struct StringImpl final : QSCFString {
    StringImpl(std::u32string t, bool immortal) : QSCFString(immortal), text(std::move(t)), constant(immortal)
    {
    }
    bool Equals(const QSCFObject& other) const override
    {
        return text == static_cast<const StringImpl&>(other).text;
    }
    CFHashCode Hash() const override { return std::hash<std::u32string>()(text); }
    // Changed only by QSCFStringWipeUnshared, when nothing else holds it.
    std::u32string text;
    const bool constant;
};

const StringImpl* Impl(CFStringRef s)
{
    return static_cast<const StringImpl*>(s);
}

// Characters of the Mac Roman bytes 0x80 to 0xFF.
const char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Searches the table backwards, from character to byte: U+00C5 sits at index 1 and gives 0x81. A
// character that is not found gives lossByte, even when that is 0.
char MacRomanByte(char32_t c, UInt8 lossByte)
{
    if (c < 0x80)
        return char(c);
    for (size_t i = 0; i < 128; ++i) {
        if (kMacRomanHigh[i] == c)
            return char(0x80 + i);
    }
    return char(lossByte);
}

// The external flag matters only for UTF-8 and plain UTF-16; for the encodings with a named byte
// order, a leading mark goes to the decoder with the rest. The decoders' bad output is not passed
// on, so callers learn only that decoding failed.
bool Decode(const uint8_t* p, size_t n, CFStringEncoding encoding, bool external, std::u32string* out)
{
    size_t bad = 0;
    switch (encoding) {
    case kCFStringEncodingASCII:
        out->clear();
        for (size_t i = 0; i < n; ++i) {
            if (p[i] >= 0x80) {
                return false;
            }
            out->push_back(p[i]);
        }
        return true;
    case kCFStringEncodingUTF8:
        if (external && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            p += 3;
            n -= 3;
        }
        return DecodeUtf8(p, n, out, &bad);
    case kCFStringEncodingUTF16: {
        // Little-endian unless a mark says otherwise: FE FF selects big-endian, FF FE
        // little-endian. The mark is skipped so that it does not become a character of the text.
        bool big = false;
        if (external && n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
            big = p[0] == 0xFE;
            p += 2;
            n -= 2;
        }
        return DecodeUtf16(p, n, big, out, &bad);
    }
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingUTF16BE:
        return DecodeUtf16(p, n, encoding == kCFStringEncodingUTF16BE, out, &bad);
    case kCFStringEncodingUTF32LE:
    case kCFStringEncodingUTF32BE:
        return DecodeUtf32(p, n, encoding == kCFStringEncodingUTF32BE, out, &bad);
    case kCFStringEncodingMacRoman:
        out->clear();
        for (size_t i = 0; i < n; ++i)
            out->push_back(p[i] < 0x80 ? char32_t(p[i]) : kMacRomanHigh[p[i] - 0x80]);
        return true;
    default:
        return false;
    }
}

// False when a character is not representable and lossByte is 0.
bool Encode(const std::u32string& text, CFStringEncoding encoding, UInt8 lossByte, std::string* out)
{
    out->clear();
    switch (encoding) {
    case kCFStringEncodingASCII:
        for (char32_t c : text) {
            if (c >= 0x80) {
                if (lossByte == 0) {
                    return false;
                }
                out->push_back(char(lossByte));
            } else {
                out->push_back(char(c));
            }
        }
        return true;
    case kCFStringEncodingUTF8:
        for (char32_t c : text) {
            AppendUtf8(c, out);
        }
        return true;
    case kCFStringEncodingUTF16:
        // U+FEFF in little-endian order comes out as FF FE, which Decode recognises when external
        // is set. It is written for empty text too.
        AppendUtf16(0xFEFF, false, out);
        for (char32_t c : text) {
            AppendUtf16(c, false, out);
        }
        return true;
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingUTF16BE:
        for (char32_t c : text) {
            AppendUtf16(c, encoding == kCFStringEncodingUTF16BE, out);
        }
        return true;
    case kCFStringEncodingUTF32LE:
    case kCFStringEncodingUTF32BE:
        for (char32_t c : text) {
            AppendUtf32(c, encoding == kCFStringEncodingUTF32BE, out);
        }
        return true;
    case kCFStringEncodingMacRoman:
        for (char32_t c : text) {
            const char b = MacRomanByte(c, lossByte);
            // A zero byte is a real result only for U+0000; for another character it means no
            // match and no substitute.
            if (b == 0 && c != 0)
                return false;
            out->push_back(b);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

namespace qs_platform {
namespace cf {

CFStringRef MakeString(std::u32string text)
{
    return new StringImpl(std::move(text), false);
}

CFStringRef MakeStringFromUtf8(const std::string& utf8)
{
    std::u32string text;
    size_t bad = 0;
    if (!DecodeUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), &text, &bad)) {
        return nullptr;
    }
    return MakeString(std::move(text));
}

// Null reads as empty text. Otherwise the reference points into the string object, so use it only
// while that object is held and not wiped.
const std::u32string& StringChars(CFStringRef string)
{
    static const std::u32string empty;
    return string == nullptr ? empty : Impl(string)->text;
}

std::string StringUtf8(CFStringRef string)
{
    std::string out;
    // The result can be ignored because the UTF-8 branch of Encode has no failing path and does
    // not use lossByte.
    Encode(StringChars(string), kCFStringEncodingUTF8, 0, &out);
    return out;
}

} // namespace cf
} // namespace qs_platform

CFTypeID CFStringGetTypeID()
{
    return kQSCFTypeString;
}

CFStringRef QSCFStringMakeConstant(const char* utf8)
{
    // Constant strings live as long as the process; the table is never
    // destroyed so that they outlive every static object that uses them.
    static auto* table = new std::map<std::string, const StringImpl*>();
    static auto* mutex = new std::mutex();
    const std::string key(utf8 == nullptr ? "" : utf8);
    // One lock covers both the search and the insertion. Otherwise two threads could both miss and
    // create two objects for the same text.
    std::lock_guard<std::mutex> lock(*mutex);
    auto it = table->find(key);
    if (it != table->end()) {
        return it->second;
    }
    std::u32string text;
    size_t bad = 0;
    if (!DecodeUtf8(reinterpret_cast<const uint8_t*>(key.data()), key.size(), &text, &bad)) {
        text.clear(); // literals of our own code are UTF-8; keep the call total
    }
    const StringImpl* s = new StringImpl(std::move(text), true);
    table->emplace(key, s);
    return s;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation)
{
    // A negative count must be refused before the cast to size_t, where -1 would become a huge
    // length. Null with a count of 0 is accepted as empty input.
    if (numBytes < 0 || (bytes == nullptr && numBytes != 0)) {
        return nullptr;
    }
    std::u32string text;
    // Gives the decoder a non-null pointer when there are no bytes; the count is 0 in that case.
    static const UInt8 none = 0;
    if (!Decode(bytes == nullptr ? &none : bytes, size_t(numBytes), encoding, isExternalRepresentation,
                &text)) {
        return nullptr;
    }
    return MakeString(std::move(text));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr) {
        return nullptr;
    }
    // strlen stops at the first zero byte, so this suits encodings of single bytes: "A" in
    // UTF-16LE is 41 00 and would be cut to one byte.
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const UInt8*>(cStr),
                                   CFIndex(std::strlen(cStr)), encoding, false);
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef string, CFStringEncoding encoding,
                                               UInt8 lossByte)
{
    if (string == nullptr) {
        return nullptr;
    }
    std::string bytes;
    if (!Encode(Impl(string)->text, encoding, lossByte, &bytes)) {
        return nullptr;
    }
    return MakeData(std::move(bytes));
}

CFIndex CFStringGetLength(CFStringRef string)
{
    // A scalar above U+FFFF is one element of the text but counts as two units, so this can exceed
    // the number of stored characters.
    return string == nullptr ? 0 : CFIndex(Utf16Length(Impl(string)->text));
}

// The result leaves out a terminating zero, so a caller sizing a C string buffer adds 1. Plain
// UTF-16 includes 2 bytes for the byte-order mark: 3 units give 8. An encoding not listed gives
// -1, which must be checked before it is used as a size.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
        return length;
    case kCFStringEncodingUTF8:
        return length * 3; // a pair of UTF-16 units gives 4 bytes, 2 per unit
    case kCFStringEncodingUTF16:
        return length * 2 + 2;
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingUTF16BE:
        return length * 2;
    case kCFStringEncodingUTF32LE:
    case kCFStringEncodingUTF32BE:
        return length * 4;
    default:
        return -1;
    }
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (string == nullptr || buffer == nullptr || bufferSize <= 0) {
        return false;
    }
    if (encoding != kCFStringEncodingASCII && encoding != kCFStringEncodingUTF8 &&
        encoding != kCFStringEncodingMacRoman) {
        return false; // C strings are byte strings
    }
    // Encoding into a temporary first leaves the caller's buffer untouched on failure.
    std::string bytes;
    if (!Encode(Impl(string)->text, encoding, 0, &bytes)) {
        return false;
    }
    // Counts the terminating zero: "abc" needs 4, so a bufferSize of 4 passes and 3 fails.
    if (bytes.size() + 1 > size_t(bufferSize)) {
        return false;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string)
{
    return string == nullptr ? nullptr : static_cast<CFStringRef>(CFRetain(string));
}

namespace {

// Sort key of a scalar value that orders like its UTF-16 code units.
uint32_t Utf16OrderKey(char32_t c)
{
    if (c < 0xD800) {
        return c;
    }
    if (c >= 0x10000) {
        // Surrogates start at 0xD800, so in UTF-16 order these scalars come before U+E000. U+10000
        // gets key 0xD800 and U+10FFFF gets 0x10D7FF, both below 0x11E000, the key of U+E000.
        // Comparing plain scalars would put U+E000 first.
        return 0xD800 + (c - 0x10000);
    }
    return c + 0x110000; // U+E000..U+FFFF come after every surrogate pair
}

char32_t FoldCase(char32_t c)
{
    // Created once and kept for later calls. Naming the locale makes the result independent of the
    // process's current one; if the system cannot supply it, only A to Z are folded.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 != locale_t(0)) {
        return char32_t(towlower_l(wint_t(c), utf8));
    }
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

} // namespace

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    // Null compares as empty text, so null and an empty string are equal.
    const std::u32string& x = StringChars(a);
    const std::u32string& y = StringChars(b);
    const bool fold = (options & kCFCompareCaseInsensitive) != 0;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        // Folding comes before the key, because the order must be that of the folded character.
        const uint32_t kx = Utf16OrderKey(fold ? FoldCase(x[i]) : x[i]);
        const uint32_t ky = Utf16OrderKey(fold ? FoldCase(y[i]) : y[i]);
        if (kx != ky) {
            return kx < ky ? kCFCompareLessThan : kCFCompareGreaterThan;
        }
    }
    // The common part matched, so the shorter string comes first: "ab" before "abc". Comparing
    // scalar counts is enough, since one string is then a prefix of the other.
    if (x.size() == y.size()) {
        return kCFCompareEqualTo;
    }
    return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

Boolean QSCFStringWipeUnshared(CFStringRef string)
{
    // The null test must come first, since the next one reads through the pointer. A retain count
    // of 1 means the caller's reference is the only one, so no other holder can see the text
    // change.
    if (string == nullptr || Impl(string)->constant || CFGetRetainCount(string) != 1)
        return false;
    auto* impl = const_cast<StringImpl*>(Impl(string));
    if (!impl->text.empty())
        OPENSSL_cleanse(&impl->text[0], impl->text.size() * sizeof(char32_t));
    impl->text.clear();
    return true;
}
