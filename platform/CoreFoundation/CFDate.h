// Stand-in for points in time (CFDate): seconds since 2001-01-01 00:00:00 UTC.
#pragma once

#include "platform/CoreFoundation/CFBase.h"

typedef double CFAbsoluteTime;
typedef double CFTimeInterval;

// Seconds from 1970-01-01 to 2001-01-01.
constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

struct QSCFDate : QSCFObject {
protected:
    QSCFDate() : QSCFObject(kQSCFTypeDate) {}
};
typedef const QSCFDate* CFDateRef;

CFTypeID CFDateGetTypeID();
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
