// Programs keeperd starts by argument vector, never through a shell: the
// fallback launch of the agent (waited for) and the installer (started in a
// session of its own and not waited for; its exit is reaped by a thread).
// Tests install a recording fake with SetProcessStarter().
#pragma once

#include <string>
#include <vector>

namespace keeperd {

class IProcessStarter {
public:
    virtual ~IProcessStarter() = default;
    // Runs argv (argv[0] is the program's path) and waits: its exit status, or
    // -1 when it could not be started, 128 + signal when a signal ended it.
    virtual int RunAndWait(const std::vector<std::string>& argv) = 0;
    // Starts argv in a new session and returns at once; false when it could
    // not be started.
    virtual bool StartDetached(const std::vector<std::string>& argv) = 0;
};

IProcessStarter& GetProcessStarter();
// nullptr restores the real starter; the caller keeps ownership.
void SetProcessStarter(IProcessStarter* starter);

} // namespace keeperd
