#include "Base/Utils/KnLogHelper.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "common/LogBridge/KNLogBridge.h"
#include "common/SystemUtils/MacAgentSystemInfo.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"

namespace fs = std::filesystem;

namespace {

// The entries a path stands for, sorted.
std::vector<std::string> Expand(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find('*') == std::string::npos) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? std::vector<std::string>{path} : std::vector<std::string>{};
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Only '*' is a wildcard: every other character matches itself.
    std::string pattern;
    for (char c : name) {
        if (c != '*') {
            pattern += '\\';
        }
        pattern += c;
    }
    std::vector<std::string> matches;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return matches;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") {
            continue;
        }
        if (::fnmatch(pattern.c_str(), entryName.c_str(), FNM_PERIOD) == 0) {
            matches.push_back(prefix + entryName);
        }
    }
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    return matches;
}

bool IsFolder(const std::string& path) // the entry itself, not a link's target
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolderAt(const std::string& path) // following a link, for destinations
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies one file or link (as a link) to target, replacing a file there.
bool CopyOne(const std::string& from, const std::string& to)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec) {
        return false;
    }
    if (fs::is_symlink(status)) {
        if (fs::is_symlink(fs::symlink_status(to, ec)) || fs::is_regular_file(fs::symlink_status(to, ec))) {
            fs::remove(to, ec);
        }
        fs::copy_symlink(from, to, ec);
        return !ec;
    }
    if (!fs::is_regular_file(status)) {
        return false;
    }
    // A link at the destination is replaced, never written through.
    if (fs::is_symlink(fs::symlink_status(to, ec))) {
        fs::remove(to, ec);
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Copies every entry the source stands for into the destination folder, or
// the one entry to the destination path; true when there was something to
// copy and every copy succeeded.
bool CopyMatches(const std::string& source, const std::string& destination,
                 const std::function<bool(const std::string& from, const std::string& to)>& copy)
{
    const std::vector<std::string> matches = Expand(source);
    const bool intoFolder = IsFolderAt(destination);
    if (matches.empty() || (!intoFolder && matches.size() > 1)) {
        return false;
    }
    bool ok = true;
    for (const std::string& entry : matches) {
        if (!copy(entry, intoFolder ? destination + "/" + BaseName(entry) : destination)) {
            ok = false;
        }
    }
    return ok;
}

} // namespace

bool FileExist(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    const bool found = !Expand(path).empty();
    KNLOG(4, "FileExist: %s status - %d", path, found ? 1 : 0);
    return found;
}

bool DeleteFile(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    bool ok = true;
    for (const std::string& entry : Expand(path)) {
        if (IsFolder(entry)) {
            ok = false;
            continue;
        }
        std::error_code ec;
        if (!fs::remove(entry, ec) || ec) {
            ok = false;
        }
    }
    KNLOG(4, "DeleteFile: %s status - %d", path, ok ? 0 : -1);
    return ok;
}

bool DeleteDirectory(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    bool ok = true;
    for (const std::string& entry : Expand(path)) {
        // remove_all removes links as links and does not descend into them.
        std::error_code ec;
        fs::remove_all(entry, ec);
        if (ec) {
            ok = false;
        }
    }
    KNLOG(4, "DeleteDirectory: %s status - %d", path, ok ? 0 : -1);
    return ok;
}

bool CreateDirectory(const char* path)
{
    if (path == nullptr) {
        return true;
    }
    std::error_code ec;
    // Every level it makes is private.
    const bool ok = fs::is_directory(path, ec) || qs_posix::CreateFolders(path, 0700, 0700);
    KNLOG(4, "CreateDirectory: %s status - %d", path, ok ? 0 : -1);
    return ok;
}

bool CopyFile(const char* source, const char* destination)
{
    if (source == nullptr || destination == nullptr) {
        return false;
    }
    const bool ok = CopyMatches(source, destination, CopyOne);
    KNLOG(4, "CopyFile: %s to %s status - %d", source, destination, ok ? 0 : -1);
    return ok;
}

bool CopyDirectory(const char* source, const char* destination)
{
    if (source == nullptr || destination == nullptr) {
        return false;
    }
    const bool ok = CopyMatches(source, destination, [](const std::string& from, const std::string& to) {
        if (!IsFolder(from)) {
            return CopyOne(from, to);
        }
        std::error_code ec;
        fs::copy(from, to,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::overwrite_existing,
                 ec);
        return !ec;
    });
    KNLOG(4, "CopyDirectory: %s to %s status - %d", source, destination, ok ? 0 : -1);
    return ok;
}

void SetPermissionForAllUsers(const char* path)
{
    if (path == nullptr) {
        return;
    }
    struct stat st {};
    const int status = ::lstat(path, &st) == 0 && !S_ISLNK(st.st_mode) && ::chmod(path, 0777) == 0 ? 0 : -1;
    KNLOG(4, "SetPermissionForAllUsers: %s status - %d", path, status);
}

std::string AppCrashLogPath()
{
    const std::string home =
        StringUtils::convertWideStringToString(VELMAR_COMMON::MacAgentSystemInfo::GetCurrentUserHomeDir());
    return home + "/Library/Logs/DiagnosticReports/QuillgateSentrel_*";
}
