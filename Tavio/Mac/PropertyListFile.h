// Property-list files of the VPN client: read bounded, written atomically.
#pragma once

#include <optional>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/DictionaryValues.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// The dictionary at the top of the property-list file at path; null when the
// file is missing, and null with a log line when it is larger than the
// setting "VPNFileCap", unreadable, malformed or not a dictionary. what names
// the file in the log line.
CFRef<CFDictionaryRef> ReadDictionaryFile(const std::string& path, const char* what);

// Writes the dictionary as an XML property list, atomically and 0600, creating
// the folders above it (0700); false with a log line on failure.
bool WriteDictionaryFile(const std::string& path, CFDictionaryRef dict, const char* what);

// The text under key when it is a non-empty text, else fallback.
std::string NonEmptyText(CFDictionaryRef dict, const char* key, const std::string& fallback);

} // namespace Tavio
