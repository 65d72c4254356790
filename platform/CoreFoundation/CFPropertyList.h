// Stand-in for property lists (CFPropertyList): trees of dictionaries (string
// keys), arrays, strings, numbers, booleans, dates and data, written and read
// as XML property lists version 1.0.
//
// Reading is bounded: at most the setting "PropertyListCap" bytes, values
// nested at most kQSCFPropertyListMaxDepth deep, no internal DTD subset, no
// entity other than the five predefined ones and character references, one
// linear pass (expat). Binary and OpenStep property lists are not read.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFError.h"

typedef CFIndex CFPropertyListFormat;
enum : CFPropertyListFormat {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum : CFPropertyListMutabilityOptions {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    // Strings stay immutable here; containers become mutable.
    kCFPropertyListMutableContainersAndLeaves = 2,
};

// Error codes (domain kCFErrorDomainCocoa).
enum : CFIndex {
    kCFPropertyListReadCorruptError = 3840,
    kCFPropertyListReadUnknownVersionError = 3841,
    kCFPropertyListWriteStreamError = 3851,
};

constexpr int kQSCFPropertyListMaxDepth = 32;

// The XML text of the property list; null (with *error when error is not
// null) for another format, a value of a kind not listed above, a dictionary
// key that is not a string, a text with a character XML 1.0 cannot hold, or
// nesting deeper than kQSCFPropertyListMaxDepth.
CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);

// The property list in data; null (with *error when error is not null) when
// the data is not a readable XML property list. *format receives
// kCFPropertyListXMLFormat_v1_0 on success.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                               CFOptionFlags options, CFPropertyListFormat* format,
                                               CFErrorRef* error);

// True when the value and everything below it can be written in the format.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
