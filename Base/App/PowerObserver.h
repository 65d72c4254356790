// The workspace's power notifications for the application delegate, fed by
// the machine's power source: sleep and wake go to systemPowerChange, a
// coming power-off to computerWillPowerOff, each on the main queue.
#pragma once

#include <memory>
#include <string>

#include "platform/NetworkEvents/NetworkEventSources.h"

class AppDelegate;

class PowerObserver {
public:
    explicit PowerObserver(std::weak_ptr<AppDelegate> delegate);
    ~PowerObserver();
    PowerObserver(const PowerObserver&) = delete;
    PowerObserver& operator=(const PowerObserver&) = delete;

    // Registers with the power source (qs_platform::CreatePowerEventSource
    // when none is given); false, logged, without one.
    bool Start(std::unique_ptr<qs_platform::IPowerEventSource> source = nullptr);
    void Stop();

    // The notification name of an event.
    static std::string NotificationName(qs_platform::PowerEvent event);
    // Hands the event to the delegate (on the calling thread).
    static void Deliver(AppDelegate& delegate, qs_platform::PowerEvent event);

private:
    std::weak_ptr<AppDelegate> m_delegate;
    std::unique_ptr<qs_platform::IPowerEventSource> m_source;
};
