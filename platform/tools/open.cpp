// Stand-in for open: starts a program and returns at once.
//
//   open <path> [--args <arguments...>]
//   open <url>
//
// A URL ("scheme://...", exactly one argument) is recorded as one line in
// <root>/var/run/open/urls (root from QS_ROOT_FOLDER, default "/") and, when
// the setting "OpenUrlsWithXdgOpen" is "true", handed to xdg-open, whose exit
// status is returned. Exit 0 once recorded (and opened).
//
// The path is an executable file, or an application bundle "X.app", whose
// program is "X.app/Contents/MacOS/X". The program runs in a session of its
// own with its standard streams on /dev/null, so it outlives this tool and
// holds no pipe of whoever ran it. Exit 0 once the program runs; 1 when the
// path names nothing that can run (nothing is started then); 2 on bad usage.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Printable;

// The program that path names: the bundle's program for "X.app".
std::string ProgramOf(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    static const std::string app = ".app";
    if (path.size() > app.size() && path.compare(path.size() - app.size(), app.size(), app) == 0) {
        const size_t slash = path.find_last_of('/');
        const std::string bundle = slash == std::string::npos ? path : path.substr(slash + 1);
        return path + "/Contents/MacOS/" + bundle.substr(0, bundle.size() - app.size());
    }
    return path;
}

bool IsRunnable(const std::string& program)
{
    struct stat st {};
    return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

// In the grandchild: streams to /dev/null, a new session, then the program.
[[noreturn]] void RunDetached(const std::vector<char*>& argv, int reportFd)
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            ::close(null);
    }
    ::setsid();
    ::execv(argv[0], argv.data());
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// 0 once the program runs; else the errno of the failed start.
int Start(const std::vector<char*>& argv)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        // The middle child leaves at once, so the program is nobody's child
        // here and this tool never waits for it.
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(1);
        }
        if (grandchild == 0)
            RunDetached(argv, report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeded.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// "scheme://" with a scheme of letters, digits, "+", "-" and ".".
bool IsUrl(const std::string& text)
{
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

bool RecordUrl(const std::string& url)
{
    const std::string folder = qs_settings::RootedPath("/var/run/open");
    if (!qs_posix::CreateFolders(folder, 0700))
        return false;
    const std::string file = folder + "/urls";
    qs_posix::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd && qs_posix::WriteAll(fd.Get(), Printable(url) + "\n");
}

// xdg-open's exit status; 1 when it cannot be started.
int RunXdgOpen(const std::string& url)
{
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        std::string program = "xdg-open";
        std::string arg = url;
        char* argv[] = {&program[0], &arg[0], nullptr};
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 127 ? 1 : WEXITSTATUS(status);
    return 1;
}

int OpenUrl(const std::string& url)
{
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f || c == ' ') {
            std::fprintf(stderr, "open: %s is not a valid URL.\n", Printable(url).c_str());
            return 2;
        }
    }
    if (!RecordUrl(url)) {
        std::fprintf(stderr, "open: cannot record %s: %s\n", Printable(url).c_str(), std::strerror(errno));
        return 1;
    }
    if (qs_settings::Get("OpenUrlsWithXdgOpen") == "true")
        return RunXdgOpen(url);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qs_settings::ReadInheritedSettings();
    if (argc >= 2 && IsUrl(argv[1])) {
        if (argc != 2) {
            std::fprintf(stderr, "usage: open <url>\n");
            return 2;
        }
        std::signal(SIGPIPE, SIG_IGN);
        return OpenUrl(argv[1]);
    }
    if (argc < 2 || (argc > 2 && std::strcmp(argv[2], "--args") != 0)) {
        std::fprintf(stderr, "usage: open <path> [--args <arguments...>]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string path = argv[1];
    std::string program = ProgramOf(path);
    if (!IsRunnable(program)) {
        std::fprintf(stderr, "The file %s does not exist or cannot be run.\n", Printable(path).c_str());
        return 1;
    }
    std::vector<char*> args{&program[0]};
    for (int i = 3; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    const int error = Start(args);
    if (error != 0) {
        std::fprintf(stderr, "Unable to run %s: %s\n", Printable(program).c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}
