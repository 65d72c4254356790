#include "Tavio/common/appmanager/ApplicationManagerText.h"

#include <cstdlib>

#include "Tavio/common/utils/DictionaryValues.h"
#include "Tavio/common/utils/KNError.h"
#include "Tavio/common/utils/KNHTTPRequestOperation.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "Tavio/common/utils/Message.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

namespace {

const char* const kSecretKeys[] = {"PasswordParameter", "password", "xauthpassword", "psk_encrypted"};

} // namespace

std::string DescribeDictionary(CFDictionaryRef dict)
{
    return dict ? MaskedDescription(dict, kSecretKeys, "*****") : std::string();
}

std::string DescribeError(const TavioErrorPtr& error)
{
    if (!error)
        return std::string();
    return error->domain + " " + std::to_string(error->code) + " " +
           DescribeDictionary(error->userInfo.get());
}

std::string Localized(const char* text)
{
    return LocalizedText(text);
}

CFRef<CFNumberRef> NumberOf(long long value)
{
    return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberLongLongType, &value));
}

CFRef<CFDictionaryRef> MessageBody(const std::string& description, const std::string& suggestion)
{
    CFRef<CFMutableDictionaryRef> body = NewDictionary();
    SetText(body.get(), "NSLocalizedDescription", description);
    SetText(body.get(), "NSLocalizedRecoverySuggestion", suggestion);
    return CFRef<CFDictionaryRef>::Retain(body.get());
}

CFRef<CFDictionaryRef> ConnectionLogText(const std::string& text)
{
    CFRef<CFMutableDictionaryRef> entry = NewDictionary();
    SetText(entry.get(), "TavioMessageLocalizedConnectionLogString", text);
    return CFRef<CFDictionaryRef>::Retain(entry.get());
}

long long IntegerValueOf(CFTypeRef value)
{
    if (!value)
        return 0;
    if (CFGetTypeID(value) == CFNumberGetTypeID()) {
        long long number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &number);
        return number;
    }
    if (CFGetTypeID(value) == CFStringGetTypeID())
        return std::strtoll(Utf8Of(static_cast<CFStringRef>(value)).c_str(), nullptr, 10);
    return 0;
}

void SetTextItem(Message& message, const char* key, const std::string& text)
{
    const CFRef<CFStringRef> value = StringOf(text);
    const CFRef<CFStringRef> name = StringOf(key);
    if (value && name)
        message.setItem(value.get(), name.get());
}

} // namespace Tavio
