/*
 * Answers questions about one path from stat data and from an MD5 digest over its content. The
 * digest work is all in DigestRegularFile: GetMD5Checksum and its Mac form pass through to it with
 * this helper's own logger and Info level, while other callers may bring their own logger and
 * level. GetFileInfoMac checks the path, reads the item type unless only the digest is asked for,
 * then calls GetMD5Checksum. Nothing is kept between calls apart from the logger, so calls need no
 * order.
 */
#include "common/Probes/FileCheckHelper.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "common/Logging/Log.h"
#include "common/SystemUtils/StringUtils.h"
#include "platform/Posix/Posix.h"

namespace VELMAR_COMMON {

namespace {

constexpr std::size_t kReadBlock = 8192;

// Lets unique_ptr free the OpenSSL context, so that each early return of DigestRegularFile
// releases it without a call of its own.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::wstring Wide(const std::string& text)
{
    return Logging::Widen(text);
}

} // namespace

Logger& CFileCheckHelper::logger()
{
    static Logger s_logger("ZuvURI.FileCheckHelper");
    return s_logger;
}

const char* CFileCheckHelper::FileTypeName(uint32_t mode)
{
    // S_IFMT masks out the permission bits, leaving the type alone: mode 0100644 is compared as
    // 0100000. A FIFO has no case here and so gets the unknown name.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "NSFileTypeRegular";
    case S_IFDIR:
        return "NSFileTypeDirectory";
    case S_IFLNK:
        return "NSFileTypeSymbolicLink";
    case S_IFSOCK:
        return "NSFileTypeSocket";
    case S_IFCHR:
        return "NSFileTypeCharacterSpecial";
    case S_IFBLK:
        return "NSFileTypeBlockSpecial";
    default:
        return "NSFileTypeUnknown";
    }
}

std::string CFileCheckHelper::LastComponent(const std::string& path)
{
    if (path.empty())
        return "";
    // Must come before the trailing-slash test: "/" and "//" also end in a slash but have to give
    // "/", not ".". For the rest, "/a/b/" gives ".", "/a/b.txt" gives "b.txt", and "b.txt" without
    // a slash comes back whole.
    if (path.find_first_not_of('/') == std::string::npos)
        return "/";
    if (path.back() == '/')
        return ".";
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CFileCheckHelper::IsFilePresent(const std::string& path, std::string& fileName)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        // No stat call is made for an empty path, so errno would be left over from something else;
        // ENOENT stands in for it. Otherwise errno is saved before the logging calls can change
        // it.
        const int error = path.empty() ? ENOENT : errno;
        QS_LOG_ERROR(logger(),
                     L"IsFilePresent: File missing - '" << Wide(path) << L"'. Error - system:" << error);
        return false;
    }
    fileName = LastComponent(path);
    QS_LOG_DEBUG(logger(),
                 L"IsFilePresent: File present - '" << Wide(path) << L"'. File Name - " << Wide(fileName));
    return true;
}

bool CFileCheckHelper::GetMD5Checksum(const std::string& path, std::string& digest)
{
    return GetMD5ChecksumMac(path, digest);
}

bool CFileCheckHelper::GetMD5ChecksumMac(const std::string& path, std::string& digest)
{
    return DigestRegularFile(path, digest, logger(), LogLevel::Info);
}

bool CFileCheckHelper::DigestRegularFile(const std::string& path, std::string& digest, const Logger& log,
                                         LogLevel successLevel)
{
    // Cleared before the first step that can fail, and assigned again after the last one, so a
    // false return leaves an empty digest and never that of an earlier file.
    digest.clear();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        QS_LOG_ERROR(log, L"GetMD5Checksum: Failed to initialize MD5 Context. error - " << errno);
        return false;
    }
    // Never blocks on a FIFO or device named by the server; only regular files
    // are read.
    qs_posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        QS_LOG_ERROR(log, L"GetMD5Checksum: Cannot open file - " << Wide(path) << L", error - " << errno);
        return false;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so the type checked belongs to the very item that
    // is read below, even if the path is pointed elsewhere in between.
    if (::fstat(fd.Get(), &st) != 0) {
        QS_LOG_ERROR(log, L"GetMD5Checksum: Cannot open file - " << Wide(path) << L", error - " << errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        QS_LOG_ERROR(log, L"GetMD5Checksum: Not a regular file - " << Wide(path) << L", type - "
                                                                   << FileTypeName(st.st_mode));
        return false;
    }
    std::array<unsigned char, kReadBlock> block;
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd.Get(), block.data(), block.size());
        // A signal that interrupts the read before any data arrived is not a failure; the same
        // block is simply asked for again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            QS_LOG_ERROR(log, L"GetMD5Checksum: Error reading the file - " << errno);
            return false;
        }
        if (got == 0)
            break;
        // A read may return less than a block, so just the bytes received are hashed; the rest of
        // the buffer holds older or unset data.
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got)) != 1) {
            QS_LOG_ERROR(log, L"GetMD5Checksum: Error during MD5 Update - " << errno);
            return false;
        }
        total += static_cast<uint64_t>(got);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &mdLength) != 1) {
        QS_LOG_ERROR(log, L"GetMD5Checksum: Error during MD5 Final - " << errno);
        return false;
    }
    // MD5 yields 16 bytes, which become 32 hex digits; mdLength, not the larger buffer size, sets
    // how many are converted.
    digest = StringUtils::toHexString(std::string(reinterpret_cast<const char*>(md), mdLength), false);
    QS_LOG(log, successLevel,
           L"GetMD5Checksum: File - " << Wide(path) << L", Size - " << total << L", MD5 Checksum - "
                                      << Wide(digest));
    return true;
}

bool CFileCheckHelper::GetFileInfo(FileInfo& info, bool digestOnly)
{
    return GetFileInfoMac(info, digestOnly);
}

bool CFileCheckHelper::GetFileInfoMac(FileInfo& info, bool digestOnly)
{
    if (info.m_path.empty()) {
        QS_LOG_ERROR(logger(), L"GetFileInfoMac: File Path not set");
        return false;
    }
    struct stat st {};
    // Follows links, so a link whose target is gone ends here as a missing file.
    if (::stat(info.m_path.c_str(), &st) != 0) {
        QS_LOG_ERROR(logger(), L"GetFileInfoMac: File doesn't exist. Path - " << Wide(info.m_path));
        return false;
    }
    if (!digestOnly) {
        struct stat item {};
        // Looks at the item itself. For a link to a regular file the type is therefore the
        // symbolic link's, while the digest below is that of the target, because the open follows
        // links.
        if (::lstat(info.m_path.c_str(), &item) != 0) {
            QS_LOG_ERROR(logger(), L"GetFileInfoMac: Failed to get file attributes. Error - "
                                       << Wide(std::strerror(errno)));
            return false;
        }
        info.m_fileType = FileTypeName(item.st_mode);
        QS_LOG_DEBUG(logger(), L"GetFileInfoMac: File Type - " << Wide(info.m_fileType));
    }
    // The result is left unread on purpose of the contract: a folder, for example, has no digest
    // but still returns true with its type and an empty MD5.
    GetMD5Checksum(info.m_path, info.m_md5);
    QS_LOG_DEBUG(logger(), L"GetFileInfoMac: File MD5 Sum - " << Wide(info.m_md5));
    return true;
}

} // namespace VELMAR_COMMON
