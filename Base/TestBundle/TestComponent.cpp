// A bundle for the loader tests: its principal class "TestComponent" makes
// a view from a nib of its own and, once started, registers a receiver
// "TestBundleReceiver" on the bus it was given that answers 42; a message
// "Later" makes it send "Ran" to "TestBundleHost" from the main queue, and
// "Listen" makes it observe the distributed notification "test.bundle.note"
// on its own copy of the center, sending "Heard" to "TestBundleHost" for each.
#include "Base/Commom/ComponentBaseViewController.h"
#include "Base/Commom/QSServiceDelegate.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Dispatch/Dispatch.h"

namespace {

int s_observer;

void OnNote(CFNotificationCenterRef, void*, CFNotificationName, const void*, CFDictionaryRef)
{
    QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent("TestBundleHost", KNOCMessage("Heard"),
                                                                   "TestBundleReceiver");
}

class Receiver : public KNMessageHandler {
public:
    KNItem MessageHandler(const char*, const KNOCMessage& message, bool) override
    {
        if (message.messageType() == "Later") {
            dispatch_async(dispatch_get_main_queue(), [] {
                QSServiceDelegate::getServiceDelegate()->sendMessageToCompnent(
                    "TestBundleHost", KNOCMessage("Ran"), "TestBundleReceiver");
            });
        } else if (message.messageType() == "Listen") {
            const CFStringRef name =
                CFStringCreateWithCString(nullptr, "test.bundle.note", kCFStringEncodingUTF8);
            CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), &s_observer, OnNote,
                                            name, nullptr,
                                            CFNotificationSuspensionBehaviorDeliverImmediately);
            CFRelease(name);
        }
        return KNItem::Number(42);
    }
};

class TestComponent : public ComponentBaseViewController {
public:
    TestComponent(const std::string& nib, CFBundleRef bundle) : ComponentBaseViewController(nib, bundle)
    {
        QSRegisterNib("TestView", [](NSObject& owner) {
            static_cast<NSViewController&>(owner).setView(
                std::make_shared<NSView>(NSMakeRect(0, 0, 100, 50)));
            return true;
        });
    }
    bool startActivity(const std::shared_ptr<QSServiceDelegate>& bus) override
    {
        QSServiceDelegate::setServiceDelegate(bus);
        return QSServiceDelegate::getServiceDelegate()->registerMessageHandler("TestBundleReceiver",
                                                                               std::make_shared<Receiver>());
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) ComponentBaseViewController*
QSCreateTestComponent(const char* nibName, CFBundleRef bundle, const std::shared_ptr<NSWindow>*)
{
    return new TestComponent(nibName, bundle);
}

// The bundle's own log sink.
void WriteLogMessage(int, const char*) {}
