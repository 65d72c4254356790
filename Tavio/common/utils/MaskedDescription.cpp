#include "Tavio/common/utils/MaskedDescription.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Tavio/common/utils/CFRef.h"
#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFNumber.h"

namespace Tavio {

namespace {

constexpr int kMaxDepth = 16;

struct Masking {
    const std::vector<std::string>& secretKeys;
    const char* mask;

    bool IsSecret(const std::string& key) const
    {
        return std::find(secretKeys.begin(), secretKeys.end(), key) != secretKeys.end();
    }
};

std::string Indent(int depth)
{
    return std::string(size_t(depth) * 4, ' ');
}

void Describe(CFTypeRef value, int depth, const Masking& masking, std::string& out);

void DescribeDictionary(CFDictionaryRef dict, int depth, const Masking& masking, std::string& out)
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
        if (masking.IsSecret(name))
            out += masking.mask;
        else
            Describe(value, depth + 1, masking, out);
        out += ";\n";
    }
    out += Indent(depth) + "}";
}

void Describe(CFTypeRef value, int depth, const Masking& masking, std::string& out)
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
        DescribeDictionary(static_cast<CFDictionaryRef>(value), depth, masking, out);
    } else if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        out += "(\n";
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            out += Indent(depth + 1);
            Describe(CFArrayGetValueAtIndex(array, i), depth + 1, masking, out);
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

std::string MaskedDescription(CFTypeRef value, const std::vector<std::string>& secretKeys, const char* mask)
{
    std::string out;
    Describe(value, 0, Masking{secretKeys, mask}, out);
    return out;
}

} // namespace Tavio
