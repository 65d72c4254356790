/*
 * Converts between Core Foundation strings and UTF-8 std::string, copying the text in both
 * directions.
 */
#include "Tavio/common/utils/CFRef.h"

#include <vector>

namespace Tavio {

std::string Utf8Of(CFStringRef string)
{
    if (!string)
        return std::string();
    // Room for the longest possible encoding plus the terminating NUL.
    const CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(std::size_t(size > 0 ? size : 1));
    if (!CFStringGetCString(string, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8))
        return std::string();
    // Built from a C string, so the text ends at the first NUL.
    return std::string(buffer.data());
}

CFRef<CFStringRef> StringOf(const std::string& utf8)
{
    return CFRef<CFStringRef>::Adopt(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                CFIndex(utf8.size()), kCFStringEncodingUTF8, false));
}

} // namespace Tavio
