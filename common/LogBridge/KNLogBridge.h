// The logging bridge of every module: one line "<file>:<function>:<line>
// <message>" handed with a level to WriteLogMessage, which each executable
// (or bundle) supplies. How lines are filtered, levelled and cut is a rule set
// that the module chooses once at start; without a choice the menu-bar
// application's and the root daemon's rules hold.
#pragma once

#include <cstddef>

namespace VELMAR_COMMON {

// Bytes a message, and the whole line, hold at most; longer ones are cut.
constexpr std::size_t kKNLogLineMax = 2047;

// How one module writes its lines.
struct KNLogRules {
    // Lines above the log level are dropped before anything is formatted.
    bool filterByLevel;
    // The sink gets MapKNLogLevelToMacSysLogLevel(level); else the caller's level.
    bool mapToSystemLog;
    std::size_t messageMax;    // bytes of the formatted message
    std::size_t lineMax;       // bytes of the whole line
    std::size_t sourceNameMax; // characters of a base name cut before its last full stop
    std::size_t wholeNameMax;  // characters of a base name without full stop
};

// No filter, system-log levels, messages and lines of 2047 bytes, base names
// of 30 characters (29 without extension).
extern const KNLogRules kKNSystemLogRules;
// Filter first, the caller's level unchanged, messages of 1023 bytes, lines
// of 2047, base names of 127 characters.
extern const KNLogRules kKNFilteredLogRules;

// Chooses the rules of this module (rules must live as long as the module);
// only the first choice counts: false when rules were chosen already.
bool KNChooseLogRules(const KNLogRules& rules);
const KNLogRules& KNLogRulesInUse();

// The module's log level for filtering rules (initially 8): lines of a level
// at or below it are written. Read without a lock.
int KNLogLevel();
void KNSetLogLevel(int level);

// Caller levels 1 to 5 (critical, error, warning, information, debug) as
// system-log levels 2, 3, 4, 6 and 7; any other level as 7.
int MapKNLogLevelToMacSysLogLevel(int level);

// The base name of a source path as the line shows it: after the last slash,
// without the part from the last full stop on; at most cutMax characters, or
// wholeMax for a name without full stop.
void KNLogSourceName(const char* path, std::size_t cutMax, std::size_t wholeMax, char* out, std::size_t size);
// The same under the system-log rules (30, or 29 without extension).
void KNLogSourceName(const char* path, char* out, std::size_t size);

} // namespace VELMAR_COMMON

// The executable's sink: a level and one finished line.
void WriteLogMessage(int level, const char* text);

// Formats the message (printf style) and the line under the module's rules,
// and passes them on to WriteLogMessage. The module mask does not change the
// output. Never fails.
void KNPrintLogMsgA(int level, int moduleMask, const char* sourceFile, const char* function, int line,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

// Module masks the callers pass.
#define KN_LOG_MODULE_DAEMON (1 << 25)
#define KN_LOG_MODULE_UI (1 << 26)

// A line of the calling place at level (1 critical ... 5 debug).
#define KNLOG(level, ...)                                                                                    \
    KNPrintLogMsgA((level), KN_LOG_MODULE_DAEMON, __FILE__, __func__, __LINE__, __VA_ARGS__)
