// Stand-in for the distributed notification center (CFNotificationCenter).
// A post reaches every observer of its name in every process of the machine,
// the posting one included (transport: platform/Notifications). Callbacks run
// on the stand-in's delivery thread of the observing process. The object of
// a notification is a string; the user info a dictionary whose keys are
// strings and whose values are strings, numbers, data, arrays and
// dictionaries of those (nested at most 16 deep); a post with anything else
// goes out without user info.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFDictionary.h"
#include "platform/CoreFoundation/CFString.h"

struct QSCFNotificationCenter : QSCFObject {
protected:
    QSCFNotificationCenter() : QSCFObject(kQSCFTypeNotificationCenter, true) {}
};
typedef QSCFNotificationCenter* CFNotificationCenterRef;
typedef CFStringRef CFNotificationName;

typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void* observer,
                                       CFNotificationName name, const void* object, CFDictionaryRef userInfo);

typedef CFIndex CFNotificationSuspensionBehavior;
enum : CFNotificationSuspensionBehavior {
    CFNotificationSuspensionBehaviorDrop = 1,
    CFNotificationSuspensionBehaviorCoalesce,
    CFNotificationSuspensionBehaviorHold,
    CFNotificationSuspensionBehaviorDeliverImmediately,
};

enum : CFOptionFlags {
    kCFNotificationDeliverImmediately = 1,
    kCFNotificationPostToAllSessions = 2,
};

CFTypeID CFNotificationCenterGetTypeID();
// The one distributed center of the process (never released).
CFNotificationCenterRef CFNotificationCenterGetDistributedCenter();

// Observes notifications of name (null: every name) whose object equals
// object (null: any object). A second registration of the same observer,
// name and object replaces the first. Processes never suspend here, so the
// suspension behaviour does not matter.
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
// Removes the registrations of observer for name and object (null matches
// every one). When the observer's callback is running on the delivery
// thread, this waits until it returns (unless called from that callback),
// so that no callback reaches the observer afterwards.
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        CFNotificationName name, const void* object);
void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer);

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void* object, CFDictionaryRef userInfo,
                                          Boolean deliverImmediately);
void CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterRef center, CFNotificationName name,
                                                     const void* object, CFDictionaryRef userInfo,
                                                     CFOptionFlags options);

// Stand-in only: the process and user that posted the notification being
// delivered, valid inside a callback on the delivery thread (-1 elsewhere).
// Observers that act on a notification check its sender with these.
pid_t QSCFNotificationGetSenderPID();
uid_t QSCFNotificationGetSenderUID();

// Stand-in only: the user-info codec of the transport. Encoding is false for
// a dictionary that a post could not carry; creating gives a new dictionary,
// or null when the bytes are malformed or hold anything but a dictionary.
bool QSCFNotificationEncodeUserInfo(CFDictionaryRef userInfo, std::string* bytes);
CFDictionaryRef QSCFNotificationCreateUserInfoFromBytes(const std::string& bytes);
