// Quit requests of the scripting bridge's stand-in (see NSApplication.h).
#include <unistd.h>

#include <mutex>

#include "platform/AppKit/NSApplication.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

// The request's target travels in the notification's object as a decimal pid, so one name serves
// every process.
const char* const kQuitNotification = "QSQuitApplication";

struct QuitState {
    std::mutex mutex;
    std::function<void()> handler;
    bool observing = false;
};

QuitState& Quit()
{
    // Allocated once and not freed, so a late notification can't meet a destroyed mutex during
    // exit. Its address also identifies the observer when adding and removing.
    static auto* state = new QuitState();
    return *state;
}

void OnQuit(CFNotificationCenterRef, void*, CFNotificationName, const void*, CFDictionaryRef)
{
    if (QSCFNotificationGetSenderUID() != ::getuid()) {
        qs_platform::cf::Diagnose("quit request from pid " + std::to_string(QSCFNotificationGetSenderPID()) +
                                  " of another user ignored");
        return;
    }
    // The handler is looked up when the block runs on the main queue, so one replaced or cleared
    // after the notification arrived takes effect.
    dispatch_async(dispatch_get_main_queue(), [] {
        std::function<void()> handler;
        {
            // Copied under the lock but called after its release: the handler may call
            // QSSetQuitRequestHandler, which takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(Quit().mutex);
            handler = Quit().handler;
        }
        if (handler) {
            handler();
        }
    });
}

} // namespace

void QSSetQuitRequestHandler(std::function<void()> handler)
{
    using qs_platform::cf::Owned;
    QuitState& state = Quit();
    bool observe = false;
    bool stop = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Both decisions compare the new handler with the state before this call, so swapping one
        // handler for another neither registers twice nor removes. They must precede the move,
        // after which handler's content is unspecified.
        observe = handler && !state.observing;
        stop = !handler && state.observing;
        state.observing = static_cast<bool>(handler);
        state.handler = std::move(handler);
    }
    const CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    if (observe) {
        Owned<CFStringRef> name(qs_platform::cf::MakeStringFromUtf8(kQuitNotification));
        // Restricts delivery to requests for this process: QSPostQuitRequest(4321) posts the
        // object "4321", which matches the observer of pid 4321 alone.
        Owned<CFStringRef> object(qs_platform::cf::MakeStringFromUtf8(std::to_string(::getpid())));
        CFNotificationCenterAddObserver(center, &state, OnQuit, name.get(), object.get(),
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    } else if (stop) {
        CFNotificationCenterRemoveObserver(center, &state, nullptr, nullptr);
    }
}

void QSPostQuitRequest(pid_t pid)
{
    using qs_platform::cf::Owned;
    Owned<CFStringRef> name(qs_platform::cf::MakeStringFromUtf8(kQuitNotification));
    Owned<CFStringRef> object(qs_platform::cf::MakeStringFromUtf8(std::to_string(pid)));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name.get(), object.get(),
                                         nullptr, true);
}
