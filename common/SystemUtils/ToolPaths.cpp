#include "common/SystemUtils/ToolPaths.h"

#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Logging/Log.h"
#include "common/SystemUtils/ExecuteCommandHelper.h"
#include "common/SystemUtils/FileTrust.h"
#include "platform/Settings/Settings.h"

using VELMAR_COMMON::Logging::Widen;

namespace VELMAR_COMMON {

namespace {

Logger s_log("Common.ToolPaths");

// Where a refused stand-in maps to: a path that no shell can run.
const char* const kRefused = "/dev/null/";

// Tools whose Linux program takes the options and prints the output the
// system relies on. ps is not one: procps refuses "ps ax -c", so its
// stand-in answers that form and hands every other to procps.
const std::set<std::string>& AlikeTools()
{
    static const std::set<std::string> tools = {
        "sh", "bash", "grep", "egrep", "sed", "awk", "tar", "sudo", "kill", "pkill", "pgrep", "ls", "cat",
        "id", "nohup", "whoami", "xargs", "head", "tail", "cut", "sort", "uniq", "rm", "mkdir", "rmdir", "cp",
        "mv", "chmod", "chown", "ln", "find", "tr", "wc", "uname", "date", "sleep", "echo", "printf", "env",
        "test", "touch", "basename", "dirname", "hostname", "expr", "true", "false", "tee", "gzip", "gunzip",
        "zip", "unzip",
        // Desktop helpers (xdg-utils) in place of the workspace's mail and URL handling.
        "xdg-mime", "xdg-open"};
    return tools;
}

std::string BaseName(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsExecutable(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

// Why the stand-in folder or program at path may not be run, "" when it may.
// A path that does not exist is left to fail when it is run.
std::string RefusalOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? WhyUntrusted(st) : std::string();
}

// Logs a refusal once per process for each path and reason.
void LogRefusal(const std::string& what, const std::string& path, const std::string& reason)
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!logged.insert(path + '\n' + reason).second)
            return;
    }
    QS_LOG_ERROR(s_log, L"Get: Refusing the " << Widen(what) << L" " << Widen(path) << L": " << Widen(reason)
                                              << L"; its tools are not run.");
}

} // namespace

std::string ToolPaths::GetToolsDir()
{
    return qs_settings::Get("ToolsFolder");
}

void ToolPaths::SetToolsDir(const std::string& dir)
{
    qs_settings::Set("ToolsFolder", dir);
}

std::string ToolPaths::Get(const std::string& macPath)
{
    const std::string name = BaseName(macPath);
    if (AlikeTools().count(name)) {
        for (const std::string& candidate :
             {macPath, "/usr/bin/" + name, "/usr/sbin/" + name, "/bin/" + name})
            if (!candidate.empty() && candidate[0] == '/' && IsExecutable(candidate))
                return candidate;
        return macPath;
    }
    const std::string dir = GetToolsDir();
    const std::string tool = dir + "/" + name;
    std::string reason = RefusalOf(dir);
    if (!reason.empty()) {
        LogRefusal("tools folder", dir, reason);
        return kRefused + name;
    }
    reason = RefusalOf(tool);
    if (!reason.empty()) {
        LogRefusal("tool", tool, reason);
        return kRefused + name;
    }
    return tool;
}

std::string ToolPaths::Command(const std::string& macPath)
{
    const std::string path = Get(macPath);
    for (char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '.' || c == '_' || c == '+' || c == '-';
        if (!plain)
            return ExecuteCommandHelper::GetEscapedArgument(path);
    }
    return path;
}

} // namespace VELMAR_COMMON
