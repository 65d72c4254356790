#include "platform/CoreFoundation/CFArray.h"

#include <vector>

const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

namespace {

struct ArrayImpl final : QSCFArray {
    explicit ArrayImpl(std::vector<CFTypeRef> v) : values(std::move(v))
    {
        for (CFTypeRef value : values) {
            CFRetain(value);
        }
    }
    ~ArrayImpl() override
    {
        for (CFTypeRef value : values) {
            CFRelease(value);
        }
    }
    bool Equals(const QSCFObject& other) const override
    {
        const auto& o = static_cast<const ArrayImpl&>(other).values;
        if (o.size() != values.size()) {
            return false;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            if (!CFEqual(values[i], o[i])) {
                return false;
            }
        }
        return true;
    }
    CFHashCode Hash() const override { return values.size(); }
    const std::vector<CFTypeRef> values;
};

const ArrayImpl* Impl(CFArrayRef array)
{
    return static_cast<const ArrayImpl*>(array);
}

} // namespace

CFTypeID CFArrayGetTypeID()
{
    return kQSCFTypeArray;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const CFTypeRef* values, CFIndex numValues, const CFArrayCallBacks*)
{
    if (numValues < 0 || (values == nullptr && numValues != 0)) {
        return nullptr;
    }
    std::vector<CFTypeRef> v;
    v.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; ++i) {
        if (values[i] == nullptr) {
            return nullptr;
        }
        v.push_back(values[i]);
    }
    return new ArrayImpl(std::move(v));
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    return array == nullptr ? 0 : CFIndex(Impl(array)->values.size());
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    if (array == nullptr || index < 0 || size_t(index) >= Impl(array)->values.size()) {
        return nullptr;
    }
    return Impl(array)->values[size_t(index)];
}
