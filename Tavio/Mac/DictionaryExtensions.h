// Helpers over dictionaries of the VPN client: certificate property records
// and the logging of the tunnel plug-in's vendor data.
#pragma once

#include <string>

#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"

namespace Tavio {

// The record's "value" when its "label" equals label exactly; null otherwise
// or for a null label (the Get rule).
CFTypeRef ValueForLabel(CFDictionaryRef record, CFStringRef label);

// The text of the mask that stands for a secret vendor-data value.
extern const char* const kVendorDataSecretMask;

// The dictionary as text, keys sorted, the values of the secret items
// ("xauthpassword", "psk_encrypted", "ecpass", "eccert", at any depth and of
// any type) replaced by the mask.
std::string VendorDataDescription(CFDictionaryRef vendorData);
// Logs "Vendor Data - <description>" at information level.
void LogVendorData(CFDictionaryRef vendorData);

} // namespace Tavio
