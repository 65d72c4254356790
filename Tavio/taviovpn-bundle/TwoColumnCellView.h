// The connection log's table cell: the entry's time and its text, the text
// red for an error code unless the entry brings its own colour.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "platform/AppKit/NSControls.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// An entry's own colour ("TavioMessageLocalizedConnectionLogColor") is a text
// of four numbers from 0 to 1, "red green blue alpha".
CFRef<CFStringRef> ConnectionLogColorValue(const NSColor& color);
// The colour of such a text; nullopt for anything else.
std::optional<NSColor> ConnectionLogColorOf(CFTypeRef value);

class TwoColumnCellView : public NSView {
public:
    using NSView::NSView;
    std::string className() const override { return "TwoColumnCellView"; }
    static std::string cellIdentifier() { return "ConnectionLogCellIdentifier"; }

    void decorateCell(CFDictionaryRef entry);

    std::shared_ptr<NSTextField> dateLabel;
    std::shared_ptr<NSTextField> descriptionLabel;
};

} // namespace Tavio
