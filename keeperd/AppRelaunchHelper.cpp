#include "keeperd/AppRelaunchHelper.h"

#include <climits>

#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/SystemUtils.h"
#include "common/SystemUtils/ToolPaths.h"
#include "keeperd/ProcessStarter.h"
#include "platform/Settings/Settings.h"

namespace keeperd {

using VELMAR_COMMON::ToolPaths;
using VELMAR_COMMON::Tool::OPEN;
using VELMAR_COMMON::Tool::OSASCRIPT;
using VELMAR_COMMON::Tool::SUDO;

namespace {

constexpr long long kDefaultWait = 3;
constexpr unsigned long long kDelayCapFallback = 600;

class OpenLauncher : public IWorkspaceLauncher {
public:
    bool LaunchApplication(const std::string& path, std::string* error) override
    {
        const int status = GetProcessStarter().RunAndWait({ToolPaths::Get(OPEN), path});
        if (status == 0)
            return true;
        if (error)
            *error = "The application could not be launched (status " + std::to_string(status) + ")";
        return false;
    }
};

} // namespace

bool InterruptibleSleeper::SleepFor(std::chrono::seconds duration)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cv.wait_for(lock, duration, [this] { return m_interrupted; });
}

void InterruptibleSleeper::Interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
}

IWorkspaceLauncher& DefaultWorkspaceLauncher()
{
    static OpenLauncher launcher;
    return launcher;
}

InterruptibleSleeper& DefaultSleeper()
{
    static InterruptibleSleeper sleeper;
    return sleeper;
}

long long AppRelaunchHelper::WaitSeconds(long long delay)
{
    if (delay <= 0)
        return kDefaultWait;
    const unsigned long long cap = qs_settings::GetNumber("RelaunchDelayCap", kDelayCapFallback);
    if (static_cast<unsigned long long>(delay) > cap)
        return -1;
    return delay;
}

int AppRelaunchHelper::RelaunchApp(std::string user, long delay)
{
    if (user.empty()) {
        KNLOG(5, "User name is empty.");
        return -1;
    }
    const long long wait = WaitSeconds(delay);
    if (wait < 0) {
        KNLOG(5, "Relaunch delay of %lld sec is above the cap; relaunch refused",
              static_cast<long long>(delay));
        return -1;
    }

    const std::string quit = ToolPaths::Command(OSASCRIPT) + " -e \"tell application \\\"" +
                             VELMAR_COMMON::SystemUtils::GetAgentFullName() + "\\\" to quit\"";
    const VELMAR_COMMON::CommandResult quitResult = VELMAR_COMMON::RunCommand(quit);
    const int quitStatus = quitResult.started ? quitResult.exitStatus : -1;
    KNLOG(5, "Command Result - %d", quitStatus);
    if (quitStatus != 0) {
        KNLOG(5, "Failed to quit agent. Manually relaunch the agent");
        return quitStatus;
    }
    KNLOG(5, "Agent quit successfully.");
    const std::string path = VELMAR_COMMON::MacAgentSystemInfo::GetAgentExecutableFilePath();
    KNLOG(5, "Application Path - %s", path.c_str());

    KNLOG(5, "Waiting for %d sec", static_cast<int>(wait));
    if (!m_sleeper.SleepFor(std::chrono::seconds(wait))) {
        KNLOG(5, "Relaunch wait interrupted; agent not launched");
        return -1;
    }
    if (path.empty()) {
        KNLOG(5, "Can't launch agent. Empty agent path");
        return -1;
    }

    KNLOG(5, "Trying to launch agent using NSWorkspace api");
    std::string error;
    if (m_launcher.LaunchApplication(path, &error)) {
        KNLOG(5, "Agent launched successfully using NSWorkspace api");
        return 0;
    }
    KNLOG(5, "Failed to launch agent. Error - %s", error.c_str());
    KNLOG(5, "Trying to launch using sudo -u open command");
    const std::vector<std::string> open = {ToolPaths::Get(SUDO), "-u", user, ToolPaths::Get(OPEN), path};
    KNLOG(5, "Open command - %s -u %s %s %s", open[0].c_str(), user.c_str(), open[3].c_str(), path.c_str());
    const int status = GetProcessStarter().RunAndWait(open);
    KNLOG(5, "Open command result - %d", status);
    if (status != 0) {
        KNLOG(5, "Failed to launch agent using open command. Launch agent manually.");
        return status;
    }
    KNLOG(5, "Agent launched successfully using open command");
    return 0;
}

} // namespace keeperd
