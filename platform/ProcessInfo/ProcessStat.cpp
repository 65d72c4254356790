#include "platform/ProcessInfo/ProcessStat.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qs_platform {

bool ParseProcStatParent(const std::string& statLine, long* parent)
{
    const size_t open = statLine.find(" (");
    const size_t close = statLine.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    // ") S 123 ...": the state letter, then the parent.
    if (statLine.size() < close + 5 || statLine[close + 1] != ' ' || statLine[close + 3] != ' ')
        return false;
    const size_t begin = close + 4;
    size_t end = begin;
    while (end < statLine.size() && statLine[end] >= '0' && statLine[end] <= '9')
        ++end;
    if (end == begin || end - begin > 18 ||
        (end < statLine.size() && statLine[end] != ' ' && statLine[end] != '\n'))
        return false;
    *parent = std::strtol(statLine.c_str() + begin, nullptr, 10);
    return true;
}

long ParentProcessId(long pid, const std::string& procRoot)
{
    if (pid <= 0)
        return -1;
    // Read whole: a command name may hold a line feed.
    std::ifstream in(procRoot + "/" + std::to_string(pid) + "/stat");
    std::ostringstream text;
    text << in.rdbuf();
    long parent = -1;
    if (!in || !ParseProcStatParent(text.str(), &parent))
        return -1;
    return parent;
}

} // namespace qs_platform
