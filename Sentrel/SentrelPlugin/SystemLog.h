// The bundle's own lines to the system log: syslog(3) and standard error.
// Used where log4cxx is what is being set up and cannot carry the line.
#pragma once

#include <functional>
#include <string>

namespace SentrelPlugin {

void SystemLog(int priority, const std::string& line);

// Tests see every line here instead of syslog and standard error; an empty
// sink restores them.
using SystemLogSink = std::function<void(int priority, const std::string& line)>;
void SetSystemLogSink(SystemLogSink sink);

} // namespace SentrelPlugin
