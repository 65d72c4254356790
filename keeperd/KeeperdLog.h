// keeperd's log sink: every line of the logging bridge goes to the system log
// (levels less severe than notice raised to notice) and, the same line, to
// standard output, after its date, time and level.
#pragma once

#include <functional>

#include "common/Logging/Log.h"

namespace keeperd {

// The system-log level a line of mapped level is written at: 0 to 5 as they
// are, anything less severe as notice (5).
int SysLogLevelOf(int level);
// The level a line of that system-log level shows on the output: critical
// and worse fatal, then error, warning, info (notice and info), debug.
VELMAR_COMMON::LogLevel LogLevelOfSysLog(int level);

// Opens the system log for keeperd's lines.
void OpenSysLog();

// Where the sink writes system-log lines (syslog(3) unless replaced; empty
// restores it). For tests.
void SetSysLogWriter(std::function<void(int level, const char* text)> writer);

} // namespace keeperd
