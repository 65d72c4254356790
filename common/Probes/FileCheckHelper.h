// Facts about one watched path: is it there, what kind of item is it, and the
// MD5 digest of its content. Stateless; paths are used as given (no tilde or
// variable expansion).
#pragma once

#include <cstdint>
#include <string>

namespace VELMAR_COMMON {

class Logger;
enum class LogLevel;

struct FileInfo {
    std::string m_fileName; // set by the caller: the last path component
    std::string m_version;  // not known on this platform; stays empty
    std::string m_path;     // set by the caller: the probe's input
    std::string m_fileType; // "NSFileTypeRegular", "NSFileTypeDirectory", ...
    std::string m_md5;      // 32 lower-case hex digits, "" when the digest failed
};

class CFileCheckHelper {
public:
    virtual ~CFileCheckHelper() = default;

    // True when the path (links followed) has a status; fileName is then its
    // last component. Missing paths are logged with the error and leave
    // fileName alone.
    static bool IsFilePresent(const std::string& path, std::string& fileName);
    // MD5 of a regular file's content, read in 8192-byte blocks; digest is
    // cleared first and stays empty on failure. The file is opened without
    // blocking and without becoming a controlling terminal, and anything that
    // is not a regular file (a FIFO, a device, a folder) is not read.
    static bool GetMD5Checksum(const std::string& path, std::string& digest);
    static bool GetMD5ChecksumMac(const std::string& path, std::string& digest);
    // The same with its log lines on log, the result line at successLevel.
    static bool DigestRegularFile(const std::string& path, std::string& digest, const Logger& log,
                                  LogLevel successLevel);
    // Fills the type (unless digestOnly; a final link is not followed) and the
    // digest of info.m_path. False for an empty or missing path or attributes
    // that cannot be read; a failed digest only leaves the MD5 empty.
    static bool GetFileInfo(FileInfo& info, bool digestOnly);
    static bool GetFileInfoMac(FileInfo& info, bool digestOnly);

    // The file-manager name of a stat mode's item type.
    static const char* FileTypeName(uint32_t mode);
    // The last component of a path, as a file-system library names it ("."
    // for a path ending in a slash, "/" for the root).
    static std::string LastComponent(const std::string& path);

    static Logger& logger();
};

} // namespace VELMAR_COMMON
