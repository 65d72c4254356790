#include "platform/AppKit/NSWorkspaceLaunch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// In the grandchild: streams to /dev/null, a new session, then the program.
// Nothing here allocates (the caller may have other threads).
[[noreturn]] void RunDetached(char* const* argv, int reportFd)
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
    ::execv(argv[0], argv);
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

int QSStartDetached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return EINVAL;
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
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
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(1);
        }
        if (grandchild == 0)
            RunDetached(pointers.data(), report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

bool QSIsRunnableProgram(const std::string& program)
{
    struct stat st {};
    return !program.empty() && ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

std::string QSWorkspaceProgramOf(std::string path)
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

bool QSWorkspaceLaunchApplication(const std::string& path, NSWorkspaceLaunchOptions, std::string* error)
{
    const std::string program = QSWorkspaceProgramOf(path);
    if (!QSIsRunnableProgram(program)) {
        if (error != nullptr)
            *error =
                "The application \"" + path + "\" could not be launched because it is not an application.";
        return false;
    }
    const int failure = QSStartDetached({program});
    if (failure != 0) {
        if (error != nullptr)
            *error = "The application \"" + path + "\" could not be launched: " + std::strerror(failure);
        return false;
    }
    return true;
}
