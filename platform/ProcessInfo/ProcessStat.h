// The parent of a process from the kernel's process table: the line of
// /proc/<pid>/stat, "pid (comm) state ppid ...". The command name may hold
// blanks and parentheses, so the fields after it start at the last ")".
#pragma once

#include <string>

namespace qs_platform {

// The parent process id of one stat line; false when the line does not
// have the form above or the parent is not a number.
bool ParseProcStatParent(const std::string& statLine, long* parent);

// The parent process id of process pid, read from procRoot ("/proc" except
// in tests); -1 when it cannot be read or parsed.
long ParentProcessId(long pid, const std::string& procRoot = "/proc");

} // namespace qs_platform
