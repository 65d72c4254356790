#include "common/SystemUtils/ToolPaths.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <unistd.h>

#include "common/SystemUtils/ExecuteCommandHelper.h"

#ifndef QS_TOOLS_DIR_DEFAULT
#define QS_TOOLS_DIR_DEFAULT ""
#endif

namespace VELMAR_COMMON {

namespace {

std::mutex g_mutex;
std::string g_toolsDir;

// Tools whose Linux program takes the options and prints the output the
// system relies on.
const std::set<std::string>& AlikeTools()
{
    static const std::set<std::string> tools = {
        "sh",    "bash",  "ps",     "grep", "egrep", "sed",    "awk",      "tar",     "sudo",
        "kill",  "pkill", "pgrep",  "ls",   "cat",   "id",     "nohup",    "whoami",  "xargs",
        "head",  "tail",  "cut",    "sort", "uniq",  "rm",     "mkdir",    "rmdir",   "cp",
        "mv",    "chmod", "chown",  "ln",   "find",  "tr",     "wc",       "uname",   "date",
        "sleep", "echo",  "printf", "env",  "test",  "touch",  "basename", "dirname", "hostname",
        "expr",  "true",  "false",  "tee",  "gzip",  "gunzip", "zip",      "unzip"};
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

} // namespace

std::string ToolPaths::GetToolsDir()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_toolsDir.empty())
            return g_toolsDir;
    }
    if (const char* env = std::getenv("QS_TOOLS_DIR"))
        if (*env)
            return env;
    return QS_TOOLS_DIR_DEFAULT;
}

void ToolPaths::SetToolsDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_toolsDir = dir;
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
    return GetToolsDir() + "/" + name;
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
