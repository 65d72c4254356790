#include "common/SystemUtils/ChildCopy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/SystemUtils/ProcessGroup.h"
#include "common/SystemUtils/ToolPaths.h"
#include "platform/Posix/Posix.h"

namespace VELMAR_COMMON {

namespace {

// A copy of a regular file ends long before this; one that does not (a file
// system that hangs) is ended.
constexpr std::chrono::minutes kCopyTimeout{10};

bool Fail(const std::string& dest, std::string& errorText, const std::string& why)
{
    errorText = why;
    ::unlink(dest.c_str());
    return false;
}

} // namespace

bool CopyOpenFileInChild(int from, const std::string& dest, mode_t mode, std::string& errorText)
{
    if (::lseek(from, 0, SEEK_SET) != 0)
        return Fail(dest, errorText, std::string("Cannot read the file: ") + std::strerror(errno));

    // cat reads the source on its standard input and writes the copy, which
    // the spawn opens in the child only, on its standard output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, from, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dest.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    process_group::InitSessionAttributes(attr);
    const std::string cat = ToolPaths::Get(Tool::CAT);
    char arg0[] = "cat";
    char* argv[] = {arg0, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cat.c_str(), &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // EEXIST and ELOOP: the copy's name was taken, nothing of ours to remove.
        errorText = "Cannot create " + dest + ": " + std::strerror(rc);
        if (rc != EEXIST && rc != ELOOP)
            ::unlink(dest.c_str());
        return false;
    }
    const process_group::Deadline deadline = std::chrono::steady_clock::now() + kCopyTimeout;
    if (!process_group::WaitForEnd(pid, deadline))
        process_group::EndGroup(pid);
    int status = 0;
    if (!process_group::Reap(pid, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(dest, errorText, "Cannot write " + dest + ": the copy did not complete");

    // Read-only from here on: mode and sync need no write access.
    qs_posix::UniqueFd copy(::open(dest.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!copy || ::fstat(copy.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || ::fchmod(copy.Get(), mode) != 0 || ::fsync(copy.Get()) != 0)
        return Fail(dest, errorText, "Cannot finish " + dest + ": " + std::strerror(errno));
    return true;
}

} // namespace VELMAR_COMMON
