#include "Tavio/Mac/DictionaryExtensions.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

const char* const kVendorDataSecretMask = "********";

namespace {

const char* const kSecretKeys[] = {"xauthpassword", "psk_encrypted", "ecpass", "eccert"};
constexpr int kMaxDepth = 16;

bool IsSecretKey(const std::string& key)
{
    return std::any_of(std::begin(kSecretKeys), std::end(kSecretKeys),
                       [&](const char* secret) { return key == secret; });
}

std::string Indent(int depth)
{
    return std::string(size_t(depth) * 4, ' ');
}

void Describe(CFTypeRef value, int depth, std::string& out);

void DescribeDictionary(CFDictionaryRef dict, int depth, std::string& out)
{
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    std::vector<std::pair<std::string, CFTypeRef>> items;
    for (CFIndex i = 0; i < count; ++i) {
        const auto key = static_cast<CFTypeRef>(keys[size_t(i)]);
        const std::string name = CFGetTypeID(key) == CFStringGetTypeID()
                                     ? Utf8Of(static_cast<CFStringRef>(key))
                                     : std::string("<key>");
        items.emplace_back(name, static_cast<CFTypeRef>(values[size_t(i)]));
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += "{\n";
    for (const auto& [name, value] : items) {
        out += Indent(depth + 1) + name + " = ";
        if (IsSecretKey(name))
            out += kVendorDataSecretMask;
        else
            Describe(value, depth + 1, out);
        out += ";\n";
    }
    out += Indent(depth) + "}";
}

void Describe(CFTypeRef value, int depth, std::string& out)
{
    if (!value) {
        out += "(null)";
        return;
    }
    if (depth > kMaxDepth) {
        out += "...";
        return;
    }
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        out += Utf8Of(static_cast<CFStringRef>(value));
    } else if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value);
        char buffer[64];
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &d);
            std::snprintf(buffer, sizeof buffer, "%g", d);
        } else {
            long long n = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &n);
            std::snprintf(buffer, sizeof buffer, "%lld", n);
        }
        out += buffer;
    } else if (type == CFBooleanGetTypeID()) {
        out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "1" : "0";
    } else if (type == CFDictionaryGetTypeID()) {
        DescribeDictionary(static_cast<CFDictionaryRef>(value), depth, out);
    } else if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        out += "(\n";
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            out += Indent(depth + 1);
            Describe(CFArrayGetValueAtIndex(array, i), depth + 1, out);
            out += i + 1 < CFArrayGetCount(array) ? ",\n" : "\n";
        }
        out += Indent(depth) + ")";
    } else if (type == CFDataGetTypeID()) {
        out += "<" + std::to_string(CFDataGetLength(static_cast<CFDataRef>(value))) + " bytes>";
    } else {
        out += "<object>";
    }
}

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
    std::string out;
    Describe(vendorData, 0, out);
    return out;
}

void LogVendorData(CFDictionaryRef vendorData)
{
    const std::string description = VendorDataDescription(vendorData);
    TAVIO_LOG(kTavioLogEvent, "Vendor Data - %s", description.c_str());
}

} // namespace Tavio
