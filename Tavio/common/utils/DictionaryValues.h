// Reading the values of property-list dictionaries: texts, switches and typed
// members, with the platform's text-to-boolean rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFDictionary.h"

namespace Tavio {

// After leading white space, an optional sign and leading zeros: true when
// the text begins with Y or T (either case) or a digit 1 to 9.
bool TextBoolValue(std::string_view text);
// A text by the rule above, a boolean, or a number other than 0; false for
// anything else or nothing.
bool SwitchValue(CFTypeRef value);

// The value under key when it is of the type, else null (the Get rule).
CFStringRef StringValue(CFDictionaryRef dict, const char* key);
CFDictionaryRef DictionaryValue(CFDictionaryRef dict, const char* key);
CFArrayRef ArrayValue(CFDictionaryRef dict, const char* key);
// The text under key; nullopt when it is missing or no text.
std::optional<std::string> TextValue(CFDictionaryRef dict, const char* key);
// True when key holds something that is not of the type (a log line names it).
bool WrongType(CFDictionaryRef dict, const char* key, CFTypeID type, const char* where);

// Sets key to the UTF-8 text (an invalid text becomes the empty one).
void SetText(CFMutableDictionaryRef dict, const char* key, const std::string& text);
void SetValue(CFMutableDictionaryRef dict, const char* key, CFTypeRef value);
void RemoveValue(CFMutableDictionaryRef dict, const char* key);

CFRef<CFMutableDictionaryRef> NewDictionary();
CFRef<CFMutableDictionaryRef> MutableCopy(CFDictionaryRef dict);
CFRef<CFMutableArrayRef> NewArray();

} // namespace Tavio
