#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"

#include <cstdio>
#include <sstream>

#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/common/utils/KNError.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

CFRef<CFStringRef> ConnectionLogColorValue(const NSColor& color)
{
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", color.red, color.green, color.blue, color.alpha);
    return StringOf(text);
}

std::optional<NSColor> ConnectionLogColorOf(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return std::nullopt;
    std::istringstream in(Utf8Of(static_cast<CFStringRef>(value)));
    NSColor color;
    if (!(in >> color.red >> color.green >> color.blue >> color.alpha) || !(in >> std::ws).eof())
        return std::nullopt;
    for (double c : {color.red, color.green, color.blue, color.alpha})
        if (!(c >= 0 && c <= 1))
            return std::nullopt;
    return color;
}

void TwoColumnCellView::decorateCell(CFDictionaryRef entry)
{
    if (!entry)
        return;
    const auto value = [&](CFStringRef key) {
        return static_cast<CFTypeRef>(CFDictionaryGetValue(entry, key));
    };
    if (descriptionLabel) {
        std::optional<NSColor> color = ConnectionLogColorOf(value(kTavioConnectionLogColorKey));
        if (!color) {
            int code = 0;
            const CFTypeRef number = value(kTavioStatusCodeKey);
            if (number && CFGetTypeID(number) == CFNumberGetTypeID())
                CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberIntType, &code);
            color = KNError::isErrorStatusCode(code) ? NSColor::redColor() : NSColor::blackColor();
        }
        descriptionLabel->setTextColor(*color);
        const CFTypeRef text = value(kTavioConnectionLogStringKey);
        descriptionLabel->setStringValue(text && CFGetTypeID(text) == CFStringGetTypeID()
                                             ? Utf8Of(static_cast<CFStringRef>(text))
                                             : std::string());
    }
    const CFTypeRef time = value(kTavioEventTimeKey);
    if (dateLabel && time && CFGetTypeID(time) == CFDateGetTypeID()) {
        const double seconds =
            CFDateGetAbsoluteTime(static_cast<CFDateRef>(time)) + kCFAbsoluteTimeIntervalSince1970;
        const TimePoint date = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds)));
        dateLabel->setStringValue(
            StringWithDateFormattingStyle(date, DateFormatterStyle::None, DateFormatterStyle::Medium));
    }
}

} // namespace Tavio
