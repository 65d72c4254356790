// The logging bridge of the menu-bar application and the root daemons: one
// line "<file>:<function>:<line> <message>" handed with a system-log level to
// WriteLogMessage, which each executable supplies.
#pragma once

#include <cstddef>

namespace VELMAR_COMMON {

// Bytes a message, and the whole line, hold at most; longer ones are cut.
constexpr std::size_t kKNLogLineMax = 2047;

// Caller levels 1 to 5 (critical, error, warning, information, debug) as
// system-log levels 2, 3, 4, 6 and 7; any other level as 7.
int MapKNLogLevelToMacSysLogLevel(int level);

// The base name of a source path as the line shows it: after the last slash,
// without the part from the last full stop on; at most 30 characters (29 for
// a name without extension).
void KNLogSourceName(const char* path, char* out, std::size_t size);

} // namespace VELMAR_COMMON

// The executable's sink: a mapped system-log level and one finished line.
void WriteLogMessage(int level, const char* text);

// Formats the message (printf style) and the line, and passes them on to
// WriteLogMessage. The module mask does not change the output. Never fails.
void KNPrintLogMsgA(int level, int moduleMask, const char* sourceFile, const char* function, int line,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

// Module masks the callers pass.
#define KN_LOG_MODULE_DAEMON (1 << 25)
#define KN_LOG_MODULE_UI (1 << 26)

// A line of the calling place at level (1 critical ... 5 debug).
#define KNLOG(level, ...)                                                                                    \
    KNPrintLogMsgA((level), KN_LOG_MODULE_DAEMON, __FILE__, __func__, __LINE__, __VA_ARGS__)
