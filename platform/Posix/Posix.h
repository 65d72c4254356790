// The POSIX helpers every layer shares: an owned file descriptor, complete
// writes, bounded file reads, atomic private file writes, folder creation with
// a mode and strict number parsing.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

struct sockaddr;

namespace qs_posix {

// A file descriptor closed when its owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the one held (if any) and holds fd.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Writes all of data, retrying short writes and EINTR. False on any error.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view data)
{
    return WriteAll(fd, data.data(), data.size());
}

enum class ReadStatus {
    Ok,
    NotFound,   // no such file
    NotRegular, // a folder, device, socket, ...
    TooLarge,   // more than the limit; nothing is returned
    Failed,     // any other error (errno kept)
};

// Reads a whole regular file of at most maxBytes. Links are followed unless
// noFollow; a file that grows past the limit while it is read is TooLarge. A
// FIFO or device is NotRegular (opening never blocks).
ReadStatus ReadFileBounded(const std::string& path, std::size_t maxBytes, std::string& out,
                           bool noFollow = false);

struct AtomicWriteOptions {
    // Mode of a new file, and of a replaced one unless keepMode.
    mode_t mode = 0600;
    // A regular file already at the path keeps its mode (and, as root, its owner).
    bool keepMode = false;
    // The data and the rename reach the disk before Commit returns.
    bool sync = true;
};

// A file that replaces path as one step: written to a temporary file beside it
// (created 0600, whatever the umask), then given its mode and renamed over the
// path. A link at the path is replaced, never followed. Until Commit succeeds
// the path is untouched; the temporary file goes with the object.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Abandon(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. False (errno set) when it cannot be made.
    bool Open(const std::string& path);
    bool IsOpen() const { return static_cast<bool>(m_fd); }
    bool Write(std::string_view data) { return WriteAll(m_fd.Get(), data); }
    // Finishes the file and renames it over the path; on failure the
    // temporary file is removed and errno tells why.
    bool Commit(const AtomicWriteOptions& options = {});
    // Removes the temporary file (errno is kept).
    void Abandon();

private:
    std::string m_path;
    std::string m_folder;
    std::string m_temp;
    UniqueFd m_fd;
};

// Writes data to path as one AtomicFile step. On failure the path is untouched
// and errno tells why.
bool WriteFileAtomic(const std::string& path, std::string_view data, const AtomicWriteOptions& options = {});

// Creates path and the folders above it that are missing: path gets mode and
// each missing folder above it mode's read and execute bits plus execute for
// everyone (0700 gives 0711, 0755 stays 0755), exactly, whatever the umask:
// others may pass through a private folder's parents to a folder made beside
// it later, but not list them. Folders that exist keep their mode. True when
// path ends up a folder.
bool CreateFolders(const std::string& path, mode_t mode);
// The same with parentMode for each missing folder above path, for a tree
// that is private to the last level.
bool CreateFolders(const std::string& path, mode_t mode, mode_t parentMode);

// The address of a Unix socket named name in folder. A path longer than a
// socket address holds is reached through the open folder's descriptor
// ("/proc/self/fd/N/name"), kept open while the object lives, so it must live
// until the bind or connect is done.
class UnixSocketAddress {
public:
    UnixSocketAddress(const std::string& folder, const std::string& name);
    ~UnixSocketAddress();
    UnixSocketAddress(const UnixSocketAddress&) = delete;
    UnixSocketAddress& operator=(const UnixSocketAddress&) = delete;

    bool Ok() const { return m_ok; }
    const ::sockaddr* Get() const;
    unsigned Size() const;

private:
    struct Storage;
    Storage* m_storage;
    int m_folder = -1;
    bool m_ok = false;
};

// Hands the heap memory freed so far back to the system, so that the resident
// size of a process falls again after it handled a large input.
void ReleaseFreeMemory();

// Strict decimal numbers: the whole text, an optional '-' for signed types
// (no '+', no blanks, no trailing characters), inside the type's range.
template <typename T> bool ParseNumber(std::string_view text, T& out)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "integers only");
    if (text.empty())
        return false;
    if constexpr (std::is_unsigned_v<T>) {
        if (text.front() == '-')
            return false;
    }
    T value{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    out = value;
    return true;
}

} // namespace qs_posix
