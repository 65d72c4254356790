#include "Tavio/common/utils/Message.h"

#include <execinfo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/StringCipher.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFURL.h"

namespace Tavio {

namespace {

const StringCipher* s_cipher = nullptr;

bool IsCopyable(CFTypeRef key)
{
    const CFTypeID type = CFGetTypeID(key);
    return type == CFStringGetTypeID() || type == CFNumberGetTypeID() || type == CFDataGetTypeID() ||
           type == CFDateGetTypeID() || type == CFBooleanGetTypeID() || type == CFArrayGetTypeID() ||
           type == CFDictionaryGetTypeID() || type == CFURLGetTypeID();
}

void LogCallStack()
{
    void* frames[32];
    const int count = backtrace(frames, 32);
    std::string stack;
    if (char** names = backtrace_symbols(frames, count)) {
        for (int i = 1; i < count; ++i)
            stack.append(names[i]).append("\n");
        free(names);
    }
    TAVIO_LOG(kTavioLogError, "Call stack - %s", stack.c_str());
}

std::string Describe(CFTypeRef value)
{
    if (!value)
        return "(null)";
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID())
        return Utf8Of(static_cast<CFStringRef>(value));
    if (type == CFNumberGetTypeID()) {
        long long n = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
        return std::to_string(n);
    }
    return "<object>";
}

} // namespace

void SetStringCipher(const StringCipher* cipher)
{
    s_cipher = cipher;
}

const StringCipher* GetStringCipher()
{
    return s_cipher;
}

Message::Message()
    : m_items(CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(
          nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks)))
{
}

Message Message::messageWithType(CFStringRef type)
{
    Message message;
    message.setMessageType(type);
    return message;
}

Message Message::messageWithType(const char* type)
{
    return messageWithType(StringOf(type ? type : "").get());
}

void Message::setMessageType(CFStringRef type)
{
    m_type = CFRef<CFStringRef>::Retain(type);
    if (type)
        CFDictionarySetValue(m_items.get(), kTavioMessageTypeKey, type);
    else
        CFDictionaryRemoveValue(m_items.get(), kTavioMessageTypeKey);
}

bool Message::setItem(CFTypeRef object, CFTypeRef key)
{
    if (!object || !key) {
        TAVIO_LOG(kTavioLogError, "Can't add object to message dict. Error - NULL object or key");
        LogCallStack();
        return false;
    }
    if (!IsCopyable(key)) {
        TAVIO_LOG(kTavioLogError,
                  "Can't add object to message. Error - object or key doesn't confirm to NSCopying");
        LogCallStack();
        return false;
    }
    CFDictionarySetValue(m_items.get(), key, object);
    return true;
}

CFTypeRef Message::item(CFTypeRef key) const
{
    return key ? static_cast<CFTypeRef>(CFDictionaryGetValue(m_items.get(), key)) : nullptr;
}

bool Message::setSecureItem(CFTypeRef value, CFTypeRef key)
{
    if (!value || CFGetTypeID(value) != CFStringGetTypeID() || !s_cipher)
        return false;
    const std::string enciphered = s_cipher->encryptedString(Utf8Of(static_cast<CFStringRef>(value)));
    if (enciphered.empty())
        return false;
    const CFRef<CFStringRef> stored = StringOf(enciphered);
    return stored && setItem(stored.get(), key);
}

CFRef<CFStringRef> Message::secureItem(CFTypeRef key) const
{
    const CFTypeRef stored = item(key);
    if (!stored || CFGetTypeID(stored) != CFStringGetTypeID() || !s_cipher)
        return CFRef<CFStringRef>();
    const std::string plain = s_cipher->plainString(Utf8Of(static_cast<CFStringRef>(stored)));
    return plain.empty() ? CFRef<CFStringRef>() : StringOf(plain);
}

bool Message::isSameMessage(CFStringRef type) const
{
    return type && m_type && CFStringCompare(type, m_type.get(), 0) == kCFCompareEqualTo;
}

bool Message::isSameMessage(const char* type) const
{
    return type && isSameMessage(StringOf(type).get());
}

std::string Message::description() const
{
    std::string text = "Message => {\n";
    const CFIndex count = CFDictionaryGetCount(m_items.get());
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    std::vector<const void*> values(keys.size());
    CFDictionaryGetKeysAndValues(m_items.get(), keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        text += "    " + Describe(static_cast<CFTypeRef>(keys[std::size_t(i)])) + " = " +
                Describe(static_cast<CFTypeRef>(values[std::size_t(i)])) + ";\n";
    }
    return text + "}";
}

} // namespace Tavio
