// Whether a file or folder that the system runs programs from or reads keys
// from is in trusted hands: owned by root (or by the user the process runs
// as, when that is not root) and writable by nobody else.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace VELMAR_COMMON {

// "" when st passes, else why not: "it is owned by uid 12345, not by root"
// (" or uid <n>" when not running as root) or "it is writable by group or
// others (mode 0664)".
std::string WhyUntrusted(const struct stat& st);

enum class CheckedRead { Ok, Missing, Refused };

// The whole file through one descriptor, never following a link: a regular
// file that passes check ("" when it does, else why not) and holds at most
// maxBytes. Missing when it cannot be opened or read; why says what failed.
CheckedRead ReadCheckedFile(const std::string& path, std::size_t maxBytes,
                            const std::function<std::string(const struct stat&)>& check, std::string& out,
                            std::string& why);

} // namespace VELMAR_COMMON
