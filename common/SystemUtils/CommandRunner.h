// The one runner through which every shell command of the system goes. The
// real runner starts "/bin/sh -c <command>" in a session of its own, with this
// process's environment and the inherited settings over it
// (qs_settings::ChildEnvironment), reads its standard output up to the setting
// "CommandOutputCap" (the rest is read and dropped), enforces a time-out (the
// whole process group is ended) and reports the real exit status. Tests
// install a fake with SetCommandRunner().
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace VELMAR_COMMON {

struct CommandResult {
    bool started = false;   // the shell could be started
    bool timedOut = false;  // ended by the runner at the time-out
    int exitStatus = -1;    // 0..255 when the shell exited; 128 + signal when a signal ended it
    std::string output;     // standard output (standard error is not captured)
    bool truncated = false; // output holds only the first "CommandOutputCap" bytes
    bool stopped = false;   // ended early by a stop request (timedOut is set as well)

    bool Succeeded() const { return started && !timedOut && exitStatus == 0; }
};

// A request, from any thread, to end the commands run under it now: the
// runner ends them as at their time-out.
class CommandStop {
public:
    void Request() { m_requested.store(true); }
    bool Requested() const { return m_requested.load(); }

private:
    std::atomic<bool> m_requested{false};
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // timeout <= 0 means the default time-out. With captureOutput false the
    // command's standard output is the caller's own.
    virtual CommandResult Run(const std::string& command, std::chrono::milliseconds timeout,
                              bool captureOutput) = 0;
    // Run, ended early (stopped and timedOut set) once stop is requested; a
    // runner that cannot be stopped just runs.
    virtual CommandResult RunStoppable(const std::string& command, std::chrono::milliseconds timeout,
                                       bool captureOutput, const CommandStop& /*stop*/)
    {
        return Run(command, timeout, captureOutput);
    }
};

ICommandRunner& GetCommandRunner();
// Replaces the process runner; nullptr restores the real one. The caller keeps
// ownership and must restore before the runner is destroyed.
void SetCommandRunner(ICommandRunner* runner);
// Counts SetCommandRunner calls: a command's output kept from before a change
// of runner is not that runner's.
unsigned long CommandRunnerGeneration();

// Time-out of commands run without one of their own (default 600 s).
std::chrono::milliseconds GetDefaultCommandTimeout();
void SetDefaultCommandTimeout(std::chrono::milliseconds timeout);

// What the real runner hands to "sh -c": "exec " before a simple command whose
// program is an absolute path (plain or single-quoted), so the shell replaces
// itself with the program instead of starting it as a second process; any
// other line (lists, pipes, sub-shells, substitutions, comments, built-ins,
// open quotes) as it is. The output, exit status and process group are the
// same either way.
std::string ShellExecLine(const std::string& command);

// Shorthand: GetCommandRunner().Run(command, timeout, true).
CommandResult RunCommand(const std::string& command,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

} // namespace VELMAR_COMMON
