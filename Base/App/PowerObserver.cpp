#include "Base/App/PowerObserver.h"

#include "Base/App/AppDelegate.h"
#include "common/LogBridge/KNLogBridge.h"
#include "platform/AppKit/NSApplication.h"
#include "platform/Dispatch/Dispatch.h"

PowerObserver::PowerObserver(std::weak_ptr<AppDelegate> delegate) : m_delegate(std::move(delegate)) {}

PowerObserver::~PowerObserver()
{
    Stop();
}

std::string PowerObserver::NotificationName(qs_platform::PowerEvent event)
{
    switch (event) {
    case qs_platform::PowerEvent::WillSleep:
        return NSWorkspaceWillSleepNotification;
    case qs_platform::PowerEvent::HasPoweredOn:
        return NSWorkspaceDidWakeNotification;
    case qs_platform::PowerEvent::WillPowerOff:
        break;
    }
    return NSWorkspaceWillPowerOffNotification;
}

void PowerObserver::Deliver(AppDelegate& delegate, qs_platform::PowerEvent event)
{
    const std::string name = NotificationName(event);
    if (event == qs_platform::PowerEvent::WillPowerOff) {
        delegate.computerWillPowerOff(name);
    } else {
        delegate.systemPowerChange(name);
    }
}

bool PowerObserver::Start(std::unique_ptr<qs_platform::IPowerEventSource> source)
{
    Stop();
    m_source = source ? std::move(source) : qs_platform::CreatePowerEventSource();
    std::string why;
    qs_platform::IPowerEventSource* raw = m_source.get();
    const std::weak_ptr<AppDelegate> delegate = m_delegate;
    const bool registered =
        raw != nullptr && raw->Register(
                              [delegate, raw](qs_platform::PowerEvent event) {
                                  // The menu-bar application never delays sleep.
                                  if (event == qs_platform::PowerEvent::WillSleep) {
                                      raw->AllowSleep();
                                  }
                                  dispatch_async(dispatch_get_main_queue(), [delegate, event] {
                                      if (const auto d = delegate.lock()) {
                                          Deliver(*d, event);
                                      }
                                  });
                              },
                              &why);
    if (!registered) {
        // The application goes on without them (a machine without a system
        // bus has none to give): a warning, not an error.
        KNLOG(3, "AppDelegate: No power notifications: %s", why.c_str());
        m_source.reset();
    }
    return registered;
}

void PowerObserver::Stop()
{
    if (m_source) {
        m_source->Unregister();
        m_source.reset();
    }
}
