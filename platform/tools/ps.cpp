// Stand-in for ps: the one form procps refuses, and procps for the rest.
//
//   ps ax -c -o pid,command   the heading "  PID COMMAND", then one line
//                             "<pid> <name>" per process, the name being the
//                             last component of its executable's path;
//                             processes without an executable (kernel
//                             threads, ones this user may not see) are left out
//   ps <anything else>        runs the system's procps with the same arguments
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ProcessInfo/ProcessInfo.h"

namespace {

// procps' program; never this stand-in, whatever the tools folder holds.
const char* const kProcps[] = {"/bin/ps", "/usr/bin/ps"};

bool IsNameForm(int argc, char** argv)
{
    return argc == 5 && std::strcmp(argv[1], "ax") == 0 && std::strcmp(argv[2], "-c") == 0 &&
           std::strcmp(argv[3], "-o") == 0 && std::strcmp(argv[4], "pid,command") == 0;
}

std::vector<long> ProcessIds()
{
    std::vector<long> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && end != entry->d_name && *end == '\0')
            pids.push_back(pid);
    }
    ::closedir(proc);
    return pids;
}

int PrintNames()
{
    std::printf("%5s %s\n", "PID", "COMMAND");
    for (long pid : ProcessIds()) {
        std::string path;
        int error = 0;
        if (!qs_platform::ProcessPath(pid, &path, &error))
            continue;
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!name.empty())
            std::printf("%5ld %s\n", pid, name.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (IsNameForm(argc, argv))
        return PrintNames();
    for (const char* procps : kProcps) {
        if (::access(procps, X_OK) != 0)
            continue;
        argv[0] = const_cast<char*>(procps);
        ::execv(procps, argv);
        std::fprintf(stderr, "ps: cannot run %s: %s\n", procps, std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "ps: procps is not installed\n");
    return 1;
}
