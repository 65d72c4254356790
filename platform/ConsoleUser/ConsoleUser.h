// The console user of this machine: the user of the active graphical session
// of seat0 as logind records it, or, without logind, the user logged in on an
// X display as utmp records it; the setting "ConsoleUser" pins it, and
// "ConsoleSessionsFolder" names the logind folder read in place of
// "/run/systemd".
#pragma once

#include <string>

namespace qs_platform {

// "" when nobody is logged in at the console; "loginwindow" while the active
// session is a greeter or lock screen.
std::string CopyConsoleUser();

// The same from logind's run-time folder (normally "/run/systemd"); "" also
// when the folder holds no seat0 record.
std::string ConsoleUserFromLogind(const std::string& runDir);

// The same from a utmp file (normally "/var/run/utmp").
std::string ConsoleUserFromUtmp(const std::string& utmpPath);

} // namespace qs_platform
