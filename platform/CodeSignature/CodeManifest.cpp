#include "platform/CodeSignature/CodeManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qs_platform {

namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxEntries = 200000;

struct Walk {
    std::string* manifest;
    size_t entries = 0;
    std::string error;
};

std::string Counted(const std::string& s)
{
    return std::to_string(s.size()) + ":" + s;
}

std::string Errno(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool DigestFd(int fd, std::string* hex)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return false;
    }
    std::vector<unsigned char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(got));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &mdLen) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return false;
    static const char digits[] = "0123456789abcdef";
    hex->clear();
    for (unsigned int i = 0; i < mdLen; ++i) {
        hex->push_back(digits[md[i] >> 4]);
        hex->push_back(digits[md[i] & 0xf]);
    }
    return true;
}

std::vector<std::string> SortedNames(int dirFd, bool* ok)
{
    std::vector<std::string> names;
    *ok = false;
    int dupFd = ::dup(dirFd);
    if (dupFd < 0)
        return names;
    DIR* dir = ::fdopendir(dupFd);
    if (!dir) {
        ::close(dupFd);
        return names;
    }
    ::rewinddir(dir);
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    *ok = errno == 0;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

ManifestResult WalkFolder(int dirFd, const std::string& prefix, int depth, Walk& w)
{
    if (depth > kMaxDepth) {
        w.error = "folders nested too deeply at " + prefix;
        return ManifestResult::BadResource;
    }
    bool listed = false;
    const std::vector<std::string> names = SortedNames(dirFd, &listed);
    if (!listed) {
        w.error = Errno("cannot list", prefix.empty() ? "." : prefix);
        return ManifestResult::IoError;
    }
    for (const std::string& name : names) {
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        if (++w.entries > kMaxEntries) {
            w.error = "too many entries";
            return ManifestResult::BadResource;
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            w.error = Errno("cannot inspect", rel);
            return ManifestResult::IoError;
        }
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            ssize_t len = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
            if (len < 0 || static_cast<size_t>(len) >= target.size()) {
                w.error = Errno("cannot read link", rel);
                return ManifestResult::IoError;
            }
            *w.manifest += "l " + Counted(rel) + " " +
                           Counted(std::string(target.data(), static_cast<size_t>(len))) + "\n";
        } else if (S_ISREG(st.st_mode)) {
            int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                w.error = Errno("cannot open", rel);
                return ManifestResult::IoError;
            }
            std::string hex;
            struct stat opened {};
            const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
            const bool digested = same && DigestFd(fd, &hex);
            ::close(fd);
            if (!digested) {
                w.error = Errno("cannot read", rel);
                return ManifestResult::IoError;
            }
            const char* exec = (st.st_mode & 0111) ? "x" : "-";
            *w.manifest += "f " + hex + " " + exec + " " + Counted(rel) + "\n";
        } else if (S_ISDIR(st.st_mode)) {
            *w.manifest += "d " + Counted(rel) + "\n";
            int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                w.error = Errno("cannot open", rel);
                return ManifestResult::IoError;
            }
            ManifestResult r = WalkFolder(fd, rel, depth + 1, w);
            ::close(fd);
            if (r != ManifestResult::Ok)
                return r;
        } else {
            w.error = "cannot seal " + rel + " (neither file, folder nor link)";
            return ManifestResult::BadResource;
        }
    }
    return ManifestResult::Ok;
}

} // namespace

ManifestResult BuildFolderManifest(int dirFd, std::string* manifest, size_t* entries, std::string* error)
{
    std::string text = "qs-code-manifest 1\n";
    Walk w;
    w.manifest = &text;
    ManifestResult r = WalkFolder(dirFd, "", 0, w);
    if (r != ManifestResult::Ok) {
        if (error)
            *error = w.error;
        return r;
    }
    *manifest = std::move(text);
    if (entries)
        *entries = w.entries;
    return r;
}

} // namespace qs_platform
