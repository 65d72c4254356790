#include "SentrelPluginManager/auth/CheckedDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/SystemUtils/PlainPath.h"
#include "platform/Posix/Posix.h"

namespace checked_download {

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

void RemoveAll(const std::string& temporary, const std::vector<std::string>& companions)
{
    ::unlink(temporary.c_str());
    for (const std::string& suffix : companions)
        ::unlink((temporary + suffix).c_str());
}

} // namespace

bool IsPlainPathInside(const std::string& path, const std::string& folder, std::string& why)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        why = "'" + folder + "' is a link";
        return false;
    }
    return VELMAR_COMMON::IsPlainPathInside(path, folder, why);
}

bool MakePrivateFolder(const std::string& folder, std::string& why)
{
    if (!qs_posix::CreateFolders(FolderOf(folder), 0700)) {
        why = "cannot create " + FolderOf(folder) + ": " + std::strerror(errno);
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        why = folder + " is not a folder of this process's user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        why = "cannot make " + folder + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

Result FetchCheckAndPlace(const std::string& target, const std::vector<std::string>& companions,
                          const Step& fetch, const Step& check, std::string& why)
{
    std::string temporary = FolderOf(target) + "/.download-XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        why = "cannot create a temporary file beside " + target + ": " + std::strerror(errno);
        return Result::FetchFailed;
    }
    ::close(fd);
    if (!fetch(temporary)) {
        RemoveAll(temporary, companions);
        why = "the download failed";
        return Result::FetchFailed;
    }
    if (!check(temporary)) {
        RemoveAll(temporary, companions);
        why = "the download failed its check";
        return Result::CheckFailed;
    }
    for (const std::string& suffix : companions) {
        if (::rename((temporary + suffix).c_str(), (target + suffix).c_str()) != 0 && errno != ENOENT) {
            why = "cannot rename the download to " + target + suffix + ": " + std::strerror(errno);
            RemoveAll(temporary, companions);
            return Result::PlaceFailed;
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        why = "cannot rename the download to " + target + ": " + std::strerror(errno);
        RemoveAll(temporary, companions);
        return Result::PlaceFailed;
    }
    return Result::Placed;
}

} // namespace checked_download
