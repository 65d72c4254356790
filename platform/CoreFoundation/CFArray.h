// Stand-in for arrays of objects (CFArray, CFMutableArray). Arrays hold a
// reference to each of their values.
#pragma once

#include "platform/CoreFoundation/CFBase.h"

struct QSCFArray : QSCFObject {
protected:
    QSCFArray() : QSCFObject(kQSCFTypeArray) {}
};
typedef const QSCFArray* CFArrayRef;
typedef QSCFArray* CFMutableArrayRef;

// Only the retaining behaviour of the platform's object callbacks exists.
struct CFArrayCallBacks {
    int reserved;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();
// Null when a value is null or numValues is negative.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const CFTypeRef* values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
// An immutable copy holding the same values; null for a null array.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef array);
// capacity is a hint only; null when it is negative.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
// The value without a new reference; null for an index out of range.
CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Mutation works on mutable arrays only; null values, indexes out of range
// and immutable arrays are ignored.
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
void CFArrayRemoveAllValues(CFMutableArrayRef array);

// Stand-in only: true for an array made by one of the mutable creators.
Boolean QSCFArrayIsMutable(CFArrayRef array);
