// Event sources for the network processor: interface changes (in place of
// the dynamic store's change notifications) and power events (in place of
// the system power registration). Each source delivers on a thread of its
// own; tests install factories that hand out fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs_platform {

class IInterfaceChangeSource {
public:
    // The keys that changed, in the store's form
    // ("State:/Network/Interface/<name>/IPv4" or ".../IPv6").
    typedef std::function<void(const std::vector<std::string>& changedKeys)> Callback;

    virtual ~IInterfaceChangeSource() = default;
    // Starts delivering changes to callback; false when the source cannot
    // be opened (the caller then polls).
    virtual bool Start(Callback callback) = 0;
    // Ends delivery; no callback runs once it returns.
    virtual void Stop() = 0;
};

// WillPowerOff: the machine is about to shut down or restart.
enum class PowerEvent { WillSleep, HasPoweredOn, WillPowerOff };

class IPowerEventSource {
public:
    typedef std::function<void(PowerEvent)> Callback;

    virtual ~IPowerEventSource() = default;
    // Registers for sleep and wake; false when there is no power service to
    // register with. *why says what failed.
    virtual bool Register(Callback callback, std::string* why) = 0;
    // Lets a sleep announced with WillSleep go on.
    virtual void AllowSleep() = 0;
    // Ends delivery; no callback runs once it returns.
    virtual void Unregister() = 0;
};

// The machine's sources: a netlink route socket for interface changes, the
// login manager's PrepareForSleep signal for power events.
std::unique_ptr<IInterfaceChangeSource> CreateInterfaceChangeSource();
std::unique_ptr<IPowerEventSource> CreatePowerEventSource();
std::unique_ptr<IPowerEventSource> CreateLogindPowerSource();

// Replaces the factories (null restores the machine's).
void SetInterfaceChangeSourceFactory(std::function<std::unique_ptr<IInterfaceChangeSource>()> factory);
void SetPowerEventSourceFactory(std::function<std::unique_ptr<IPowerEventSource>()> factory);

} // namespace qs_platform
