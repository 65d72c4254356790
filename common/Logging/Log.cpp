#include "common/Logging/Log.h"
#include "common/Logging/LineSummary.h"
#include "common/Logging/LogLevels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <boost/locale/encoding_utf.hpp>
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/ndc.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/xml/domconfigurator.h>

namespace VELMAR_COMMON {

namespace {

std::mutex g_sinkMutex;
std::shared_ptr<Logging::Sink> g_sink;
std::atomic<bool> g_hasSink{false};
// Bumped after every level change; never 0, so a fresh cache is stale.
std::atomic<std::uint32_t> g_levelGeneration{1};

constexpr LogLevel kLevels[] = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info,
                                LogLevel::Warn,  LogLevel::Error, LogLevel::Fatal};

// The library makes its level objects lazily on first use; taking all six
// once, under this table's own guard, orders their making before every use
// on any thread.
struct LevelTable {
    log4cxx::LevelPtr trace = log4cxx::Level::getTrace();
    log4cxx::LevelPtr debug = log4cxx::Level::getDebug();
    log4cxx::LevelPtr info = log4cxx::Level::getInfo();
    log4cxx::LevelPtr warn = log4cxx::Level::getWarn();
    log4cxx::LevelPtr error = log4cxx::Level::getError();
    log4cxx::LevelPtr fatal = log4cxx::Level::getFatal();
};

const LevelTable& Levels()
{
    static const LevelTable table;
    return table;
}

log4cxx::LevelPtr ToLevel(LogLevel level)
{
    const LevelTable& levels = Levels();
    switch (level) {
    case LogLevel::Trace:
        return levels.trace;
    case LogLevel::Debug:
        return levels.debug;
    case LogLevel::Info:
        return levels.info;
    case LogLevel::Warn:
        return levels.warn;
    case LogLevel::Error:
        return levels.error;
    case LogLevel::Fatal:
        return levels.fatal;
    }
    return levels.error;
}

std::shared_ptr<Logging::Sink> CurrentSink()
{
    if (!g_hasSink.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    return g_sink;
}

} // namespace

struct Logger::Impl {
    log4cxx::LoggerPtr logger;
    // Levels enabled (one bit each) and the level generation they were read at.
    std::atomic<std::uint64_t> enabled{0};
};

Logger::Logger(const char* name) : m_name(name), m_impl(new Impl)
{
    m_impl->logger = log4cxx::Logger::getLogger(m_name);
}

Logger::~Logger() = default;

bool Logger::IsEnabled(LogLevel level) const
{
    if (g_hasSink.load(std::memory_order_acquire))
        return true;
    // The generation is read before the levels: a change that lands while they
    // are read bumps it again, and the next check reads them anew.
    const std::uint32_t generation = g_levelGeneration.load(std::memory_order_acquire);
    std::uint64_t cached = m_impl->enabled.load(std::memory_order_acquire);
    if (static_cast<std::uint32_t>(cached >> 32) != generation) {
        std::uint64_t mask = 0;
        for (LogLevel candidate : kLevels)
            if (m_impl->logger->isEnabledFor(ToLevel(candidate)))
                mask |= 1u << static_cast<int>(candidate);
        cached = (static_cast<std::uint64_t>(generation) << 32) | mask;
        m_impl->enabled.store(cached, std::memory_order_release);
    }
    return (cached >> static_cast<int>(level)) & 1u;
}

std::optional<LogLevel> Logger::Level() const
{
    log4cxx::LevelPtr level = m_impl->logger->getLevel();
    if (!level)
        return std::nullopt;
    for (LogLevel candidate : kLevels)
        if (level->toInt() <= ToLevel(candidate)->toInt())
            return candidate;
    return LogLevel::Fatal;
}

void Logger::SetLevel(std::optional<LogLevel> level) const
{
    m_impl->logger->setLevel(level ? ToLevel(*level) : log4cxx::LevelPtr());
    Logging::LevelsChanged();
}

void Logger::Write(LogLevel level, const std::wstring& message, const char* file, const char* function,
                   int line) const
{
    try {
        // A line of a summarised thread may be only counted, or told with its count.
        std::optional<std::wstring> summarised;
        const std::wstring* text = &message;
        if (Logging::SummaryScope* scope = Logging::SummaryScope::Current()) {
            summarised = scope->Summariser().Admit(*this, level, file, line, scope->Who(), message);
            if (!summarised)
                return;
            text = &*summarised;
        }
        if (auto sink = CurrentSink())
            (*sink)(level, m_name, *text);
        log4cxx::LevelPtr l = ToLevel(level);
        if (m_impl->logger->isEnabledFor(l)) {
            // The short name without LocationInfo::calcShortFileName, which
            // moves a pointer before the text for a name without a folder.
            const char* path = file ? file : "";
            const char* slash = std::strrchr(path, '/');
            log4cxx::spi::LocationInfo where(path, slash ? slash + 1 : path, function, line);
            m_impl->logger->forcedLog(l, *text, where);
        }
    } catch (...) {
        // Logging never throws into its caller.
    }
}

namespace Logging {

bool Configure(const std::string& xmlPath)
{
    if (access(xmlPath.c_str(), R_OK) != 0) {
        ConfigureQuiet();
        return false;
    }
    try {
        log4cxx::xml::DOMConfigurator::configure(xmlPath);
        LevelsChanged();
        return true;
    } catch (...) {
        ConfigureQuiet();
        return false;
    }
}

void ConfigureConsole(LogLevel level, bool standardError)
{
    auto layout = std::make_shared<log4cxx::PatternLayout>(
        LOG4CXX_STR("%d{yyyy-MM-dd HH:mm:ss.SSS} %-5p [%x] %c - %m%n"));
    auto appender = std::make_shared<log4cxx::ConsoleAppender>(
        layout,
        standardError ? log4cxx::ConsoleAppender::getSystemErr() : log4cxx::ConsoleAppender::getSystemOut());
    log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    log4cxx::BasicConfigurator::configure(appender);
    root->setLevel(ToLevel(level));
    LevelsChanged();
}

std::string LinePrefix(LogLevel level)
{
    static const char* const kNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[40];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03ld ", static_cast<long>(now.tv_usec / 1000));
    return std::string(stamp) + kNames[static_cast<int>(level)] + " ";
}

void ConfigureQuiet()
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    LevelsChanged();
}

bool AnyEnabled()
{
    if (g_hasSink.load(std::memory_order_acquire))
        return true;
    // Generation in the high half, the answer in bit 0; read again whenever
    // the generation moved, as in Logger::IsEnabled.
    static std::atomic<std::uint64_t> s_cached{0};
    const std::uint32_t generation = g_levelGeneration.load(std::memory_order_acquire);
    std::uint64_t cached = s_cached.load(std::memory_order_acquire);
    if (static_cast<std::uint32_t>(cached >> 32) != generation) {
        const log4cxx::LevelPtr fatal = Levels().fatal;
        bool any = log4cxx::Logger::getRootLogger()->isEnabledFor(fatal);
        if (!any) {
            const log4cxx::LoggerList loggers = log4cxx::LogManager::getCurrentLoggers();
            any = std::any_of(loggers.begin(), loggers.end(),
                              [&](const log4cxx::LoggerPtr& logger) { return logger->isEnabledFor(fatal); });
        }
        cached = (static_cast<std::uint64_t>(generation) << 32) | (any ? 1u : 0u);
        s_cached.store(cached, std::memory_order_release);
    }
    return (cached & 1u) != 0;
}

void LevelsChanged()
{
    std::uint32_t next = g_levelGeneration.load(std::memory_order_relaxed);
    do {
        const std::uint32_t bumped = next + 1 == 0 ? 1 : next + 1;
        if (g_levelGeneration.compare_exchange_weak(next, bumped, std::memory_order_acq_rel))
            return;
    } while (true);
}

void SetCaptureSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
    g_hasSink.store(g_sink != nullptr, std::memory_order_release);
}

