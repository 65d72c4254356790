#include "common/SystemUtils/ProcessGroup.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <thread>

namespace VELMAR_COMMON {
namespace process_group {

namespace {

using Steady = std::chrono::steady_clock;

void Pause(int& stepMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    if (stepMs < 50)
        stepMs *= 2;
}

} // namespace

// Real time on purpose: a child process does not follow a test's manual clock.
int RemainingMs(Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void InitSessionAttributes(posix_spawnattr_t& attr)
{
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == pid;
}

bool WaitForEnd(pid_t pid, Deadline deadline, const std::function<bool()>& stop)
{
    int step = 1;
    while (!HasEnded(pid)) {
        if (RemainingMs(deadline) == 0 || (stop && stop()))
            return false;
        Pause(step);
    }
    return true;
}

void EndGroup(pid_t pid)
{
    kill(-pid, SIGTERM);
    auto grace = Steady::now() + std::chrono::milliseconds(1000);
    int step = 5;
    while (!HasEnded(pid) && Steady::now() < grace)
        Pause(step);
    kill(-pid, SIGKILL);
}

bool Reap(pid_t pid, int& status)
{
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid;
}

} // namespace process_group
} // namespace VELMAR_COMMON
