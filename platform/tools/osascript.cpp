// Stand-in for osascript: runs the one kind of statement the system sends,
//
//   osascript -e 'tell application "NAME" to quit'
//
// which quits the running application NAME: an application of the caller's
// own user that the workspace registry lists under NAME is sent a quit
// request; then every process of the addressed user whose program is named
// NAME, or lies inside a bundle "NAME.app", gets SIGTERM; the tool waits
// until they are gone. Run by root it addresses
// the console user's applications (none while nobody is logged in), else its
// own user's. An application that is not running is no error, as for the
// real tool. Exit 0 once none of them runs; 1 with an error line for a
// statement it does not know or an application that outlives the wait; 2 on
// bad usage.
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppKit/NSApplication.h"
#include "platform/ConsoleUser/ConsoleUser.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Printable;

constexpr auto kQuitWait = std::chrono::seconds(20);

// The application name of `tell application "NAME" to quit` (blanks between
// the words as they come; \" and \\ inside the name), none for anything else.
std::optional<std::string> QuitTarget(const std::string& statement)
{
    size_t pos = 0;
    auto blanks = [&] {
        const size_t start = pos;
        while (pos < statement.size() && (statement[pos] == ' ' || statement[pos] == '\t'))
            ++pos;
        return pos > start;
    };
    auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        if (statement.compare(pos, n, w) != 0)
            return false;
        pos += n;
        return true;
    };
    blanks();
    if (!word("tell") || !blanks() || !word("application") || !blanks() || !word("\""))
        return std::nullopt;
    std::string name;
    for (;;) {
        if (pos >= statement.size())
            return std::nullopt;
        const char c = statement[pos++];
        if (c == '"')
            break;
        if (c == '\\') {
            if (pos >= statement.size() || (statement[pos] != '"' && statement[pos] != '\\'))
                return std::nullopt;
            name.push_back(statement[pos++]);
        } else {
            name.push_back(c);
        }
    }
    if (name.empty() || !blanks() || !word("to") || !blanks() || !word("quit"))
        return std::nullopt;
    blanks();
    if (pos != statement.size())
        return std::nullopt;
    return name;
}

// Whether program is the application name: named so, or inside "name.app".
bool IsApplication(const std::string& program, const std::string& name)
{
    const size_t slash = program.find_last_of('/');
    if (program.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0)
        return true;
    return program.find("/" + name + ".app/") != std::string::npos;
}

// The user whose applications are addressed; none when there is nobody.
std::optional<uid_t> AddressedUser()
{
    if (geteuid() != 0)
        return geteuid();
    const std::string user = qs_platform::CopyConsoleUser();
    if (user.empty() || user == "loginwindow")
        return std::nullopt;
    const struct passwd* pw = getpwnam(user.c_str());
    if (pw == nullptr)
        return std::nullopt;
    return pw->pw_uid;
}

// The program process pid runs, by the name it was started from (a program
// replaced since then keeps its name).
std::string ProgramOf(long pid)
{
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    std::string path(buffer, static_cast<size_t>(n));
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// A process that has ended but is not yet reaped counts as gone.
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<pid_t> ApplicationProcesses(const std::string& name, uid_t uid)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid())
            continue;
        struct stat st {};
        if (stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        const std::string program = ProgramOf(pid);
        if (!program.empty() && IsApplication(program, name) && Running(static_cast<pid_t>(pid)))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// Waits until each of pids has ended: 0, else 1 with the time-out line.
int AwaitGone(const std::string& name, const std::vector<pid_t>& pids)
{
    const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
    for (pid_t pid : pids) {
        while (Running(pid)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "execution error: %s got an error: AppleEvent timed out. (-1712)\n",
                             Printable(name).c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return 0;
}

// The registered applications of this user named name are asked to quit.
int QuitRegistered(const std::string& name)
{
    std::vector<pid_t> asked;
    for (const auto& app : QSRunningApplicationsOf(geteuid())) {
        if (app->localizedName() == name && app->processIdentifier() != getpid()) {
            QSPostQuitRequest(app->processIdentifier());
            asked.push_back(app->processIdentifier());
        }
    }
    return AwaitGone(name, asked);
}

// 0 once the application runs no more, else 1 with its error line.
int Quit(const std::string& name)
{
    const std::optional<uid_t> uid = AddressedUser();
    if (!uid)
        return 0;
    if (*uid == geteuid()) {
        const int status = QuitRegistered(name);
        if (status != 0)
            return status;
    }
    const std::vector<pid_t> pids = ApplicationProcesses(name, *uid);
    for (pid_t pid : pids) {
        if (kill(pid, SIGTERM) != 0 && errno != ESRCH) {
            std::fprintf(stderr, "execution error: %s got an error: %s (-1743)\n", Printable(name).c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    return AwaitGone(name, pids);
}

} // namespace

int main(int argc, char** argv)
{
    qs_settings::ReadInheritedSettings();
    std::vector<std::string> statements;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-e") != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "usage: osascript -e <statement> [-e <statement>...]\n");
            return 2;
        }
        statements.push_back(argv[++i]);
    }
    if (statements.empty()) {
        std::fprintf(stderr, "usage: osascript -e <statement> [-e <statement>...]\n");
        return 2;
    }
    for (const std::string& statement : statements) {
        const std::optional<std::string> name = QuitTarget(statement);
        if (!name) {
            std::fprintf(stderr, "syntax error: A statement this tool does not know: %s (-2740)\n",
                         Printable(statement).c_str());
            return 1;
        }
        const int status = Quit(*name);
        if (status != 0)
            return status;
    }
    return 0;
}
