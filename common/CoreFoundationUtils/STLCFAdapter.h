// Moves text between standard strings and platform strings. Wide strings hold
// one 32-bit code unit per character; narrow strings hold UTF-8.
#pragma once

#include <string>

#include "platform/CoreFoundation/CFString.h"

class C_STLCFAdapter {
public:
    C_STLCFAdapter() = delete;

    // A new platform string (the caller releases it) from the narrow string's
    // bytes up to its first zero byte, read as UTF-8; ok false and null when
    // they are not UTF-8.
    static CFStringRef stringToCFString(const std::string& text, bool& ok);

    // A new platform string (the caller releases it) from the wide string's
    // units read as UTF-32 little-endian; ok false and null when a unit is not
    // a Unicode scalar value.
    static CFStringRef wstringToCFString(const std::wstring& text, bool& ok);

    // The text through its UTF-32 little-endian representation. A null string
    // gives "" and leaves ok as it was; otherwise ok tells whether the
    // representation could be made (false with "").
    static std::wstring CFStringTowstring(CFStringRef string, bool& ok);

    // The text in UTF-8. A null string gives "" and leaves ok as it was;
    // otherwise ok is false (with "") when the buffer cannot be had or the
    // conversion fails, and for the empty string, whose buffer of four bytes
    // per unit has no room for the terminating zero. Callers that may
    // convert an empty text take the empty result rather than the flag.
    static std::string CFStringTostring(CFStringRef string, bool& ok);
};
