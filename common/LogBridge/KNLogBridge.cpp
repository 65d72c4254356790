#include "common/LogBridge/KNLogBridge.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace VELMAR_COMMON {

const KNLogRules kKNSystemLogRules = {false, true, kKNLogLineMax, kKNLogLineMax, 30, 29};
const KNLogRules kKNFilteredLogRules = {true, false, 1023, kKNLogLineMax, 127, 127};

namespace {

std::atomic<const KNLogRules*> s_rules{nullptr};
std::atomic<int> s_level{8};
// The highest level written: the log level under filtering rules, else all.
std::atomic<int> s_threshold{INT_MAX};

void UpdateThreshold()
{
    const KNLogRules* rules = s_rules.load(std::memory_order_acquire);
    s_threshold.store(rules && rules->filterByLevel ? s_level.load(std::memory_order_relaxed) : INT_MAX,
                      std::memory_order_relaxed);
}

std::size_t Smaller(std::size_t a, std::size_t b)
{
    return a < b ? a : b;
}

} // namespace

bool KNChooseLogRules(const KNLogRules& rules)
{
    const KNLogRules* none = nullptr;
    const bool chosen = s_rules.compare_exchange_strong(none, &rules, std::memory_order_acq_rel);
    UpdateThreshold();
    return chosen;
}

const KNLogRules& KNLogRulesInUse()
{
    const KNLogRules* rules = s_rules.load(std::memory_order_acquire);
    return rules ? *rules : kKNSystemLogRules;
}

int KNLogLevel()
{
    return s_level.load(std::memory_order_relaxed);
}

void KNSetLogLevel(int level)
{
    s_level.store(level, std::memory_order_relaxed);
    UpdateThreshold();
}

int MapKNLogLevelToMacSysLogLevel(int level)
{
    switch (level) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    default:
        return 7;
    }
}

void KNLogSourceName(const char* path, std::size_t cutMax, std::size_t wholeMax, char* out, std::size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (!path)
        return;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    std::size_t length = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    length = Smaller(Smaller(length, dot ? cutMax : wholeMax), size - 1);
    std::memcpy(out, base, length);
    out[length] = '\0';
}

void KNLogSourceName(const char* path, char* out, std::size_t size)
{
    KNLogSourceName(path, kKNSystemLogRules.sourceNameMax, kKNSystemLogRules.wholeNameMax, out, size);
}

} // namespace VELMAR_COMMON

void KNPrintLogMsgA(int level, int /*moduleMask*/, const char* sourceFile, const char* function, int line,
                    const char* format, ...)
{
    using namespace VELMAR_COMMON;
    if (level > s_threshold.load(std::memory_order_relaxed))
        return;
    const KNLogRules& rules = KNLogRulesInUse();
    char message[kKNLogLineMax + 1];
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(message, Smaller(rules.messageMax + 1, sizeof message), format, args) < 0)
            message[0] = '\0';
        va_end(args);
    }
    char source[128];
    KNLogSourceName(sourceFile, rules.sourceNameMax, rules.wholeNameMax, source, sizeof source);
    char text[kKNLogLineMax + 1];
    if (std::snprintf(text, Smaller(rules.lineMax + 1, sizeof text), "%s:%s:%d %s", source,
                      function ? function : "", line, message) < 0)
        text[0] = '\0';
    WriteLogMessage(rules.mapToSystemLog ? MapKNLogLevelToMacSysLogLevel(level) : level, text);
}
