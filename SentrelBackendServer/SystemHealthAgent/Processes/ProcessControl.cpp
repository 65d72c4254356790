#include "SentrelBackendServer/SystemHealthAgent/Processes/ProcessControl.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/types.h>

#include "platform/ProcessInfo/ProcessInfo.h"

namespace {

class SystemProcessControl final : public IProcessControl {
public:
    bool ExecutablePath(uint64_t pid, std::string& path, int& error) override
    {
        if (pid == 0 || pid > static_cast<uint64_t>(LONG_MAX)) {
            error = ESRCH;
            return false;
        }
        return qs_platform::ProcessPath(static_cast<long>(pid), &path, &error);
    }

    int Kill(uint64_t pid, int signal) override
    {
        // kill(0) and kill(-1) would signal whole groups of processes.
        if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX))
            return EINVAL;
        return ::kill(static_cast<pid_t>(pid), signal) == 0 ? 0 : errno;
    }
};

SystemProcessControl s_system;
std::atomic<IProcessControl*> s_control{nullptr};

} // namespace

IProcessControl& GetProcessControl()
{
    IProcessControl* control = s_control.load();
    return control != nullptr ? *control : s_system;
}

void SetProcessControl(IProcessControl* control)
{
    s_control.store(control);
}
