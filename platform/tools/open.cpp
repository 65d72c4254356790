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

#include "platform/AppKit/NSWorkspaceLaunch.h"
#include "platform/Posix/Posix.h"
#include "platform/Settings/Settings.h"
#include "platform/tools/ToolSupport.h"

namespace {

using qs_tools::Printable;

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
    const std::string program = QSWorkspaceProgramOf(path);
    if (!QSIsRunnableProgram(program)) {
        std::fprintf(stderr, "The file %s does not exist or cannot be run.\n", Printable(path).c_str());
        return 1;
    }
    std::vector<std::string> args{program};
    for (int i = 3; i < argc; ++i)
        args.push_back(argv[i]);
    const int error = QSStartDetached(args);
    if (error != 0) {
        std::fprintf(stderr, "Unable to run %s: %s\n", Printable(program).c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}
