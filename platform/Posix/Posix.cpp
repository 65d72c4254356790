#include "platform/Posix/Posix.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <vector>

namespace qs_posix {

void UniqueFd::Reset(int fd)
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

ReadStatus ReadFileBounded(const std::string& path, std::size_t maxBytes, std::string& out, bool noFollow)
{
    UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0)));
    if (!fd)
        return errno == ENOENT ? ReadStatus::NotFound : ReadStatus::Failed;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return ReadStatus::Failed;
    if (!S_ISREG(st.st_mode))
        return ReadStatus::NotRegular;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return ReadStatus::TooLarge;
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadStatus::Failed;
        if (n == 0)
            break;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes)
            return ReadStatus::TooLarge;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    out.swap(text);
    return ReadStatus::Ok;
}

bool AtomicFile::Open(const std::string& path)
{
    Abandon();
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        errno = EISDIR;
        return false;
    }
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string temp = m_folder + "/." + name + ".XXXXXX";
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    m_fd.Reset(::mkostemp(buffer.data(), O_CLOEXEC)); // mkostemp makes it 0600
    if (!m_fd)
        return false;
    m_path = path;
    m_temp.assign(buffer.data());
    return true;
}

bool AtomicFile::Commit(const AtomicWriteOptions& options)
{
    if (!m_fd) {
        errno = EBADF;
        return false;
    }
    mode_t mode = options.mode & 07777;
    bool chown = false;
    struct stat existing {};
    if (options.keepMode && ::lstat(m_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
        chown = ::geteuid() == 0;
    }
    bool ok = (!options.sync || ::fsync(m_fd.Get()) == 0) && ::fchmod(m_fd.Get(), mode) == 0;
    if (ok && chown)
        ok = ::fchown(m_fd.Get(), existing.st_uid, existing.st_gid) == 0;
    const int closed = ::close(m_fd.Release());
    if (!ok || closed != 0 || ::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        Abandon();
        return false;
    }
    m_temp.clear();
    if (options.sync) {
        // The rename itself reaches the disk with the folder.
        UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder)
            ::fsync(folder.Get());
    }
    return true;
}

void AtomicFile::Abandon()
{
    const int saved = errno;
    m_fd.Reset();
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    errno = saved;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, const AtomicWriteOptions& options)
{
    AtomicFile file;
    if (!file.Open(path))
        return false;
    if (!file.Write(data)) {
        file.Abandon();
        return false;
    }
    return file.Commit(options);
}

bool CreateFolders(const std::string& path, mode_t mode)
{
    // A folder above the last one lets others pass through to what is made
    // below it (the last folder's mode decides who may use that), and grants
    // no more than the last folder otherwise; nobody else may change it.
    return CreateFolders(path, mode, (mode & 0755) | 0111);
}

bool CreateFolders(const std::string& path, mode_t mode, mode_t parentMode)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string target = path;
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = target.find('/', pos + 1);
        const std::string part = target.substr(0, pos);
        if (part.empty() || part == "/")
            continue;
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        const mode_t want = pos == std::string::npos ? mode : parentMode;
        if (::mkdir(part.c_str(), want) == 0) {
            // mkdir's mode is filtered by the umask: set it exactly.
            if (::chmod(part.c_str(), want) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ReleaseFreeMemory()
{
    ::malloc_trim(0);
}

struct UnixSocketAddress::Storage {
    sockaddr_un addr{};
};

UnixSocketAddress::UnixSocketAddress(const std::string& folder, const std::string& name)
    : m_storage(new Storage())
{
    m_storage->addr.sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof m_storage->addr.sun_path) {
        m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return;
        path = "/proc/self/fd/" + std::to_string(m_folder) + "/" + name;
        if (path.size() >= sizeof m_storage->addr.sun_path)
            return;
    }
    std::memcpy(m_storage->addr.sun_path, path.c_str(), path.size() + 1);
    m_ok = true;
}

UnixSocketAddress::~UnixSocketAddress()
{
    if (m_folder >= 0)
        ::close(m_folder);
    delete m_storage;
}

const ::sockaddr* UnixSocketAddress::Get() const
{
    return reinterpret_cast<const sockaddr*>(&m_storage->addr);
}

unsigned UnixSocketAddress::Size() const
{
    return sizeof(sockaddr_un);
}

} // namespace qs_posix
