#include "keeperd/ProcessStarter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "common/LogBridge/KNLogBridge.h"

namespace keeperd {
namespace {

// In the child: every descriptor above the standard three is closed at exec,
// so nothing the daemon or a library it hosts holds open reaches the program.
// Only async-signal-safe calls: this runs between fork and exec.
void CloseInheritedAtExec()
{
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    struct rlimit limit;
    int last = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(last))
        last = static_cast<int>(limit.rlim_cur);
    for (int fd = 3; fd < last; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Forks and execs argv in a session of its own, with only the standard
// descriptors inherited; the child's pid or -1. A failed exec is reported
// through a close-on-exec pipe, so the caller knows whether the program
// really started.
pid_t Spawn(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setsid();
        CloseInheritedAtExec();
        execv(args[0], args.data());
        const int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = childErrno;
        return -1;
    }
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

class RealProcessStarter : public IProcessStarter {
public:
    int RunAndWait(const std::vector<std::string>& argv) override
    {
        const pid_t pid = Spawn(argv);
        return pid < 0 ? -1 : WaitFor(pid);
    }

    bool StartDetached(const std::vector<std::string>& argv) override
    {
        const pid_t pid = Spawn(argv);
        if (pid < 0)
            return false;
        std::thread([pid] {
            const int status = WaitFor(pid);
            KNLOG(5, "ProcessStarter: process %d ended with status %d", static_cast<int>(pid), status);
        }).detach();
        return true;
    }
};

RealProcessStarter g_real;
std::atomic<IProcessStarter*> g_starter{nullptr};

} // namespace

IProcessStarter& GetProcessStarter()
{
    IProcessStarter* s = g_starter.load();
    return s ? *s : g_real;
}

void SetProcessStarter(IProcessStarter* starter)
{
    g_starter.store(starter);
}

} // namespace keeperd
