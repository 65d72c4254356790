/*
 * Reads and writes Core Foundation dictionaries under C-string keys, checking value types on the
 * way out. The typed getters go through Typed and treat a missing key and a wrong type alike, as
 * null; WrongType is there for callers that want the second case logged. Getters return borrowed
 * references, while the New and Copy functions return owned ones.
 */
#include "Tavio/common/utils/DictionaryValues.h"

#include <cctype>

#include "Tavio/common/logger/KNLogger.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

namespace {

// The result is not retained: it is valid while the dictionary holds the value, and a caller must
// not release it.
CFTypeRef Typed(CFDictionaryRef dict, const char* key, CFTypeID type)
{
    if (!dict || !key)
        return nullptr;
    auto value = static_cast<CFTypeRef>(
        CFDictionaryGetValue(dict, static_cast<CFTypeRef>(QSCFStringMakeConstant(key))));
    return value && CFGetTypeID(value) == type ? value : nullptr;
}

} // namespace

// Skips blanks, one sign and leading zeros, then judges by the next character alone. " -0012"
// stops at 1 and is true; "000" runs to the end and is false; "off" stops at "o" and is false.
bool TextBoolValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Accepts a switch stored as text, boolean or number; null and other types count as off.
bool SwitchValue(CFTypeRef value)
{
    if (!value)
        return false;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID())
        return TextBoolValue(Utf8Of(static_cast<CFStringRef>(value)));
    if (type == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    if (type == CFNumberGetTypeID()) {
        // Read as a double so that a fraction such as 0.5 counts as on instead of being cut to 0.
        double d = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &d);
        return d != 0;
    }
    return false;
}

CFStringRef StringValue(CFDictionaryRef dict, const char* key)
{
    return static_cast<CFStringRef>(Typed(dict, key, CFStringGetTypeID()));
}

CFDictionaryRef DictionaryValue(CFDictionaryRef dict, const char* key)
{
    return static_cast<CFDictionaryRef>(Typed(dict, key, CFDictionaryGetTypeID()));
}

CFArrayRef ArrayValue(CFDictionaryRef dict, const char* key)
{
    return static_cast<CFArrayRef>(Typed(dict, key, CFArrayGetTypeID()));
}

// Nullopt means that no string is stored under the key; a stored empty string gives an empty text.
std::optional<std::string> TextValue(CFDictionaryRef dict, const char* key)
{
    CFStringRef text = StringValue(dict, key);
    if (!text)
        return std::nullopt;
    return Utf8Of(text);
}

bool WrongType(CFDictionaryRef dict, const char* key, CFTypeID type, const char* where)
{
    if (!dict)
        return false;
    auto value = static_cast<CFTypeRef>(
        CFDictionaryGetValue(dict, static_cast<CFTypeRef>(QSCFStringMakeConstant(key))));
    // A missing key is not an error and is not logged.
    if (!value || CFGetTypeID(value) == type)
        return false;
    TAVIO_LOG(kTavioLogError, "%s: \"%s\" has a value of the wrong type; it is ignored.", where, key);
    return true;
}

// Null is skipped because the dictionary's callbacks retain what is stored, and CFRetain does not
// accept null.
void SetValue(CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    if (dict && value)
        CFDictionarySetValue(dict, QSCFStringMakeConstant(key), value);
}

void SetText(CFMutableDictionaryRef dict, const char* key, const std::string& text)
{
    CFRef<CFStringRef> string = StringOf(text);
    // Text that is not valid UTF-8 is stored as an empty string, so the key is still present.
    if (!string)
        string = StringOf(std::string());
    SetValue(dict, key, string.get());
}

void RemoveValue(CFMutableDictionaryRef dict, const char* key)
{
    if (dict)
        CFDictionaryRemoveValue(dict, QSCFStringMakeConstant(key));
}

// The type callbacks make the dictionary retain its keys and values, so callers may release theirs
// after storing.
CFRef<CFMutableDictionaryRef> NewDictionary()
{
    return CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Null gives an empty dictionary, ready to be filled. The copy is shallow: the values are shared
// with the source.
CFRef<CFMutableDictionaryRef> MutableCopy(CFDictionaryRef dict)
{
    if (!dict)
        return NewDictionary();
    return CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
}

// The array retains its elements, which saveProfilesToConfigStore relies on: its wrapper goes out
// of scope after each turn of the loop.
CFRef<CFMutableArrayRef> NewArray()
{
    return CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}

} // namespace Tavio
