#include "Base/Utils/AppLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/CommandRunner.h"
#include "common/SystemUtils/ProcessGroup.h"
#include "platform/AppKit/NSWorkspaceLaunch.h"
#include "platform/CoreFoundation/Unicode.h"

extern char** environ;

namespace {

namespace process_group = VELMAR_COMMON::process_group;

const int kInfoLevel = 6;

std::string LastComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasAppExtension(const std::string& path)
{
    const std::string name = LastComponent(path);
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot > 0 && name.compare(dot, std::string::npos, ".app") == 0;
}

std::string MissingDescription(const std::string& path)
{
    return "Application '" + LastComponent(path) + "'  doesn't exist at path '" + path + "'";
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text = "(";
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "\"" : ", \"") + items[i] + "\"";
    return text + ")";
}

class Pipe {
public:
    Pipe() { m_ok = ::pipe2(m_fd, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    bool ok() const { return m_ok; }
    int read() const { return m_fd[0]; }
    int write() const { return m_fd[1]; }
    void CloseRead() { Close(m_fd[0]); }
    void CloseWrite() { Close(m_fd[1]); }

private:
    static void Close(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int m_fd[2] = {-1, -1};
    bool m_ok = false;
};

// Reads both pipes until both close or the deadline passes (false):
// standard output kept, standard error dropped as it arrives.
bool Drain(int out, int err, process_group::Deadline deadline, std::string& output)
{
    struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    char buffer[16384];
    int open = 2;
    while (open > 0) {
        const int left = process_group::RemainingMs(deadline);
        if (left == 0)
            return false;
        const int ready = ::poll(fds, 2, left);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (i == 0)
                    output.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

} // namespace

void AppLauncherLog(const std::string& line)
{
    WriteLogMessage(kInfoLevel, line.c_str());
}

void AppLauncher::fillDescription(const std::string& text, std::string* out)
{
    if (out != nullptr)
        *out = text;
}

// Clears the description, then refuses an empty path and one where
// nothing exists; prefix starts the log lines.
bool PathIsThere(const std::string& prefix, const std::string& path, std::string* errorDescription)
{
    if (errorDescription != nullptr)
        errorDescription->clear();
    if (path.empty()) {
        AppLauncherLog(prefix + "Application path is empty");
        AppLauncher::fillDescription("Empty application path", errorDescription);
        return false;
    }
    if (!Exists(path)) {
        AppLauncherLog(prefix + "Application doesn't exist at path - " + path);
        AppLauncher::fillDescription(MissingDescription(path), errorDescription);
        return false;
    }
    return true;
}

bool AppLauncher::launchApplication(const std::string& path, std::string* errorDescription)
{
    AppLauncherLog("AppLauncher::launchApplication: Application Path - " + path);
    if (!PathIsThere("AppLauncher::launchApplication: ", path, errorDescription))
        return false;
    AppLauncherLog("AppLauncher::launchApplication: Launching application using NSWorkspace api");
    std::string error;
    if (!QSWorkspaceLaunchApplication(path, NSWorkspaceLaunchDefault, &error)) {
        AppLauncherLog("AppLauncher::launchApplication: Failed to launch application '" +
                       LastComponent(path) + "'");
        fillDescription(error, errorDescription);
        return false;
    }
    AppLauncherLog("AppLauncher::launchApplication: Application '" + LastComponent(path) +
                   "' launched successfully.");
    return true;
}

bool AppLauncher::launchProcess(const std::string& path, const std::vector<std::string>& arguments,
                                std::string* errorDescription, std::optional<std::string>* processOutput)
{
    AppLauncherLog("AppLauncher::launchProcess: Application Path - " + path);
    if (processOutput != nullptr)
        processOutput->reset();
    if (HasAppExtension(path)) {
        fillDescription("Provided application path is not command line application", errorDescription);
        return false;
    }
    if (!PathIsThere("AppLauncher::launchProcess: ", path, errorDescription))
        return false;
    AppLauncherLog("AppLauncher::launchProcess: Launching application using NSTask api");
    AppLauncherLog("AppLauncher::launchProcess: :LaunchPath - " + path);
    AppLauncherLog("AppLauncher::launchProcess: :Arguments - " + Joined(arguments));

    Pipe out;
    Pipe err;
    if (!out.ok() || !err.ok()) {
        fillDescription(std::string("Cannot make the process pipes: ") + std::strerror(errno),
                        errorDescription);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write(), STDERR_FILENO);
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // Leader of a process group of its own, so that the time-out ends
    // whatever it started as well.
    posix_spawnattr_t attributes;
    process_group::InitSessionAttributes(attributes);
    const std::chrono::milliseconds timeout = VELMAR_COMMON::GetDefaultCommandTimeout();
    const process_group::Deadline deadline = std::chrono::steady_clock::now() + timeout;
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    out.CloseWrite();
    err.CloseWrite();
    if (spawned != 0) {
        const std::string text = std::string("Application '") + LastComponent(path) +
                                 "' could not be started: " + std::strerror(spawned);
        AppLauncherLog("AppLauncher::launchProcess: " + text);
        fillDescription(text, errorDescription);
        return false;
    }
    AppLauncherLog("AppLauncher::launchProcess: Process Started");
    std::string output;
    // Both pipes may stay open after the program ends (a child of it holds
    // them), and the program may outlive them.
    if (!Drain(out.read(), err.read(), deadline, output) || !process_group::WaitForEnd(pid, deadline)) {
        process_group::EndGroup(pid);
        int ignored = 0;
        process_group::Reap(pid, ignored);
        const std::string text = std::string("Application '") + LastComponent(path) +
                                 "' did not end within " + std::to_string(timeout.count()) +
                                 " ms and was stopped";
        AppLauncherLog("AppLauncher::launchProcess: " + text);
        fillDescription(text, errorDescription);
        return false;
    }
    int status = 0;
    if (!process_group::Reap(pid, status)) {
        fillDescription(std::string("Cannot wait for the process: ") + std::strerror(errno),
                        errorDescription);
        return false;
    }
    AppLauncherLog("AppLauncher::launchProcess: Process Completed");
    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : status);
    std::u32string decoded;
    size_t badOffset = 0;
    const bool utf8 = qs_platform::cf::DecodeUtf8(reinterpret_cast<const uint8_t*>(output.data()),
                                                  output.size(), &decoded, &badOffset);
    AppLauncherLog("AppLauncher::launchProcess: Process termination status - " + std::to_string(code));
    AppLauncherLog("AppLauncher::launchProcess: Process termination reason - " +
                   std::to_string(exited ? 1 : 2));
    AppLauncherLog("AppLauncher::launchProcess: Process output - " + (utf8 ? output : std::string("(null)")));
    if (processOutput != nullptr && utf8)
        *processOutput = std::move(output);
    return exited;
}
