#include "common/SystemUtils/CommandRunner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/Logging/Log.h"
#include "common/SystemUtils/ProcessGroup.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Settings/Settings.h"

namespace VELMAR_COMMON {

namespace {

using Steady = std::chrono::steady_clock;
using process_group::RemainingMs;

VELMAR_COMMON::Logger s_log("Common.CommandRunner");
// Default of the setting "CommandOutputCap" (4 MiB).
const unsigned long long kOutputCap = 4ull * 1024 * 1024;

// How often a stoppable run looks at its stop request.
constexpr int kStopCheckMs = 20;

// The line is one simple command: no operator, grouping, substitution or
// comment outside single quotes, and every quote closed.
bool IsSimpleCommand(const std::string& line)
{
    bool single = false;
    bool dbl = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (single) {
            single = c != '\'';
            continue;
        }
        if (c == '\\') {
            if (++i == line.size())
                return false;
            continue;
        }
        if (c == '`' || (c == '$' && i + 1 < line.size() && line[i + 1] == '('))
            return false;
        if (dbl) {
            dbl = c != '"';
            continue;
        }
        switch (c) {
        case '\'':
            single = true;
            break;
        case '"':
            dbl = true;
            break;
        case '&':
            // Only as a descriptor copy: ">&" or "<&".
            if (i == 0 || (line[i - 1] != '>' && line[i - 1] != '<'))
                return false;
            break;
        case ';':
        case '|':
        case '(':
        case ')':
        case '#':
        case '\n':
        case '\r':
            return false;
        default:
            break;
        }
    }
    return !single && !dbl;
}

class RealCommandRunner final : public ICommandRunner {
public:
    CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                      bool captureOutput) override
    {
        static const CommandStop never;
        return RunStoppable(command, timeout, captureOutput, never);
    }

    CommandResult RunStoppable(const std::string& command, std::chrono::milliseconds timeout,
                               bool captureOutput, const CommandStop& stop) override
    {
        CommandResult result;
        if (timeout.count() <= 0)
            timeout = GetDefaultCommandTimeout();
        const Steady::time_point deadline = Steady::now() + timeout;

        int fds[2] = {-1, -1};
        if (captureOutput && pipe2(fds, O_CLOEXEC) != 0)
            return result;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (captureOutput)
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // Nothing else of this process reaches the command: a socket it held
        // would show the peer check on the other end two holders.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

        // A session of its own: the child has no terminal and leads a process
        // group that the time-out can end as a whole.
        posix_spawnattr_t attr;
        process_group::InitSessionAttributes(attr);

        const std::string shell = ToolPaths::Get(Tool::SH);
        char arg0[] = "sh";
        char arg1[] = "-c";
        const std::string line = ShellExecLine(command);
        char* argv[] = {arg0, arg1, const_cast<char*>(line.c_str()), nullptr};
        // The inherited settings (root folder, signing anchor, ...) reach the
        // child in its own environment block; this process's stays untouched.
        std::vector<std::string> environment = qs_settings::ChildEnvironment();
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, shell.c_str(), &actions, &attr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (captureOutput)
            close(fds[1]);
        if (rc != 0) {
            if (captureOutput)
                close(fds[0]);
            return result;
        }
        result.started = true;

        if (captureOutput) {
            // The first bytes up to the cap are kept; the rest is read and
            // dropped, so the command runs to its end and keeps its status.
            const size_t cap = static_cast<size_t>(qs_settings::GetNumber("CommandOutputCap", kOutputCap));
            unsigned long long dropped = 0;
            char buffer[4096];
            for (;;) {
                const int left = RemainingMs(deadline);
                if (left == 0 || stop.Requested()) {
                    result.timedOut = true;
                    break;
                }
                pollfd p{fds[0], POLLIN, 0};
                const int n = poll(&p, 1, std::min(left, kStopCheckMs));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    break;
                if (n == 0)
                    continue;
                const ssize_t got = read(fds[0], buffer, sizeof buffer);
                if (got > 0) {
                    const size_t keep = std::min(static_cast<size_t>(got), cap - result.output.size());
                    result.output.append(buffer, keep);
                    dropped += static_cast<size_t>(got) - keep;
                } else if (got == 0)
                    break;
                else if (errno != EINTR && errno != EAGAIN)
                    break;
            }
            if (dropped > 0) {
                result.truncated = true;
                QS_LOG_WARN(s_log, L"Run: Command output passed the cap of " << cap << L" bytes; " << dropped
                                                                             << L" more bytes were dropped.");
            }
        }

        if (!result.timedOut &&
            !process_group::WaitForEnd(pid, deadline, [&stop] { return stop.Requested(); }))
            result.timedOut = true;
        if (result.timedOut) {
            result.stopped = stop.Requested();
            if (result.stopped)
                QS_LOG_INFO(s_log, L"Run: Ending the command on a stop request.");
            process_group::EndGroup(pid);
        }
        if (captureOutput)
            close(fds[0]);

        int status = 0;
        if (process_group::Reap(pid, status)) {
            if (WIFEXITED(status))
                result.exitStatus = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result.exitStatus = 128 + WTERMSIG(status);
        }
        return result;
    }
};

RealCommandRunner g_realRunner;
std::atomic<ICommandRunner*> g_runner{&g_realRunner};
std::atomic<unsigned long> g_runnerGeneration{0};
std::atomic<long long> g_defaultTimeoutMs{600000};

} // namespace

ICommandRunner& GetCommandRunner()
{
    return *g_runner.load(std::memory_order_acquire);
}

void SetCommandRunner(ICommandRunner* runner)
{
    g_runner.store(runner ? runner : &g_realRunner, std::memory_order_release);
    g_runnerGeneration.fetch_add(1);
}

unsigned long CommandRunnerGeneration()
{
    return g_runnerGeneration.load();
}

std::chrono::milliseconds GetDefaultCommandTimeout()
{
    return std::chrono::milliseconds(g_defaultTimeoutMs.load());
}

void SetDefaultCommandTimeout(std::chrono::milliseconds timeout)
{
    g_defaultTimeoutMs.store(timeout.count() > 0 ? timeout.count() : 600000);
}

std::string ShellExecLine(const std::string& command)
{
    const size_t first = command.find_first_not_of(" \t");
    if (first == std::string::npos)
        return command;
    const bool absolute =
        command[first] == '/' || (command.compare(first, 2, "'/") == 0 && command.size() > first + 2);
    if (!absolute || !IsSimpleCommand(command))
        return command;
    return "exec " + command;
}

CommandResult RunCommand(const std::string& command, std::chrono::milliseconds timeout)
{
    return GetCommandRunner().Run(command, timeout, true);
}

} // namespace VELMAR_COMMON
