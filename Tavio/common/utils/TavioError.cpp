#include "Tavio/common/utils/TavioError.h"

namespace Tavio {

std::string TavioError::Text(CFStringRef key) const
{
    if (!userInfo)
        return std::string();
    const void* value = CFDictionaryGetValue(userInfo.get(), key);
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

} // namespace Tavio
