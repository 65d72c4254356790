#include "common/SystemUtils/SystemUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/SystemUtils/StringUtils.h"
#include "platform/Settings/Settings.h"

namespace VELMAR_COMMON {

namespace {

bool LookUpUser(const std::string& name, uid_t& uid, gid_t& gid)
{
    if (name.empty())
        return false;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    uid = pw.pw_uid;
    gid = pw.pw_gid;
    return true;
}

} // namespace

std::string SystemUtils::GetRootFolder()
{
    return qs_settings::RootFolder();
}

void SystemUtils::SetRootFolder(const std::string& root)
{
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    // Child processes get it through the command runner's environment.
    qs_settings::Set("RootFolder", r);
}

std::string SystemUtils::GetRootedPath(const std::string& absolutePath)
{
    return qs_settings::RootedPath(absolutePath);
}

std::wstring SystemUtils::GetRootedPath(const std::wstring& absolutePath)
{
    if (absolutePath.empty())
        return absolutePath;
    return StringUtils::convertStringToWideString(
        GetRootedPath(StringUtils::convertWideStringToString(absolutePath)));
}

bool SystemUtils::GetUserId(const std::string& userName, uid_t& uid)
{
    gid_t gid = 0;
    return LookUpUser(userName, uid, gid);
}

bool SystemUtils::CreatePrivateFolder(const std::string& path, const std::string& userName)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (path.empty() || !LookUpUser(userName, uid, gid))
        return false;

    bool created = mkdir(path.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return false;

    // Work on the folder through a descriptor that refuses links, so that
    // nothing can be swapped in between the checks and the changes.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && created && st.st_uid != uid)
        ok = fchown(fd, uid, gid) == 0 && fstat(fd, &st) == 0;
    if (ok)
        ok = st.st_uid == uid;
    if (ok && (st.st_mode & 07777) != 0700)
        ok = fchmod(fd, 0700) == 0;
    close(fd);
    if (!ok)
        return false;

    struct stat check {};
    return lstat(path.c_str(), &check) == 0 && S_ISDIR(check.st_mode) && !S_ISLNK(check.st_mode) &&
           check.st_uid == uid && (check.st_mode & 07777) == 0700 && check.st_ino == st.st_ino &&
           check.st_dev == st.st_dev;
}

} // namespace VELMAR_COMMON
