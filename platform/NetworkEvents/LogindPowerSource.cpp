// Power events from logind on the system bus (or the bus the setting
// PowerBusAddress names): PrepareForSleep(true) is WillSleep,
// PrepareForSleep(false) HasPoweredOn, PrepareForShutdown(true) WillPowerOff. A delay inhibitor is held from
// registration on; AllowSleep releases it and the next wake-up takes a new
// one. The bus is used only on the source's own thread after registration.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "platform/NetworkEvents/NetworkEventSources.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"

namespace qs_platform {

namespace {

using qs_posix::UniqueFd;

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";

// Register does the bus setup on the caller's thread, then starts Loop, which dispatches signals
// to OnSignal and OnShutdown; these run the callback on that thread. Unregister must therefore not
// be called from inside the callback, since it joins the same thread.
class LogindPowerSource : public IPowerEventSource {
public:
    ~LogindPowerSource() override { Unregister(); }

    bool Register(Callback callback, std::string* why) override
    {
        // A second Register while the bus is open succeeds without replacing the first callback.
        if (m_bus)
            return true;
        std::string failure;
        // The inhibitor comes before the subscription, and the short-circuit keeps the text of the
        // first step that failed.
        if (!Open(&failure) || !TakeInhibitor(&failure) || !Subscribe(&failure)) {
            Close();
            if (why)
                *why = failure;
            return false;
        }
        UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stop) {
            Close();
            if (why)
                *why = std::string("eventfd: ") + std::strerror(errno);
            return false;
        }
        // Loop polls m_stop and the signal handlers call m_callback, so both must be set before
        // the thread starts.
        m_stop = std::move(stop);
        m_callback = std::move(callback);
        m_thread = std::thread([this] { Loop(); });
        return true;
    }

    void AllowSleep() override
    {
        std::lock_guard<std::mutex> lock(m_inhibitorMutex);
        // Closing the descriptor is what tells logind that the delay is over. Calling this with
        // nothing held is harmless.
        m_inhibitor = UniqueFd();
    }

    void Unregister() override
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            // Loop never reads the eventfd, so it stays readable and the stop is seen even if the
            // thread is busy in a callback when this is written.
            if (::write(m_stop.Get(), &one, sizeof(one)) < 0) {
                // An eventfd written once cannot be full.
            }
            m_thread.join();
        }
        // Comes after the join, because Loop uses the bus and m_stop until it returns.
        Close();
        AllowSleep();
    }

private:
    bool Open(std::string* why)
    {
        const std::string address = qs_settings::Get("PowerBusAddress");
        int r = 0;
        if (address.empty()) {
            r = sd_bus_open_system(&m_bus);
        } else {
            // A hand-made connection must get its address and be marked as a bus client before it
            // starts; that mark makes sd-bus send the Hello a message bus expects. A failure
            // part-way leaves m_bus set, for Register's Close to release.
            r = sd_bus_new(&m_bus);
            if (r >= 0)
                r = sd_bus_set_address(m_bus, address.c_str());
            if (r >= 0)
                r = sd_bus_set_bus_client(m_bus, 1);
            if (r >= 0)
                r = sd_bus_start(m_bus);
        }
        if (r < 0) {
            *why = std::string("no system bus: ") + std::strerror(-r);
            return false;
        }
        return true;
    }

    bool TakeInhibitor(std::string* why)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r =
            sd_bus_call_method(m_bus, kService, kPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
                               "QuillgateSentrel", "Clearing the interface list before sleep", "delay");
        if (r < 0) {
            *why = std::string("no logind: ") + (error.message ? error.message : std::strerror(-r));
            sd_bus_error_free(&error);
            return false;
        }
        int fd = -1;
        r = sd_bus_message_read(reply, "h", &fd);
        // The descriptor read from the reply belongs to the message and is closed with it, so a
        // duplicate is taken before the unref. The minimum of 3 keeps it clear of the standard
        // streams.
        UniqueFd own(r >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1);
        sd_bus_message_unref(reply);
        if (!own) {
            *why = "no inhibitor from logind";
            return false;
        }
        // Locked only for the swap, so AllowSleep never waits for the bus call above.
        std::lock_guard<std::mutex> lock(m_inhibitorMutex);
        m_inhibitor = std::move(own);
        return true;
    }

    bool Subscribe(std::string* why)
    {
        int r = sd_bus_match_signal(m_bus, &m_slot, kService, kPath, kManager, "PrepareForSleep", &OnSignal,
                                    this);
        if (r < 0) {
            *why = std::string("PrepareForSleep: ") + std::strerror(-r);
            return false;
        }
        r = sd_bus_match_signal(m_bus, &m_shutdownSlot, kService, kPath, kManager, "PrepareForShutdown",
                                &OnShutdown, this);
        if (r < 0) {
            *why = std::string("PrepareForShutdown: ") + std::strerror(-r);
            return false;
        }
        return true;
    }

    static int OnShutdown(sd_bus_message* message, void* self, sd_bus_error*)
    {
        // sd-bus writes a "b" argument as an int, so a C++ bool would be too small here.
        int start = 0;
        if (sd_bus_message_read(message, "b", &start) >= 0 && start)
            static_cast<LogindPowerSource*>(self)->m_callback(PowerEvent::WillPowerOff);
        return 0;
    }

    static int OnSignal(sd_bus_message* message, void* self, sd_bus_error*)
    {
        auto* source = static_cast<LogindPowerSource*>(self);
        int start = 0;
        if (sd_bus_message_read(message, "b", &start) < 0)
            return 0;
        if (start) {
            // No lock is held here, so the callback may call AllowSleep directly.
            source->m_callback(PowerEvent::WillSleep);
        } else {
            std::string ignored;
            // Taken before the callback hears of the wake-up, so the next sleep is already delayed
            // by then. If it fails, HasPoweredOn is still delivered.
            source->TakeInhibitor(&ignored);
            source->m_callback(PowerEvent::HasPoweredOn);
        }
        return 0;
    }

    void Loop()
    {
        for (;;) {
            // Drains everything first: messages sd-bus has already queued, perhaps during
            // Register's calls, would not make the descriptor readable, and poll could sleep on
            // them.
            while (sd_bus_process(m_bus, nullptr) > 0) {
            }
            pollfd fds[2] = {{sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0},
                             {m_stop.Get(), POLLIN, 0}};
            if (fds[0].fd < 0)
                return;
            // After EINTR both revents are still 0 from the initialiser, so the checks below fall
            // through and the loop starts again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                // The bus went away: no more power events.
                sd_bus_process(m_bus, nullptr);
                return;
            }
        }
    }

    void Close()
    {
        // The unref calls return null, which resets each member, so a repeated Close does nothing
        // and Register can open a new bus.
        if (m_slot)
            m_slot = sd_bus_slot_unref(m_slot);
        if (m_shutdownSlot)
            m_shutdownSlot = sd_bus_slot_unref(m_shutdownSlot);
        if (m_bus)
            m_bus = sd_bus_flush_close_unref(m_bus);
        m_stop = UniqueFd();
    }

    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_slot = nullptr;
    sd_bus_slot* m_shutdownSlot = nullptr;
    // Guards m_inhibitor, which AllowSleep may clear on one thread while Loop's thread stores a
    // new one.
    std::mutex m_inhibitorMutex;
    UniqueFd m_inhibitor;
    UniqueFd m_stop;
    Callback m_callback;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<IPowerEventSource> CreateLogindPowerSource()
{
    return std::make_unique<LogindPowerSource>();
}

} // namespace qs_platform
