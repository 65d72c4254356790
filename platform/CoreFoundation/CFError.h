// Stand-in for error objects (CFError): a domain, a code and a description.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

struct QSCFError : QSCFObject {
protected:
    QSCFError() : QSCFObject(kQSCFTypeError) {}
};
typedef const QSCFError* CFErrorRef;
typedef CFStringRef CFErrorDomain;

#define kCFErrorDomainCocoa CFSTR("NSCocoaErrorDomain")

CFTypeID CFErrorGetTypeID();
CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFErrorDomain domain, CFIndex code,
                         CFStringRef description);
CFIndex CFErrorGetCode(CFErrorRef error);
CFErrorDomain CFErrorGetDomain(CFErrorRef error);
// A new string; the description given at creation.
CFStringRef CFErrorCopyDescription(CFErrorRef error);
