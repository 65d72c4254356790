// The Core Foundation stand-in: what our code uses of the platform's
// CoreFoundation framework, written for Linux.
#pragma once

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFBoolean.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFError.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/CoreFoundation/CFPropertyList.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"
