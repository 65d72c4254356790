#include "common/CoreFoundationUtils/STLCFAdapter.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/CoreFoundation/CFData.h"

static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32 here");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wide units are read as UTF-32LE");

CFStringRef C_STLCFAdapter::stringToCFString(const std::string& text, bool& ok)
{
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
    ok = s != nullptr;
    return s;
}

CFStringRef C_STLCFAdapter::wstringToCFString(const std::wstring& text, bool& ok)
{
    CFStringRef s =
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                CFIndex(text.size() * sizeof(wchar_t)), kCFStringEncodingUTF32LE, false);
    ok = s != nullptr;
    return s;
}

std::wstring C_STLCFAdapter::CFStringTowstring(CFStringRef string, bool& ok)
{
    if (string == nullptr) {
        return std::wstring();
    }
    CFDataRef data =
        CFStringCreateExternalRepresentation(kCFAllocatorDefault, string, kCFStringEncodingUTF32LE, 0);
    if (data == nullptr) {
        ok = false;
        return std::wstring();
    }
    std::wstring out(size_t(CFDataGetLength(data)) / sizeof(wchar_t), L'\0');
    if (!out.empty()) {
        std::memcpy(&out[0], CFDataGetBytePtr(data), out.size() * sizeof(wchar_t));
    }
    CFRelease(data);
    ok = true;
    return out;
}

std::string C_STLCFAdapter::CFStringTostring(CFStringRef string, bool& ok)
{
    if (string == nullptr) {
        return std::string();
    }
    // Four bytes per UTF-16 unit; the empty string thus gets no buffer.
    const size_t size = size_t(CFStringGetLength(string)) * 4;
    if (size == 0) {
        ok = false;
        return std::string();
    }
    std::vector<char> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        ok = false;
        return std::string();
    }
    if (!CFStringGetCString(string, buffer.data(), CFIndex(size), kCFStringEncodingUTF8)) {
        ok = false;
        return std::string();
    }
    ok = true;
    return std::string(buffer.data());
}