std::wstring Widen(const std::string& text)
{
    return boost::locale::conv::utf_to_utf<wchar_t>(text, boost::locale::conv::skip);
}

std::wstring LogExcerpt(const std::string& data, std::size_t max)
{
    std::size_t cut = std::min(max, data.size());
    // Cut before a UTF-8 sequence rather than through it.
    while (cut > 0 && cut < data.size() && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80)
        --cut;
    std::string shown = data.substr(0, cut);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    if (data.size() > max)
        shown += "... (" + std::to_string(data.size()) + " bytes)";
    return Widen(shown);
}

void PushContext(const std::string& text)
{
    log4cxx::NDC::push(text);
}

void PopContext()
{
    log4cxx::NDC::pop();
}

void ClearContext()
{
    log4cxx::NDC::clear();
}

std::string PeekContext()
{
    std::string top;
    log4cxx::NDC::peek(top);
    return top;
}

int ContextDepth()
{
    return log4cxx::NDC::getDepth();
}

ThreadContext::ThreadContext()
{
    log4cxx::NDC::push(std::string("Th ") + std::to_string(static_cast<long>(syscall(SYS_gettid))));
}

ThreadContext::~ThreadContext()
{
    log4cxx::NDC::pop();
}

} // namespace Logging
} // namespace VELMAR_COMMON
