// A minimal login manager on a private bus for power-event tests: it owns
// org.freedesktop.login1, answers Inhibit with one end of a pipe and reports
// on standard output when the caller releases it; SIGUSR1 sends
// PrepareForSleep(true), SIGUSR2 PrepareForSleep(false), SIGHUP
// PrepareForShutdown(true).
//   qs_fake_logind <bus address>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

#include <systemd/sd-bus.h>

#include "common/CommandLine/CommandLine.h"

namespace {

std::vector<int> g_held; // our ends of the inhibitor pipes
int g_inhibits = 0;

int Inhibit(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0)
        return -EINVAL;
    int ends[2];
    if (::pipe(ends) != 0)
        return -errno;
    g_held.push_back(ends[0]);
    std::printf("inhibit %d %s %s\n", ++g_inhibits, what, mode);
    std::fflush(stdout);
    const int r = sd_bus_reply_method_return(call, "h", ends[1]);
    ::close(ends[1]);
    return r;
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_SIGNAL("PrepareForShutdown", "b", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

const qs_cli::CommandLine kCommandLine{
    "qs_fake_logind",
    "<bus address>",
    "A minimal login manager on a private bus: it owns org.freedesktop.login1, answers\n"
    "Inhibit and reports its release; SIGUSR1 sends PrepareForSleep(true), SIGUSR2\n"
    "PrepareForSleep(false), SIGHUP PrepareForShutdown(true). It ends with its input.",
    {},
    true,
    false};

int main(int argc, char** argv)
{
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    if (argc != 2)
        return qs_cli::UsageError(kCommandLine, "needs the bus address");
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return 1;
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 kManager, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        std::vector<pollfd> fds = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                                   {signalFd, POLLIN, 0},
                                   {STDIN_FILENO, POLLIN, 0}};
        for (int fd : g_held)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[2].revents) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                break;
        }
        if (fds[1].revents) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof(info)) == sizeof(info)) {
                const int start = info.ssi_signo == SIGUSR2 ? 0 : 1;
                sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                   info.ssi_signo == SIGHUP ? "PrepareForShutdown" : "PrepareForSleep", "b",
                                   start);
                sd_bus_flush(bus);
            }
        }
        for (size_t i = 3; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // The caller closed its end: the inhibitor is released.
            ::close(fds[i].fd);
            for (auto it = g_held.begin(); it != g_held.end(); ++it)
                if (*it == fds[i].fd) {
                    g_held.erase(it);
                    break;
                }
            std::printf("released\n");
            std::fflush(stdout);
        }
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
