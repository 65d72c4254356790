/*
 * Implements CFArray over a vector of retained references. Creation functions build an ArrayImpl,
 * which retains each element, and the mutators keep that count balanced as elements come and go.
 * Mutable and immutable arrays share the one type, told apart by a flag that the mutators check
 * through MutableImpl. Bad arguments give null or leave the array unchanged.
 */
#include "platform/CoreFoundation/CFArray.h"

#include <vector>

const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

namespace {

struct ArrayImpl final : QSCFArray {
    ArrayImpl(std::vector<CFTypeRef> v, bool isMutable) : mutableArray(isMutable), values(std::move(v))
    {
        for (CFTypeRef value : values) {
            CFRetain(value);
        }
    }
    ~ArrayImpl() override { Clear(); }
    // The cast is unchecked, so other must already be known to be an array. Order matters,
    // mutability does not.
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
    // Equal arrays have equal counts, so the count is a valid hash, though it changes when a
    // mutable array grows or shrinks.
    CFHashCode Hash() const override { return values.size(); }
    void Clear()
    {
        // The array is emptied before any release, because a release can run a destructor that
        // reaches back into this array.
        std::vector<CFTypeRef> gone;
        gone.swap(values);
        for (CFTypeRef value : gone) {
            CFRelease(value);
        }
    }

    const bool mutableArray;
    std::vector<CFTypeRef> values;
};

const ArrayImpl* Impl(CFArrayRef array)
{
    return static_cast<const ArrayImpl*>(array);
}

// Null for a null or immutable array, which turns the mutators into no-ops on it.
ArrayImpl* MutableImpl(CFMutableArrayRef array)
{
    auto* impl = static_cast<ArrayImpl*>(array);
    return impl != nullptr && impl->mutableArray ? impl : nullptr;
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
    // Holds plain pointers. Nothing is retained until ArrayImpl is built, so the early return on a
    // null element leaks nothing.
    std::vector<CFTypeRef> v;
    v.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; ++i) {
        if (values[i] == nullptr) {
            return nullptr;
        }
        v.push_back(values[i]);
    }
    return new ArrayImpl(std::move(v), false);
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array)
{
    return array == nullptr ? nullptr : new ArrayImpl(Impl(array)->values, false);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*)
{
    // Capacity is only checked for its sign; it neither reserves space nor limits growth.
    return capacity < 0 ? nullptr : new ArrayImpl({}, true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef array)
{
    if (capacity < 0 || array == nullptr) {
        return nullptr;
    }
    return new ArrayImpl(Impl(array)->values, true);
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
    // The reference is borrowed: a caller that needs it beyond the array's own hold must retain
    // it.
    return Impl(array)->values[size_t(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    if (ArrayImpl* a = MutableImpl(array); a != nullptr && value != nullptr) {
        a->values.push_back(CFRetain(static_cast<CFTypeRef>(value)));
    }
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    ArrayImpl* a = MutableImpl(array);
    // An index equal to the count is allowed and appends: with 3 values, 3 appends and 4 is
    // ignored.
    if (a == nullptr || value == nullptr || index < 0 || size_t(index) > a->values.size()) {
        return;
    }
    // Retain the new value before releasing the old one. They may be the same object, with the
    // array holding its last reference.
    CFTypeRef v = CFRetain(static_cast<CFTypeRef>(value));
    if (size_t(index) == a->values.size()) {
        a->values.push_back(v);
        return;
    }
    CFTypeRef old = a->values[size_t(index)];
    a->values[size_t(index)] = v;
    CFRelease(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    ArrayImpl* a = MutableImpl(array);
    if (a == nullptr || index < 0 || size_t(index) >= a->values.size()) {
        return;
    }
    // The slot is erased first, so code run by the release never finds the dying value in the
    // array.
    CFTypeRef old = a->values[size_t(index)];
    a->values.erase(a->values.begin() + index);
    CFRelease(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    if (ArrayImpl* a = MutableImpl(array)) {
        a->Clear();
    }
}

Boolean QSCFArrayIsMutable(CFArrayRef array)
{
    return array != nullptr && Impl(array)->mutableArray;
}
