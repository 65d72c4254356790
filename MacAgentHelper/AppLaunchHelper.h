// AppLaunchHelper: gets an application started in the session of the user
// the helper runs as. When no process of the application runs, it posts the
// launch request that the menu-bar application of this user carries out,
// then watches the process list for a short while (0.2 s, then three times
// 0.5 s, on the clock seam) to confirm the start.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The command line of every process, arguments joined by one blank.
class IProcessCommandLines {
public:
    virtual ~IProcessCommandLines() = default;
    // False when the list cannot be read.
    virtual bool CommandLines(std::vector<std::string>* lines) = 0;
};

// Most bytes of one process's command line that are read.
const size_t kCommandLineCap = 64 * 1024;

// /proc/<pid>/cmdline of every process under procRoot, each read bounded by
// kCommandLineCap; processes without one (kernel threads) are left out.
class CProcCommandLines : public IProcessCommandLines {
public:
    explicit CProcCommandLines(std::string procRoot = "/proc") : m_procRoot(std::move(procRoot)) {}
    bool CommandLines(std::vector<std::string>* lines) override;

private:
    std::string m_procRoot;
};

// A raw /proc command line (arguments ended by NUL bytes) as one text with
// the arguments joined by one blank.
std::string JoinProcCommandLine(const std::string& raw);

// True when commandLine begins with path at a boundary: the line ends
// there, or a "/" or a blank follows (a path ending in "/" is a boundary
// itself).
bool CommandLineStartsWithPath(const std::string& commandLine, const std::string& path);

class AppLaunchHelper {
public:
    // Posts the launch request of one path for a user.
    using Poster = std::function<void(const std::string& path, const std::string& user)>;

    AppLaunchHelper();
    AppLaunchHelper(IProcessCommandLines& processes, Poster poster);
    ~AppLaunchHelper();
    AppLaunchHelper(const AppLaunchHelper&) = delete;
    AppLaunchHelper& operator=(const AppLaunchHelper&) = delete;

    // True when a process of the application runs at the end.
    bool launchApp(const std::string& path, std::string* errorDescription);
    bool checkProcessRunning(const std::string& path);
    void postNotificationToLaunchApp(const std::string& path);
    static void fillErrorDescription(const std::string& description, std::string* out);

    // The system's poster: the distributed notification to all sessions.
    static void PostLaunchRequest(const std::string& path, const std::string& user);

private:
    IProcessCommandLines& m_processes;
    Poster m_poster;
};
