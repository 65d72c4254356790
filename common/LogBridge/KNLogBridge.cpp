#include "common/LogBridge/KNLogBridge.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace VELMAR_COMMON {

int MapKNLogLevelToMacSysLogLevel(int level)
{
    switch (level) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    default:
        return 7;
    }
}

void KNLogSourceName(const char* path, char* out, std::size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (!path)
        return;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    std::size_t length = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    const std::size_t cap = dot ? 30 : 29;
    if (length > cap)
        length = cap;
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, base, length);
    out[length] = '\0';
}

} // namespace VELMAR_COMMON

void KNPrintLogMsgA(int level, int /*moduleMask*/, const char* sourceFile, const char* function, int line,
                    const char* format, ...)
{
    char message[VELMAR_COMMON::kKNLogLineMax + 1];
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(message, sizeof message, format, args) < 0)
            message[0] = '\0';
        va_end(args);
    }
    char source[32];
    VELMAR_COMMON::KNLogSourceName(sourceFile, source, sizeof source);
    char text[VELMAR_COMMON::kKNLogLineMax + 1];
    if (std::snprintf(text, sizeof text, "%s:%s:%d %s", source, function ? function : "", line, message) < 0)
        text[0] = '\0';
    WriteLogMessage(VELMAR_COMMON::MapKNLogLevelToMacSysLogLevel(level), text);
}
