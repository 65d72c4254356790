/*
 * Fills a log row's labels from an entry dictionary and converts a colour to and from its
 * four-number text.
 */
#include "Tavio/taviovpn-bundle/TwoColumnCellView.h"

#include <cstdio>
#include <sstream>

#include "Tavio/Mac/TextExtensions.h"
#include "Tavio/taviovpn-bundle/ConnectionLogFormat.h"

namespace Tavio {

CFRef<CFStringRef> ConnectionLogColorValue(const NSColor& color)
{
    char text[128];
    // %g keeps six significant digits and drops trailing zeros: opaque red becomes "1 0 0 1", and
    // 0.12345678 is stored as 0.123457.
    std::snprintf(text, sizeof text, "%g %g %g %g", color.red, color.green, color.blue, color.alpha);
    return StringOf(text);
}

std::optional<NSColor> ConnectionLogColorOf(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return std::nullopt;
    std::istringstream in(Utf8Of(static_cast<CFStringRef>(value)));
    NSColor color;
    // Only white space may follow the fourth number, so both "1 0 0" and "1 0 0 1 x" are refused.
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
    if (descriptionLabel) {
        descriptionLabel->setTextColor(ConnectionLogEntryColor(entry));
        descriptionLabel->setStringValue(ConnectionLogEntryText(entry));
    }
    const std::optional<std::string> time = ConnectionLogEntryTime(entry);
    if (dateLabel && time)
        dateLabel->setStringValue(*time);
}

} // namespace Tavio
