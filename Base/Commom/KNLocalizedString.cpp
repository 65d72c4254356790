#include "Base/Commom/KNLocalizedString.h"

#include "common/CoreFoundationUtils/STLCFAdapter.h"
#include "platform/CoreFoundation/CFBundle.h"

std::string KNLocalizedString(const std::string& key)
{
    bool ok = true;
    const CFStringRef k = C_STLCFAdapter::stringToCFString(key, ok);
    if (k == nullptr) {
        return key;
    }
    const CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), k, nullptr, nullptr);
    std::string result = text != nullptr ? C_STLCFAdapter::CFStringTostring(text, ok) : key;
    if (text != nullptr) {
        CFRelease(text);
    }
    CFRelease(k);
    return ok ? result : key;
}
