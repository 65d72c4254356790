// Thin logging front over log4cxx. The heavy log4cxx headers stay in Log.cpp so
// that this header can be included everywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace VELMAR_COMMON {

enum class LogLevel { Trace = 0, Debug, Info, Warn, Error, Fatal };

// One logger per class, created once: static Logger s_log("Common.Crypto");
class Logger {
public:
    explicit Logger(const char* name);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool IsEnabled(LogLevel level) const;
    void Write(LogLevel level, const std::wstring& message, const char* file, const char* function,
               int line) const;
    const std::string& Name() const { return m_name; }
    // The level set on this logger itself; none when it inherits its parent's.
    // The level lives in the logging hierarchy, not in this object, hence const.
    std::optional<LogLevel> Level() const;
    void SetLevel(std::optional<LogLevel> level) const;

private:
    struct Impl;
    std::string m_name;
    std::unique_ptr<Impl> m_impl;
};

namespace Logging {

// Reads a log4cxx XML configuration; false when the file is missing or bad
// (then the quiet configuration stays in force).
bool Configure(const std::string& xmlPath);

// Root logger off: what tests and tools use unless they read the log.
void ConfigureQuiet();

// The lines from the level up to standard output (or standard error), each
// with its date and time as the programs' configuration files write them
// ("2026-05-01 12:00:01.250 INFO  [Th 0x7f..] Logger - text"): what a program
// logs without a configuration file of its own.
void ConfigureConsole(LogLevel level, bool standardError);

// The start of a line written without log4cxx that reads like one of its
// lines: "2026-05-01 12:00:01.250 INFO  " (the level padded to five).
std::string LinePrefix(LogLevel level);

// Every line written while a sink is set also goes to the sink, whatever the
// configured levels are. Tests use it to read what was logged.
using Sink = std::function<void(LogLevel, const std::string& logger, const std::wstring& message)>;
void SetCaptureSink(Sink sink);

// UTF-8 to wide text for log messages; invalid sequences are skipped.
std::wstring Widen(const std::string& text);

// What a log line shows of data received from outside: at most max bytes (cut
// between UTF-8 sequences), line feeds as blanks, and the whole size when some
// was left out.
std::wstring LogExcerpt(const std::string& data, std::size_t max = 256);

// The calling thread's nested diagnostic context: push, pop, clear, and the
// innermost entry ("" when empty).
void PushContext(const std::string& text);
void PopContext();
void ClearContext();
std::string PeekContext();
int ContextDepth();

// Pushes the nested diagnostic context "Th <thread id>" for the calling thread.
class ThreadContext {
public:
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};

} // namespace Logging
} // namespace VELMAR_COMMON

#define QS_LOG(logger, level, expr)                                                                          \
    do {                                                                                                     \
        if ((logger).IsEnabled(level)) {                                                                     \
            std::wostringstream qs_log_stream_;                                                              \
            qs_log_stream_ << expr;                                                                          \
            (logger).Write(level, qs_log_stream_.str(), __FILE__, __func__, __LINE__);                       \
        }                                                                                                    \
    } while (0)

#define QS_LOG_TRACE(logger, expr) QS_LOG(logger, ::VELMAR_COMMON::LogLevel::Trace, expr)
#define QS_LOG_DEBUG(logger, expr) QS_LOG(logger, ::VELMAR_COMMON::LogLevel::Debug, expr)
#define QS_LOG_INFO(logger, expr) QS_LOG(logger, ::VELMAR_COMMON::LogLevel::Info, expr)
#define QS_LOG_WARN(logger, expr) QS_LOG(logger, ::VELMAR_COMMON::LogLevel::Warn, expr)
#define QS_LOG_ERROR(logger, expr) QS_LOG(logger, ::VELMAR_COMMON::LogLevel::Error, expr)
#define QS_LOG_FATAL(logger, expr) QS_LOG(logger, ::VELMAR_COMMON::LogLevel::Fatal, expr)
