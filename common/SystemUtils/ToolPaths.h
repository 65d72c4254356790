// The table of tool paths. Code names every command-line tool by its macOS
// path; Get() gives the program to run here. Tools that Linux has with the
// same behaviour (sh, grep, sed, awk, tar, sudo, ...) map to the system's
// own program; every other tool maps to the stand-in of the same name in the
// tools folder, the setting "ToolsFolder" (SetToolsDir(), the environment
// variable QS_TOOLS_DIR, the build's platform/tools folder). The tools folder
// and the stand-in must belong to root (or to the user the process runs as)
// and be writable by nobody else; a refused stand-in maps to
// "/dev/null/<name>", which no shell can run, with one error line in the log.
#pragma once

#include <string>

namespace VELMAR_COMMON {

class ToolPaths {
public:
    ToolPaths() = delete;

    static std::string Get(const std::string& macPath);
    // Get() as one shell word (quoted when it holds other than [A-Za-z0-9/._+-]).
    static std::string Command(const std::string& macPath);

    static std::string GetToolsDir();
    // An empty text returns to the environment or build default.
    static void SetToolsDir(const std::string& dir);
};

// macOS paths of the tools the system runs.
namespace Tool {
constexpr const char* SH = "/bin/sh";
constexpr const char* PS = "/bin/ps";
constexpr const char* GREP = "/usr/bin/grep";
constexpr const char* SED = "/usr/bin/sed";
constexpr const char* AWK = "/usr/bin/awk";
constexpr const char* TAR = "/usr/bin/tar";
constexpr const char* SUDO = "/usr/bin/sudo";
constexpr const char* KILL = "/bin/kill";
constexpr const char* CAT = "/bin/cat";
constexpr const char* SW_VERS = "/usr/bin/sw_vers";
constexpr const char* SYSTEM_PROFILER = "/usr/sbin/system_profiler";
constexpr const char* NETWORKSETUP = "/usr/sbin/networksetup";
constexpr const char* SCUTIL = "/usr/sbin/scutil";
constexpr const char* LAUNCHCTL = "/bin/launchctl";
constexpr const char* CODESIGN = "/usr/bin/codesign";
constexpr const char* PKGUTIL = "/usr/sbin/pkgutil";
constexpr const char* DISKUTIL = "/usr/sbin/diskutil";
constexpr const char* INSTALLER = "/usr/sbin/installer";
constexpr const char* OSASCRIPT = "/usr/bin/osascript";
constexpr const char* OPEN = "/usr/bin/open";
constexpr const char* SECURITY = "/usr/bin/security";
// The command-line client of the outside AnyConnect VPN.
constexpr const char* ANYCONNECT_VPN = "/opt/cisco/anyconnect/bin/vpn";
constexpr const char* XDG_MIME = "/usr/bin/xdg-mime";
constexpr const char* XDG_OPEN = "/usr/bin/xdg-open";
} // namespace Tool

} // namespace VELMAR_COMMON
