// Stand-in for the main run loop (CFRunLoop). The process has one loop, the
// main one; it runs the tasks of the main dispatch queue (platform/Dispatch)
// on the thread that calls CFRunLoopRun.
#pragma once

#include "platform/CoreFoundation/CFBase.h"

struct QSCFRunLoop : QSCFObject {
protected:
    QSCFRunLoop() : QSCFObject(kQSCFTypeRunLoop, true) {}
};
typedef QSCFRunLoop* CFRunLoopRef;

CFTypeID CFRunLoopGetTypeID();
// The main loop (never released); CFRunLoopGetCurrent gives the same loop.
CFRunLoopRef CFRunLoopGetMain();
CFRunLoopRef CFRunLoopGetCurrent();
// Runs the main queue's tasks as they fall due until CFRunLoopStop. A stop
// requested while the loop is not running ends the next run at once.
void CFRunLoopRun();
void CFRunLoopStop(CFRunLoopRef loop);
// Makes a waiting loop look at its tasks and the clock again.
void CFRunLoopWakeUp(CFRunLoopRef loop);
