// Null-safe helpers over platform objects: reference counting, dictionaries
// and arrays, nested dictionary paths, property lists and strings.
//
// Ownership: a function whose name holds Create or Copy hands the caller a
// new reference (release it with CFQRelease). Out parameters that receive a
// new object must be null on entry. Dictionaries and arrays made here retain
// their keys and values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"
#include "platform/CoreServices/Files.h"

// Status codes of the CFQ functions.
enum : int32_t {
    kCFQNoErr = 0,
    kCFQCoreFoundationUnknownErr = -4960, // a platform object cannot be made or a platform call failed
    kCFQMemFullErr = -108,                // memory allocation failed
    kCFQParamErr = -50,                   // arguments that do not fit together
    kCFQNameTooLongErr = -37,             // a name too long for its buffer
    kCFQKeyNotFoundErr = 5400,            // a key of a path is absent
    kCFQWrongTypeErr = 5401, // a value of the wrong type, or a text that does not convert completely
};

CFTypeRef CFQRetain(CFTypeRef object); // adds a reference unless null; returns the object
void CFQRelease(CFTypeRef object);     // drops a reference unless null

int32_t CFQErrorBoolean(Boolean ok);  // 0 for true, -4960 for false
int32_t CFQError(const void* object); // 0 for non-null, -4960 for null

// At least one byte from the heap; -108 when none is to be had. Free with
// CFQDeallocate.
int32_t CFQAllocate(size_t size, void** block);
void CFQDeallocate(void* block);

int32_t CFQDictionaryCreateMutable(CFMutableDictionaryRef* result);
int32_t CFQArrayCreateMutable(CFMutableArrayRef* result);
// Arrays of a dictionary's keys and of its values, in the dictionary's order.
int32_t CFQArrayCreateWithDictionaryKeys(CFDictionaryRef dict, CFArrayRef* result);
int32_t CFQArrayCreateWithDictionaryValues(CFDictionaryRef dict, CFArrayRef* result);
// Pairs the i-th key with the i-th value; -50 when the counts differ.
int32_t CFQDictionaryCreateWithArrayOfKeysAndValues(CFArrayRef keys, CFArrayRef values,
                                                    CFDictionaryRef* result);

// Stores value as a platform number under key, replacing an earlier value; the
// dictionary is unchanged when the number cannot be made (-4960).
int32_t CFQDictionarySetNumber(CFMutableDictionaryRef dict, CFStringRef key, int64_t value);
// True and *value when the value under key is a number that converts to a
// signed 64-bit integer without loss; otherwise false and *value untouched.
bool CFQDictionaryGetNumber(CFDictionaryRef dict, CFStringRef key, int64_t* value);

// The whole string in the encoding, zero-terminated, in a block from
// CFQAllocate; 5401 when a character has no form in the encoding.
int32_t CFQStringCopyCString(CFStringRef string, CFStringEncoding encoding, char** cString);
// Replaces *string (whose reference the caller owns) by a new string in
// Unicode normalisation form D; -4960, *string unchanged, on failure.
int32_t CFQStringNormalize(CFStringRef* string);
// The main bundle's localised text of key (the key itself without an entry),
// in normalisation form D.
int32_t CFQCopyLocalisedNormalisedString(CFStringRef key, CFStringRef comment, CFStringRef* result);
int32_t CFQStringCreateWithHFSUniStr255(const HFSUniStr255* name, CFStringRef* result);
// -37 when the string has 256 UTF-16 units or more.
int32_t CFQStringGetHFSUniStr255(CFStringRef string, HFSUniStr255* name);

// Opens "<root>/System/Library/Frameworks/<frameworkName>" and loads its
// executable; -4960, and no bundle, when a step fails.
int32_t CFQBundleCreateFromFrameworkName(CFStringRef frameworkName, CFBundleRef* bundle);

// Follows keys (count at least 1) through nested dictionaries; *value is the
// value under the last key (no new reference). 5400 when a key is absent,
// 5401 when a value on the way is not a dictionary.
int32_t CFQDictionaryGetValueAtPath(CFDictionaryRef dict, const void* keys[], CFIndex keyCount,
                                    const void** value);
int32_t CFQDictionaryGetValueAtPathArray(CFDictionaryRef dict, CFArrayRef keys, const void** value);
// The keys of path (at least one) in a block from CFQAllocate.
int32_t PathArrayHelper(CFArrayRef path, CFIndex* count, const void*** keys);
// Walks every key but the last, replacing each dictionary met in its parent
// by a mutable copy; *parent is the dictionary that holds the last key.
int32_t CFQMutableDictionaryGetParentForPath(CFMutableDictionaryRef dict, const void* keys[],
                                             CFIndex keyCount, CFMutableDictionaryRef* parent);
int32_t CFQDictionarySetValueAtPath(CFMutableDictionaryRef dict, const void* keys[], CFIndex keyCount,
                                    const void* value);
int32_t CFQDictionarySetValueAtPathArray(CFMutableDictionaryRef dict, CFArrayRef keys, const void* value);
// 5400 when the last key is absent.
int32_t CFQDictionaryRemoveValueAtPath(CFMutableDictionaryRef dict, const void* keys[], CFIndex keyCount);
int32_t CFQDictionaryRemoveValueAtPathArray(CFMutableDictionaryRef dict, CFArrayRef keys);

// True unless the value is a dictionary or an array.
bool CFQPropertyListIsLeaf(CFTypeRef node);
typedef void (*CFQPropertyListDeepApplierFunction)(CFTypeRef node, void* context);
// The function on the node, then on every dictionary value and array element
// below it, depth first.
void CFQPropertyListDeepApplyFunction(CFPropertyListRef node, CFQPropertyListDeepApplierFunction function,
                                      void* context);
// A dictionary: (key, value, context) for each key in ascending order; an
// array: (index as a number, element, context) in order. Other values are
// ignored.
void CFQPropertyListShallowApplyFunction(CFPropertyListRef node, CFDictionaryApplierFunction function,
                                         void* context);

// Reads the file (at most the setting "PropertyListCap" bytes) as an XML
// property list. -12 for a missing file, -13 for one that cannot be opened,
// -10 for another read failure, -4960 for content that is not a property list.
int32_t CFQPropertyListCreateFromXMLCFURL(CFURLRef url, CFPropertyListMutabilityOptions options,
                                          CFPropertyListRef* result);
int32_t CFQPropertyListCreateFromXMLFSRef(const FSRef* ref, CFPropertyListMutabilityOptions options,
                                          CFPropertyListRef* result);

// Sets every pair of source in destination (equal keys replaced); 0.
int32_t CFQDictionaryMerge(CFMutableDictionaryRef destination, CFDictionaryRef source);
// The merge's step: sets the pair when context is a mutable dictionary.
void MergeOne(const void* key, const void* value, void* context);

// The immutable dictionary in property-list data; null (and one log line)
// for null data, data that is no readable property list, or another root.
CFDictionaryRef CFQCFDictionaryFromCFData(CFDataRef data);
// The dictionary as an XML property list (version 1.0); null when it cannot
// be written.
CFDataRef CFQCFDataFromCFDictionary(CFDictionaryRef dict);
bool CFQCFDataCompare(CFDataRef a, CFDataRef b);
bool CFQStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);

// Test seam: called before each platform object that a CFQ function creates
// (with the function's name); returning false makes that creation fail. Null
// restores normal creation.
typedef bool (*CFQCreateHook)(const char* function);
void CFQSetCreateHook(CFQCreateHook hook);
