// Stand-in for the two boolean objects (CFBoolean).
#pragma once

#include "platform/CoreFoundation/CFBase.h"

struct QSCFBoolean : QSCFObject {
protected:
    QSCFBoolean() : QSCFObject(kQSCFTypeBoolean, true) {}
};
typedef const QSCFBoolean* CFBooleanRef;

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef boolean);
