#include "Tavio/Mac/FileExtensions.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <system_error>

#include "Tavio/common/logger/KNLogger.h"
#include "Tavio/common/utils/CFRef.h"

namespace fs = std::filesystem;

namespace Tavio {

namespace {

TavioErrorPtr ErrorOf(const std::error_code& ec)
{
    return MakeTavioErrorWithDescription(kTavioPOSIXErrorDomain, ec.value(), ec.message());
}

void Store(TavioErrorPtr* error, const std::error_code& ec)
{
    if (error)
        *error = ec ? ErrorOf(ec) : nullptr;
}

// Something at the path, a dangling link included.
bool Occupied(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

fs::path WithoutTrailingSlash(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return fs::path(p);
}

std::error_code CreateFolder(const std::string& path)
{
    std::error_code ec;
    if (!Occupied(path))
        fs::create_directories(path, ec);
    return ec;
}

std::error_code Remove(const std::string& path)
{
    std::error_code ec;
    if (!Occupied(path))
        return std::make_error_code(std::errc::no_such_file_or_directory);
    fs::remove_all(path, ec);
    return ec;
}

std::error_code CopyInto(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    const fs::path source = WithoutTrailingSlash(path);
    const fs::path target = fs::path(folder) / source.filename();
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec)
        return ec;
    if (!IsDirectory(folder))
        return std::make_error_code(std::errc::not_a_directory);
    if (Occupied(target))
        return std::make_error_code(std::errc::file_exists);
    if (fs::is_symlink(status))
        fs::copy_symlink(source, target, ec);
    else if (fs::is_directory(status))
        fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    else
        fs::copy_file(source, target, ec);
    return ec;
}

const char* Text(const std::error_code& ec, std::string& holder)
{
    holder = ec.message();
    return holder.c_str();
}

struct WalkItem {
    fs::path path;
    std::string relative;
    bool folder;
};

// The items below root (links not followed, unreadable folders skipped), in
// walk order. Folders for which skipInto answers true are listed but not
// entered.
template <typename SkipInto> std::vector<WalkItem> Walk(const std::string& root, SkipInto skipInto)
{
    std::vector<WalkItem> items;
    std::error_code ec;
    const fs::path base = WithoutTrailingSlash(root);
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        const bool folder = it->is_directory(typeError) && !it->is_symlink(typeError);
        WalkItem item{it->path(), it->path().lexically_relative(base).generic_string(), folder};
        if (folder && skipInto(item))
            it.disable_recursion_pending();
        items.push_back(std::move(item));
    }
    if (ec)
        TAVIO_LOG(kTavioLogError, "Failed to walk directory %s. Error - %s", root.c_str(),
                  ec.message().c_str());
    return items;
}

// The pattern of a name and extension; nullopt (logged) when it is no valid
// regular expression.
std::optional<std::regex> NamePattern(const std::string& name, const std::string& ext)
{
    try {
        // Any characters, line breaks included: a file name may hold one.
        const std::string any = "[\\s\\S]*";
        const std::string pattern = ext.empty() ? "^" + name + any + "$" : "^" + name + any + ext + "$";
        return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error& e) {
        TAVIO_LOG(kTavioLogError, "Invalid matching pattern %s. Error - %s", name.c_str(), e.what());
        return std::nullopt;
    }
}

bool Matches(const std::regex& pattern, const std::string& relative)
{
    return std::regex_search(relative, pattern);
}

bool SameFolder(const fs::path& a, const std::string& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

} // namespace

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool IsDirectory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool CreateDirectory(const std::string& path, TavioErrorPtr* error)
{
    const std::error_code ec = CreateFolder(path);
    if (ec) {
        std::string text;
        TAVIO_LOG(kTavioLogError, "Failed to create directory - %s. Error - %s", path.c_str(),
                  Text(ec, text));
    }
    Store(error, ec);
    return !ec;
}

bool RemoveFile(const std::string& path, TavioErrorPtr* error)
{
    const std::error_code ec = Remove(path);
    if (ec) {
        std::string text;
        TAVIO_LOG(kTavioLogError, "Failed to remove file - %s. Error - %s", path.c_str(), Text(ec, text));
    }
    Store(error, ec);
    return !ec;
}

bool RemoveDirectory(const std::string& path, TavioErrorPtr* error)
{
    return RemoveFile(path, error);
}

bool CopyFileToDir(const std::string& path, const std::string& folder, TavioErrorPtr* error)
{
    const std::error_code ec = CopyInto(path, folder);
    if (ec) {
        std::string text;
        TAVIO_LOG(kTavioLogError, "Failed to copy file %s to directory - %s. Error - %s", path.c_str(),
                  folder.c_str(), Text(ec, text));
    }
    Store(error, ec);
    return !ec;
}

std::optional<std::vector<std::string>> ContentsOfDirectory(const std::string& path, TavioErrorPtr* error)
{
    if (!IsDirectory(path)) {
        TAVIO_LOG(kTavioLogError, "Failed to get contents of directory. File is not directory - %s",
                  path.c_str());
        Store(error, std::make_error_code(std::errc::not_a_directory));
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    Store(error, ec);
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Removes the matching items of the walk; true when every removal succeeded.
template <typename Match> bool RemoveMatching(const std::string& path, Match match)
{
    const auto items = Walk(path, [&](const WalkItem& item) { return match(item); });
    bool ok = true;
    for (const WalkItem& item : items) {
        if (match(item))
            ok = RemoveFile(item.path.string(), nullptr) && ok;
    }
    return ok;
}

} // namespace

bool RemoveFilesMatchingExtension(const std::string& path, const std::string& ext)
{
    if (!IsDirectory(path)) {
        TAVIO_LOG(kTavioLogError, "Failed to remove matching extension %s from - %s. It's not a drectory",
                  ext.c_str(), path.c_str());
        return false;
    }
    if (ext.empty()) {
        TAVIO_LOG(kTavioLogError,
                  "Failed to remove matching files from - %s. Empty matching extension provided",
                  path.c_str());
        return false;
    }
    return RemoveMatching(path, [&](const WalkItem& item) {
        const std::string extension = item.path.extension().string();
        return extension.size() > 1 && extension.compare(1, std::string::npos, ext) == 0;
    });
}

bool RemoveFilesMatchingName(const std::string& path, const std::string& name, const std::string& ext)
{
    if (!IsDirectory(path)) {
        TAVIO_LOG(kTavioLogError, "Failed to remove matching files %s from - %s. It's not a drectory",
                  name.c_str(), path.c_str());
        return false;
    }
    if (name.empty()) {
        TAVIO_LOG(kTavioLogError,
                  "Failed to remove matching files %s from - %s. Empty matching pattern provided",
                  name.c_str(), path.c_str());
        return false;
    }
    const auto pattern = NamePattern(name, ext);
    if (!pattern)
        return false;
    return RemoveMatching(path, [&](const WalkItem& item) { return Matches(*pattern, item.relative); });
}

bool CopyFilesMatchingName(const std::string& path, const std::optional<std::string>& name,
                           const std::string& ext, const std::string& dest)
{
    if (!IsDirectory(path))
        return false;
    if (!IsDirectory(dest)) {
        TAVIO_LOG(kTavioLogError, "Failed to copy matching files. Destination file is not directory - %s",
                  dest.c_str());
        return false;
    }
    const auto pattern = NamePattern(name.value_or(std::string()), ext);
    if (!pattern)
        return false;
    // The destination's own content is never copied into itself.
    const auto items = Walk(path, [&](const WalkItem& item) { return SameFolder(item.path, dest); });
    bool ok = true;
    for (const WalkItem& item : items) {
        if (!Matches(*pattern, item.relative) || SameFolder(item.path, dest))
            continue;
        const std::error_code ec = CopyInto(item.path.string(), dest);
        if (ec) {
            std::string text;
            TAVIO_LOG(kTavioLogError, "Failed to copy file - %s. Error - %s", item.path.c_str(),
                      Text(ec, text));
            ok = false;
        }
    }
    return ok;
}

bool CopyAllFilesToDirectory(const std::string& path, const std::string& dest, TavioErrorPtr* error)
{
    if (!IsDirectory(path) || !IsDirectory(dest)) {
        Store(error, std::make_error_code(std::errc::not_a_directory));
        return false;
    }
    const auto items = Walk(path, [&](const WalkItem& item) { return SameFolder(item.path, dest); });
    std::error_code ec;
    for (const WalkItem& item : items) {
        if (SameFolder(item.path, dest))
            continue;
        const fs::path target = fs::path(dest) / item.relative;
        std::string text;
        // A folder is made in place and filled by the items the walk meets
        // inside it.
        const std::string folder = item.folder ? target.string() : target.parent_path().string();
        if (!IsDirectory(folder)) {
            ec = CreateFolder(folder);
            if (ec) {
                TAVIO_LOG(kTavioLogError, "Failed to create directory %s. Error - %s", folder.c_str(),
                          Text(ec, text));
                break;
            }
        }
        if (item.folder)
            continue;
        ec = CopyInto(item.path.string(), folder);
        if (ec) {
            TAVIO_LOG(kTavioLogError, "Failed to copy file %s. Error - %s", item.path.c_str(),
                      Text(ec, text));
            break;
        }
    }
    Store(error, ec);
    return !ec;
}

} // namespace Tavio
