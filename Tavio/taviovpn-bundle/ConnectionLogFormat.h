// The parts of a connection-log entry the views show: its text, its colour
// (its own, else red for an error code and black otherwise) and its time.
#pragma once

#include <optional>
#include <string>

#include "platform/AppKit/NSAttributedString.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// The empty text when the entry has none.
std::string ConnectionLogEntryText(CFDictionaryRef entry);
NSColor ConnectionLogEntryColor(CFDictionaryRef entry);
// "EventTime" in the medium time style without the date; none without it.
std::optional<std::string> ConnectionLogEntryTime(CFDictionaryRef entry);

} // namespace Tavio
