#include "Tavio/taviovpn-bundle/ConnectionLogFormat.h"

#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

namespace {

CFTypeRef ValueOf(CFDictionaryRef entry, CFStringRef key)
{
    return entry ? static_cast<CFTypeRef>(CFDictionaryGetValue(entry, key)) : nullptr;
}

} // namespace

std::string ConnectionLogEntryText(CFDictionaryRef entry)
{
    const CFTypeRef text = ValueOf(entry, kTavioConnectionLogStringKey);
    return text && CFGetTypeID(text) == CFStringGetTypeID() ? Utf8Of(static_cast<CFStringRef>(text))
                                                            : std::string();
}

NSColor ConnectionLogEntryColor(CFDictionaryRef entry)
{
    if (const std::optional<NSColor> own = ConnectionLogColorOf(ValueOf(entry, kTavioConnectionLogColorKey)))
        return *own;
    int code = 0;
    const CFTypeRef number = ValueOf(entry, kTavioStatusCodeKey);
    if (number && CFGetTypeID(number) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberIntType, &code);
    return KNError::isErrorStatusCode(code) ? NSColor::redColor() : NSColor::blackColor();
}

std::optional<std::string> ConnectionLogEntryTime(CFDictionaryRef entry)
{
    const CFTypeRef time = ValueOf(entry, kTavioEventTimeKey);
    if (!time || CFGetTypeID(time) != CFDateGetTypeID())
        return std::nullopt;
    const double seconds =
        CFDateGetAbsoluteTime(static_cast<CFDateRef>(time)) + kCFAbsoluteTimeIntervalSince1970;
    const TimePoint date =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
    return StringWithDateFormattingStyle(date, DateFormatterStyle::None, DateFormatterStyle::Medium);
}

} // namespace Tavio
