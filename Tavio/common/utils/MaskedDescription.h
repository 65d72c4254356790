// Text rendering of property-list values for log lines, with the values of
// secret keys (at any depth, of any type) replaced by a mask.
#pragma once

#include <string>
#include <vector>

#include "platform/CoreFoundation/CFBase.h"

namespace Tavio {

// Dictionaries as "{\n    key = value;\n}" with their keys sorted, lists as
// "(\n    a,\n    b\n)", numbers and booleans as digits, data as its length;
// nesting deeper than 16 levels shows as "...".
std::string MaskedDescription(CFTypeRef value, const std::vector<std::string>& secretKeys, const char* mask);

template <size_t N>
std::string MaskedDescription(CFTypeRef value, const char* const (&secretKeys)[N], const char* mask)
{
    return MaskedDescription(value, std::vector<std::string>(secretKeys, secretKeys + N), mask);
}

} // namespace Tavio
