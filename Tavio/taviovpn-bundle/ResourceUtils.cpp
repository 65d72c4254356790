#include "Tavio/taviovpn-bundle/ResourceUtils.h"

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFBundle.h"

namespace Tavio {

std::shared_ptr<NSImage> ResourceUtils::imageWithName(const std::string& name)
{
    const auto resource = StringOf(name);
    if (!resource)
        return nullptr;
    const auto url = CFRef<CFURLRef>::Adopt(
        CFBundleCopyResourceURL(CFBundleGetMainBundle(), resource.get(), CFSTR("png"), nullptr));
    if (!url)
        return nullptr;
    const auto path = CFRef<CFStringRef>::Adopt(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    return path ? imageWithPath(Utf8Of(path.get())) : nullptr;
}

std::shared_ptr<NSImage> ResourceUtils::imageWithPath(const std::string& path)
{
    auto image = NSImage::initByReferencingFile(path);
    return image && image->isValid() ? image : nullptr;
}

} // namespace Tavio
