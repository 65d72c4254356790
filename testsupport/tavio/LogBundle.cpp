// A bundle built like the VPN client's: hidden symbols, its own copy of the
// logging bridge with the filtering rules, and a sink of its own. Only the
// entry points below are exported.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Tavio/common/logger/KNLogger.h"

namespace {

std::mutex s_lock;
std::vector<std::string> s_lines;

} // namespace

void WriteLogMessage(int level, const char* text)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_lines.push_back(std::to_string(level) + " " + (text ? text : ""));
}

#define BUNDLE_ENTRY extern "C" __attribute__((visibility("default")))

// Chooses the bundle's rules and level; the result of the choice.
BUNDLE_ENTRY bool LogBundleStart(int level)
{
    const bool chosen = TavioLogStart();
    set_log_level(level);
    return chosen;
}

BUNDLE_ENTRY void LogBundleWrite(int level, const char* message)
{
    KNPrintLogMsgA(level, TAVIO_LOG_CATEGORY, "/src/Tavio/common/Bundle.mm", "write", 9, "%s", message);
}

// The lines its sink got, each "<level> <line>", joined by newlines.
BUNDLE_ENTRY void LogBundleLines(char* out, std::size_t size)
{
    std::lock_guard<std::mutex> lock(s_lock);
    std::string all;
    for (const auto& line : s_lines)
        all += line + "\n";
    if (size > 0) {
        const std::size_t n = all.size() < size - 1 ? all.size() : size - 1;
        std::memcpy(out, all.data(), n);
        out[n] = '\0';
    }
}
