#include "platform/CoreFoundation/CFError.h"

namespace {

struct ErrorImpl final : QSCFError {
    ErrorImpl(CFStringRef d, CFIndex c, CFStringRef text)
        : domain(static_cast<CFStringRef>(CFRetain(d))), code(c),
          description(static_cast<CFStringRef>(CFRetain(text)))
    {
    }
    ~ErrorImpl() override
    {
        CFRelease(domain);
        CFRelease(description);
    }
    const CFStringRef domain;
    const CFIndex code;
    const CFStringRef description;
};

const ErrorImpl* Impl(CFErrorRef error)
{
    return static_cast<const ErrorImpl*>(error);
}

} // namespace

CFTypeID CFErrorGetTypeID()
{
    return kQSCFTypeError;
}

CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFStringRef description)
{
    if (domain == nullptr) {
        return nullptr;
    }
    return new ErrorImpl(domain, code, description != nullptr ? description : CFSTR(""));
}

CFIndex CFErrorGetCode(CFErrorRef error)
{
    return error == nullptr ? 0 : Impl(error)->code;
}

CFErrorDomain CFErrorGetDomain(CFErrorRef error)
{
    return error == nullptr ? nullptr : Impl(error)->domain;
}

CFStringRef CFErrorCopyDescription(CFErrorRef error)
{
    return error == nullptr ? nullptr : static_cast<CFStringRef>(CFRetain(Impl(error)->description));
}
