#include "Base/Utils/ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

constexpr size_t kOutputCap = 64 * 1024;

int StatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         std::chrono::milliseconds timeout)
{
    ProgramResult result;
    if (arguments.empty() || arguments[0].empty() || arguments[0][0] != '/')
        return result;
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    close(pipeFds[1]);
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool open = true;
    char buffer[4096];
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (result.output.size() < kOutputCap)
                result.output.append(
                    buffer, std::min<size_t>(static_cast<size_t>(n), kOutputCap - result.output.size()));
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    if (result.timedOut) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    // Output closed: the program is ending; wait for it within the time-out.
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exitStatus = StatusOf(status);
            return result;
        }
        if (done < 0 && errno != EINTR)
            return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        usleep(10 * 1000);
    }
}
