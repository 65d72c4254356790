#include "keeperd/KeeperdLog.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "common/LogBridge/KNLogBridge.h"
#include "common/Logging/Log.h"

namespace keeperd {

namespace {

std::mutex s_writerLock;
std::function<void(int, const char*)> s_writer;

} // namespace

VELMAR_COMMON::LogLevel LogLevelOfSysLog(int level)
{
    using VELMAR_COMMON::LogLevel;
    if (level <= LOG_CRIT)
        return LogLevel::Fatal;
    if (level == LOG_ERR)
        return LogLevel::Error;
    if (level == LOG_WARNING)
        return LogLevel::Warn;
    return level == LOG_DEBUG ? LogLevel::Debug : LogLevel::Info;
}

int SysLogLevelOf(int level)
{
    return level > LOG_NOTICE ? LOG_NOTICE : level;
}

void OpenSysLog()
{
    openlog("keeperd", LOG_PID, LOG_DAEMON);
}

void SetSysLogWriter(std::function<void(int level, const char* text)> writer)
{
    std::lock_guard<std::mutex> lock(s_writerLock);
    s_writer = std::move(writer);
}

} // namespace keeperd

void WriteLogMessage(int level, const char* text)
{
    if (!text)
        return;
    const int sysLevel = keeperd::SysLogLevelOf(level);
    {
        std::lock_guard<std::mutex> lock(keeperd::s_writerLock);
        if (keeperd::s_writer)
            keeperd::s_writer(sysLevel, text);
        else
            syslog(sysLevel, "%s", text);
    }
    // Standard output stands in for reading the system log: each line with
    // its date, time and level, as the posture service's lines beside it.
    std::fprintf(stdout, "%skeeperd - %s\n",
                 VELMAR_COMMON::Logging::LinePrefix(keeperd::LogLevelOfSysLog(level)).c_str(), text);
    std::fflush(stdout);
}
