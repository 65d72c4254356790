#include "platform/CoreServices/Files.h"

#include "platform/CoreFoundation/CFInternal.h"

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* ref)
{
    if (ref == nullptr || ref->path.empty()) {
        return nullptr;
    }
    qs_platform::cf::Owned<CFStringRef> path(qs_platform::cf::MakeStringFromUtf8(ref->path));
    if (!path) {
        return nullptr;
    }
    return CFURLCreateWithFileSystemPath(allocator, path.get(), kCFURLPOSIXPathStyle, false);
}
