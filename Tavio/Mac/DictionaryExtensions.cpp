#include "Tavio/Mac/DictionaryExtensions.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "Tavio/common/utils/MaskedDescription.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

const char* const kVendorDataSecretMask = "********";

namespace {

const char* const kSecretKeys[] = {"xauthpassword", "psk_encrypted", "ecpass", "eccert"};

} // namespace

CFTypeRef ValueForLabel(CFDictionaryRef record, CFStringRef label)
{
    if (!record || !label)
        return nullptr;
    const void* stored = CFDictionaryGetValue(record, CFSTR("label"));
    if (!stored || !CFEqual(static_cast<CFTypeRef>(stored), label))
        return nullptr;
    return static_cast<CFTypeRef>(CFDictionaryGetValue(record, CFSTR("value")));
}

std::string VendorDataDescription(CFDictionaryRef vendorData)
{
    return MaskedDescription(vendorData, kSecretKeys, kVendorDataSecretMask);
}

void LogVendorData(CFDictionaryRef vendorData)
{
    const std::string description = VendorDataDescription(vendorData);
    TAVIO_LOG(kTavioLogEvent, "Vendor Data - %s", description.c_str());
}

} // namespace Tavio
