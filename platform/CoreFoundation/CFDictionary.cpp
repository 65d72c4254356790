#include "platform/CoreFoundation/CFDictionary.h"

#include <utility>
#include <vector>

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {

typedef std::pair<CFTypeRef, CFTypeRef> Pair;

struct DictionaryImpl final : QSCFDictionary {
    explicit DictionaryImpl(bool isMutable) : mutableDict(isMutable) {}
    ~DictionaryImpl() override { Clear(); }

    bool Equals(const QSCFObject& other) const override
    {
        const auto& o = static_cast<const DictionaryImpl&>(other);
        if (o.pairs.size() != pairs.size())
            return false;
        for (const Pair& p : pairs) {
            const Pair* q = o.Find(p.first);
            if (q == nullptr || !CFEqual(p.second, q->second))
                return false;
        }
        return true;
    }
    CFHashCode Hash() const override { return pairs.size(); }

    const Pair* Find(CFTypeRef key) const
    {
        for (const Pair& p : pairs)
            if (CFEqual(p.first, key))
                return &p;
        return nullptr;
    }
    Pair* Find(CFTypeRef key)
    {
        return const_cast<Pair*>(static_cast<const DictionaryImpl*>(this)->Find(key));
    }

    void Set(CFTypeRef key, CFTypeRef value)
    {
        CFRetain(value);
        if (Pair* p = Find(key)) {
            CFRelease(p->second);
            p->second = value;
            return;
        }
        pairs.emplace_back(CFRetain(key), value);
    }
    void Remove(CFTypeRef key)
    {
        for (auto it = pairs.begin(); it != pairs.end(); ++it) {
            if (CFEqual(it->first, key)) {
                const Pair gone = *it;
                pairs.erase(it);
                CFRelease(gone.first);
                CFRelease(gone.second);
                return;
            }
        }
    }
    void Clear()
    {
        std::vector<Pair> gone;
        gone.swap(pairs);
        for (const Pair& p : gone) {
            CFRelease(p.first);
            CFRelease(p.second);
        }
    }

    const bool mutableDict;
    std::vector<Pair> pairs;
};

const DictionaryImpl* Impl(CFDictionaryRef d)
{
    return static_cast<const DictionaryImpl*>(d);
}

DictionaryImpl* MutableImpl(CFMutableDictionaryRef d)
{
    DictionaryImpl* impl = static_cast<DictionaryImpl*>(d);
    return impl != nullptr && impl->mutableDict ? impl : nullptr;
}

DictionaryImpl* Copy(CFDictionaryRef dict, bool isMutable)
{
    auto* copy = new DictionaryImpl(isMutable);
    if (dict != nullptr)
        for (const Pair& p : Impl(dict)->pairs)
            copy->Set(p.first, p.second);
    return copy;
}

} // namespace

CFTypeID CFDictionaryGetTypeID()
{
    return kQSCFTypeDictionary;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*)
{
    if (numValues < 0 || ((keys == nullptr || values == nullptr) && numValues != 0))
        return nullptr;
    for (CFIndex i = 0; i < numValues; ++i)
        if (keys[i] == nullptr || values[i] == nullptr)
            return nullptr;
    auto* dict = new DictionaryImpl(false);
    for (CFIndex i = 0; i < numValues; ++i)
        dict->Set(static_cast<CFTypeRef>(keys[i]), static_cast<CFTypeRef>(values[i]));
    return dict;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dict)
{
    return dict == nullptr ? nullptr : Copy(dict, false);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    if (capacity < 0)
        return nullptr;
    return new DictionaryImpl(true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef dict)
{
    if (capacity < 0 || dict == nullptr)
        return nullptr;
    return Copy(dict, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict)
{
    return dict == nullptr ? 0 : CFIndex(Impl(dict)->pairs.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key)
{
    if (dict == nullptr || key == nullptr)
        return nullptr;
    const Pair* p = Impl(dict)->Find(static_cast<CFTypeRef>(key));
    return p == nullptr ? nullptr : p->second;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value)
{
    const void* found = CFDictionaryGetValue(dict, key);
    if (found == nullptr)
        return false;
    if (value != nullptr)
        *value = found;
    return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key)
{
    return CFDictionaryGetValue(dict, key) != nullptr;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values)
{
    if (dict == nullptr)
        return;
    size_t i = 0;
    for (const Pair& p : Impl(dict)->pairs) {
        if (keys != nullptr)
            keys[i] = p.first;
        if (values != nullptr)
            values[i] = p.second;
        ++i;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context)
{
    if (dict == nullptr || applier == nullptr)
        return;
    const std::vector<Pair> pairs = Impl(dict)->pairs; // the applier may not change the dictionary
    for (const Pair& p : pairs)
        applier(p.first, p.second, context);
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    DictionaryImpl* d = MutableImpl(dict);
    if (d != nullptr && key != nullptr && value != nullptr)
        d->Set(static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value));
}

void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    DictionaryImpl* d = MutableImpl(dict);
    if (d != nullptr && key != nullptr && value != nullptr && d->Find(static_cast<CFTypeRef>(key)) == nullptr)
        d->Set(static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value));
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef dict, const void* key, const void* value)
{
    DictionaryImpl* d = MutableImpl(dict);
    if (d != nullptr && key != nullptr && value != nullptr && d->Find(static_cast<CFTypeRef>(key)) != nullptr)
        d->Set(static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value));
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key)
{
    DictionaryImpl* d = MutableImpl(dict);
    if (d != nullptr && key != nullptr)
        d->Remove(static_cast<CFTypeRef>(key));
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict)
{
    if (DictionaryImpl* d = MutableImpl(dict))
        d->Clear();
}

Boolean QSCFDictionaryIsMutable(CFDictionaryRef dict)
{
    return dict != nullptr && Impl(dict)->mutableDict;
}
