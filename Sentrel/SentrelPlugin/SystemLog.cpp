#include "Sentrel/SentrelPlugin/SystemLog.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace SentrelPlugin {
namespace {

std::mutex g_sinkLock;
SystemLogSink g_sink;

} // namespace

void SystemLog(int priority, const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(g_sinkLock);
        if (g_sink) {
            g_sink(priority, line);
            return;
        }
    }
    syslog(priority, "%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}

void SetSystemLogSink(SystemLogSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sink = std::move(sink);
}

} // namespace SentrelPlugin
