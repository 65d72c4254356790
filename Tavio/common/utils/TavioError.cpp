/*
 * Builds shared, read-only error values and reads strings back out of their user information. The
 * variant with a description makes a one-entry dictionary and hands it to MakeTavioError, which
 * retains it for the error's lifetime.
 */
#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

std::string TavioError::Text(CFStringRef key) const
{
    if (!userInfo)
        return std::string();
    const void* value = CFDictionaryGetValue(userInfo.get(), key);
    // The dictionary may hold other types, such as a number, so the type is checked before the
    // cast to a string.
    if (!value || CFGetTypeID(static_cast<CFTypeRef>(value)) != CFStringGetTypeID())
        return std::string();
    return Utf8Of(static_cast<CFStringRef>(value));
}

TavioErrorPtr MakeTavioError(std::string domain, long code, CFDictionaryRef userInfo)
{
    auto error = std::make_shared<TavioError>();
    error->domain = std::move(domain);
    error->code = code;
    error->userInfo = CFRef<CFDictionaryRef>::Retain(userInfo);
    return error;
}

TavioErrorPtr MakeTavioErrorWithDescription(std::string domain, long code, const std::string& description)
{
    // StringOf gives null for text it can't convert, and a null value must not reach
    // CFDictionaryCreate, whose callbacks retain each value.
    auto text = StringOf(description);
    if (!text)
        text = StringOf(std::string());
    const void* keys[] = {kTavioLocalizedDescriptionKey};
    const void* values[] = {text.get()};
    const auto info = CFRef<CFDictionaryRef>::Adopt(CFDictionaryCreate(
        nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    return MakeTavioError(std::move(domain), code, info.get());
}

} // namespace Tavio
