// Stand-in for the Core Foundation object model: reference-counted objects of
// a few kinds, handed around as typed handles. Every kind derives from
// QSCFObject; a new kind adds its tag struct here or in its own header, a type
// id to QSCFTypeKind, and an implementation class in its .cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;

typedef CFIndex CFComparisonResult;
enum : CFComparisonResult {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1,
};

// Allocators are accepted for the shape of the calls; all memory comes from
// the C++ heap.
struct QSCFAllocator;
typedef const QSCFAllocator* CFAllocatorRef;
#define kCFAllocatorDefault (static_cast<CFAllocatorRef>(nullptr))

// Type ids of the kinds the stand-in knows.
enum QSCFTypeKind : CFTypeID {
    kQSCFTypeString = 1,
    kQSCFTypeData,
    kQSCFTypeArray,
    kQSCFTypeURL,
    kQSCFTypeBundle,
    kQSCFTypeNumber,
    kQSCFTypeDictionary,
    kQSCFTypeNotificationCenter,
    kQSCFTypeBoolean,
    kQSCFTypeDate,
    kQSCFTypeError,
    kQSCFTypeRunLoop,
    kQSCFTypeVPNConfiguration,
};

// Base of every object. Objects are created with one reference; the last
// CFRelease destroys them. Immortal objects (constant strings) ignore both.
struct QSCFObject {
    QSCFObject(const QSCFObject&) = delete;
    QSCFObject& operator=(const QSCFObject&) = delete;

protected:
    explicit QSCFObject(CFTypeID type, bool immortal = false) : m_refs(1), m_type(type), m_immortal(immortal)
    {
    }
    virtual ~QSCFObject() = default;
    // Value equality of two objects of the same type id; identity by default.
    virtual bool Equals(const QSCFObject& other) const { return this == &other; }
    virtual CFHashCode Hash() const { return reinterpret_cast<uintptr_t>(this); }

private:
    friend const QSCFObject* CFRetain(const QSCFObject*);
    friend void CFRelease(const QSCFObject*);
    friend CFTypeID CFGetTypeID(const QSCFObject*);
    friend CFIndex CFGetRetainCount(const QSCFObject*);
    friend Boolean CFEqual(const QSCFObject*, const QSCFObject*);
    friend CFHashCode CFHash(const QSCFObject*);

    mutable std::atomic<long> m_refs;
    const CFTypeID m_type;
    const bool m_immortal;
};

typedef const QSCFObject* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;

// Adds a reference and returns the object. Passing null is a caller error.
CFTypeRef CFRetain(CFTypeRef cf);
// Drops a reference; the last one destroys the object. Null is ignored here
// (the platform would crash).
void CFRelease(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
// True for the same object or two objects of one kind with equal values.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef cf);
