/*
 * Turns a POSIX path into an absolute one without trailing slashes and keeps it with a directory
 * flag that is the caller's word, not checked on disk.
 */
#include "platform/CoreFoundation/CFURL.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "platform/CoreFoundation/CFInternal.h"

using namespace qs_platform::cf;

namespace {

struct URLImpl final : QSCFURL {
    URLImpl(std::string p, bool dir) : path(std::move(p)), directory(dir) {}
    bool Equals(const QSCFObject& other) const override
    {
        const auto& o = static_cast<const URLImpl&>(other);
        return path == o.path && directory == o.directory;
    }
    // Leaving the flag out is allowed: equal objects still hash alike, and the same path with
    // different flags merely collides.
    CFHashCode Hash() const override { return std::hash<std::string>()(path); }
    const std::string path;
    const bool directory;
};

const URLImpl* Impl(CFURLRef url)
{
    return static_cast<const URLImpl*>(url);
}

} // namespace

CFTypeID CFURLGetTypeID()
{
    return kQSCFTypeURL;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory)
{
    if (filePath == nullptr || pathStyle != kCFURLPOSIXPathStyle) {
        return nullptr;
    }
    std::string path = StringUtf8(filePath);
    if (path.empty() || path.find('\0') != std::string::npos) {
        return nullptr;
    }
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return nullptr;
        }
        // The working directory is read now, so a later chdir does not move the URL: in /srv, "a/"
        // becomes "/srv/a/", then "/srv/a" below.
        path = std::string(cwd) + "/" + path;
    }
    // Stopping at one character keeps the root: "//" becomes "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return new URLImpl(std::move(path), isDirectory != 0);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle)
{
    if (url == nullptr || pathStyle != kCFURLPOSIXPathStyle) {
        return nullptr;
    }
    // Null when the stored path is not valid UTF-8, which the part from getcwd can cause.
    return MakeStringFromUtf8(Impl(url)->path);
}

Boolean CFURLHasDirectoryPath(CFURLRef url)
{
    return url != nullptr && Impl(url)->directory;
}
