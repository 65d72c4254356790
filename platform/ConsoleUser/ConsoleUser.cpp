/*
 * Finds the console user by trying sources in a fixed order: the pinned setting, a configured
 * logind folder, the system's logind folder, then utmp. The first source that applies decides
 * alone, so an empty answer from logind does not fall through to utmp. The logind path goes from
 * the seat record to the session it names, and that session's class and type decide the answer.
 */
#include "platform/ConsoleUser/ConsoleUser.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <utmp.h>

#include "platform/Settings/Settings.h"

namespace qs_platform {

namespace {

// logind's state files: one KEY=VALUE per line.
std::map<std::string, std::string> ReadKeyValues(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Splits at the first '=', so "A=b=c" gives A the value "b=c". Lines without a key are
        // skipped, and emplace keeps the first of duplicate keys.
        if (eq != std::string::npos && eq > 0)
            values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return values;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Field(const char* data, size_t size)
{
    // A utmp field that fills its array has no terminating null, so the length is bounded by the
    // array size.
    return std::string(data, strnlen(data, size));
}

} // namespace

std::string ConsoleUserFromLogind(const std::string& runDir)
{
    auto seat = ReadKeyValues(runDir + "/seats/seat0");
    auto active = seat.find("ACTIVE");
    // The session id becomes part of a file path below, so one with a slash is refused.
    if (active == seat.end() || active->second.empty() || active->second.find('/') != std::string::npos)
        return "";
    auto session = ReadKeyValues(runDir + "/sessions/" + active->second);
    // A missing key, or an unreadable session file, reads as "" and so ends in the "" return
    // below.
    const std::string cls = session["CLASS"];
    if (cls == "greeter" || cls == "lock-screen")
        return "loginwindow";
    const std::string type = session["TYPE"];
    if (cls != "user" || (type != "x11" && type != "wayland" && type != "mir"))
        return "";
    return session["USER"];
}

std::string ConsoleUserFromUtmp(const std::string& utmpPath)
{
    std::ifstream in(utmpPath, std::ios::binary);
    struct utmp entry;
    while (in.read(reinterpret_cast<char*>(&entry), sizeof entry)) {
        if (entry.ut_type != USER_PROCESS)
            continue;
        const std::string line = Field(entry.ut_line, sizeof entry.ut_line);
        const std::string host = Field(entry.ut_host, sizeof entry.ut_host);
        // An X display such as ":0" may stand in either the line or the host field.
        if ((!line.empty() && line[0] == ':') || (!host.empty() && host[0] == ':'))
            return Field(entry.ut_user, sizeof entry.ut_user);
    }
    return "";
}

std::string CopyConsoleUser()
{
    const std::string pinned = qs_settings::Get("ConsoleUser");
    if (!pinned.empty())
        return pinned;
    const std::string folder = qs_settings::Get("ConsoleSessionsFolder");
    if (!folder.empty())
        return ConsoleUserFromLogind(folder);
    if (IsDirectory("/run/systemd/seats"))
        return ConsoleUserFromLogind("/run/systemd");
    return ConsoleUserFromUtmp(_PATH_UTMP);
}

} // namespace qs_platform
