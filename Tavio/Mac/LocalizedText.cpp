#include "Tavio/Mac/LocalizedText.h"

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFBundle.h"

namespace Tavio {

std::string LocalizedText(const std::string& key)
{
    const auto k = StringOf(key);
    if (!k)
        return key;
    const auto text = CFRef<CFStringRef>::Adopt(
        CFBundleCopyLocalizedString(CFBundleGetMainBundle(), k.get(), CFSTR(""), nullptr));
    return text ? Utf8Of(text.get()) : key;
}

} // namespace Tavio
