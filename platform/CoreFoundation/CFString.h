// Stand-in for immutable Unicode strings (CFString). A string holds Unicode
// scalar values; lengths and indexes count UTF-16 code units as on the
// platform.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFData.h"

struct QSCFString : QSCFObject {
protected:
    explicit QSCFString(bool immortal) : QSCFObject(kQSCFTypeString, immortal) {}
};
typedef const QSCFString* CFStringRef;

typedef UInt32 CFStringEncoding;
enum : CFStringEncoding {
    kCFStringEncodingASCII = 1,
    kCFStringEncodingUTF8,
    // Byte-order mark first when read or written as an external
    // representation; host order (little-endian) without one.
    kCFStringEncodingUTF16,
    kCFStringEncodingUTF16LE,
    kCFStringEncodingUTF16BE,
    kCFStringEncodingUTF32LE,
    kCFStringEncodingUTF32BE,
    // One byte a character: ASCII below 0x80, the Mac Roman set above.
    kCFStringEncodingMacRoman,
};

CFTypeID CFStringGetTypeID();

// A constant string of the literal's UTF-8 text: never released, one object
// per distinct text.
#define CFSTR(literal) QSCFStringMakeConstant("" literal)
CFStringRef QSCFStringMakeConstant(const char* utf8);
// Stand-in only: overwrites and empties a string that only the caller
// holds, so a secret leaves no copy behind; false (nothing changed) for a
// constant string or one held elsewhere.
Boolean QSCFStringWipeUnshared(CFStringRef string);

// Null when the bytes are not valid in the encoding. With
// isExternalRepresentation a leading byte-order mark is read and dropped.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
// Strings are immutable, so the copy is the same object with one more
// reference.
CFStringRef CFStringCreateCopy(CFAllocatorRef allocator, CFStringRef string);
// The text up to its first zero byte.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding);
// The string's bytes in the encoding (a byte-order mark only for
// kCFStringEncodingUTF16). Characters the encoding lacks become lossByte, or
// make the call fail when lossByte is 0.
CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef allocator, CFStringRef string,
                                               CFStringEncoding encoding, UInt8 lossByte);
// Number of UTF-16 code units.
CFIndex CFStringGetLength(CFStringRef string);
// Worst-case byte count of length UTF-16 units in the encoding.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Writes the text and a terminating zero; false when the buffer is too small
// or a character cannot be represented.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

typedef CFOptionFlags CFStringCompareFlags;
enum : CFStringCompareFlags {
    // Letters compare by their simple lower-case forms.
    kCFCompareCaseInsensitive = 1,
};

// Orders the strings by their UTF-16 code units, as the platform's literal
// comparison does. Options other than kCFCompareCaseInsensitive are ignored.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
