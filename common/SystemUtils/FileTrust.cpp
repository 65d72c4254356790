#include "common/SystemUtils/FileTrust.h"

#include <cstdio>
#include <unistd.h>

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

} // namespace VELMAR_COMMON
