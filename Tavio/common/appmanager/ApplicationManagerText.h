// Texts of the application manager's log lines and the values it builds.
#pragma once

#include <cstdint>
#include <string>

#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/TavioError.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

class Message;

// A dictionary's description with passwords masked; "" for null.
std::string DescribeDictionary(CFDictionaryRef dict);
// "<domain> <code> <user information>"; "" for null.
std::string DescribeError(const TavioErrorPtr& error);
// The main bundle's translation of an English key (the key itself when none).
std::string Localized(const char* text);
CFRef<CFNumberRef> NumberOf(long long value);
// {NSLocalizedDescription: description, NSLocalizedRecoverySuggestion: suggestion}.
CFRef<CFDictionaryRef> MessageBody(const std::string& description, const std::string& suggestion);
// A one-key connection-log entry with the text.
CFRef<CFDictionaryRef> ConnectionLogText(const std::string& text);
// The integer value of a number, or of a text that starts with one; 0 otherwise.
long long IntegerValueOf(CFTypeRef value);
// Sets the text item when it is valid UTF-8.
void SetTextItem(Message& message, const char* key, const std::string& text);

} // namespace Tavio
