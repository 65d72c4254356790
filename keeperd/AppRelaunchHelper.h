// Relaunch of the agent application for a user: quit it through osascript,
// wait, then launch it through the workspace, or as the user through
// "sudo -u USER open PATH" when the workspace cannot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace keeperd {

// The workspace's application launch.
class IWorkspaceLauncher {
public:
    virtual ~IWorkspaceLauncher() = default;
    // Launches the application bundle at path without waiting for it; false
    // with a description in error when it could not.
    virtual bool LaunchApplication(const std::string& path, std::string* error) = 0;
};

// The wait before the launch. SleepFor returns false when interrupted.
class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual bool SleepFor(std::chrono::seconds duration) = 0;
};

// A sleeper on the monotonic clock whose waits Interrupt() ends at once (and
// every later one).
class InterruptibleSleeper : public ISleeper {
public:
    bool SleepFor(std::chrono::seconds duration) override;
    void Interrupt();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_interrupted = false;
};

// The launcher of this system: the tool table's "open" with the path.
IWorkspaceLauncher& DefaultWorkspaceLauncher();
InterruptibleSleeper& DefaultSleeper();

class AppRelaunchHelper {
public:
    AppRelaunchHelper() : AppRelaunchHelper(DefaultWorkspaceLauncher(), DefaultSleeper()) {}
    AppRelaunchHelper(IWorkspaceLauncher& launcher, ISleeper& sleeper)
        : m_launcher(launcher), m_sleeper(sleeper)
    {
    }

    // 0 when the agent was quit and launched again; -1 for an empty user or
    // path, a refused delay or an interrupted wait; otherwise the failing
    // quit or open status.
    int RelaunchApp(std::string user, long delay);

    // The wait for a requested delay: delay when above 0, else 3 seconds;
    // -1 when it is above the "RelaunchDelayCap" setting.
    static long long WaitSeconds(long long delay);

private:
    IWorkspaceLauncher& m_launcher;
    ISleeper& m_sleeper;
};

} // namespace keeperd
