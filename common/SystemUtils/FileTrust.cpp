#include "common/SystemUtils/FileTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Posix/Posix.h"

namespace VELMAR_COMMON {

std::string WhyUntrusted(const struct stat& st)
{
    const uid_t self = geteuid();
    if (st.st_uid != 0 && st.st_uid != self)
        return "it is owned by uid " + std::to_string(st.st_uid) + ", not by root" +
               (self != 0 ? " or uid " + std::to_string(self) : std::string());
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("it is writable by group or others (mode ") + mode + ")";
    }
    return "";
}

CheckedRead ReadCheckedFile(const std::string& path, std::size_t maxBytes,
                            const std::function<std::string(const struct stat&)>& check, std::string& out,
                            std::string& why)
{
    qs_posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        why = std::strerror(errno);
        return errno == ELOOP ? CheckedRead::Refused : CheckedRead::Missing;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        why = std::strerror(errno);
        return CheckedRead::Missing;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return CheckedRead::Refused;
    }
    why = check(st);
    if (!why.empty())
        return CheckedRead::Refused;
    const std::string tooLarge = "it is larger than " + std::to_string(maxBytes) + " bytes";
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        why = tooLarge;
        return CheckedRead::Refused;
    }
    out.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            return CheckedRead::Missing;
        }
        if (n == 0)
            return CheckedRead::Ok;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            why = tooLarge;
            out.clear();
            return CheckedRead::Refused;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace VELMAR_COMMON
