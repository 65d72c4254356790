#include "testsupport/tavio/RecordingLogSink.h"

#include <mutex>

namespace qs_tavio {

namespace {

std::mutex s_lock;
std::vector<LoggedLine> s_lines;
std::function<void(const std::string&)> s_hook;

} // namespace

std::vector<LoggedLine> LoggedLines()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_lines;
}

void ClearLoggedLines()
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_lines.clear();
}

bool Logged(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_lock);
    for (const auto& line : s_lines) {
        if (line.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void SetLogHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_hook = std::move(hook);
}

} // namespace qs_tavio

void WriteLogMessage(int level, const char* text)
{
    const std::string line = text ? text : "";
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(qs_tavio::s_lock);
        qs_tavio::s_lines.push_back({level, line});
        hook = qs_tavio::s_hook;
    }
    if (hook)
        hook(line);
}
