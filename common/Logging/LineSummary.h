// Summarising of repeated log lines. While a SummaryScope lives on a thread,
// the lines written there pass through its summariser as lines from one
// source (a user): the first line of each kind (one place in the code) is
// written, the next ones within an interval are only counted, and the first
// one after the interval is written with the count, the source and when the
// run began. A local user's flood of refused connections thus cannot fill the
// disk, and the log still tells who, how many and since when.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/Logging/Log.h"

namespace VELMAR_COMMON {
namespace Logging {

class LineSummariser {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // Runs beyond maxRuns (kinds times sources) are not summarised.
    LineSummariser(std::chrono::seconds interval, SteadyClock steady, WallClock wall,
                   std::size_t maxRuns = 4096);
    LineSummariser(const LineSummariser&) = delete;
    LineSummariser& operator=(const LineSummariser&) = delete;

    // The text to write for this line of logger at file:line from who, or
    // none while it is only counted.
    std::optional<std::wstring> Admit(const Logger& logger, LogLevel level, const char* file, int line,
                                      const std::string& who, const std::wstring& message);
    // Writes the count of every run that has lines not yet told of and whose
    // interval has passed, and forgets the runs that were quiet for an
    // interval (their next line is written as a first one).
    void Flush();

    std::size_t Runs() const;

private:
    struct Run {
        const Logger* logger = nullptr;
        LogLevel level = LogLevel::Info;
        const char* file = nullptr;
        int line = 0;
        std::string who;
        std::wstring last;
        std::chrono::steady_clock::time_point written;
        std::chrono::system_clock::time_point writtenWall;
        std::chrono::system_clock::time_point since;
        std::uint64_t counted = 0; // since the last line written
        std::uint64_t total = 0;   // since the run began
    };
    std::wstring Told(const Run& run, const std::wstring& message) const;

    const std::chrono::seconds m_interval;
    const SteadyClock m_steady;
    const WallClock m_wall;
    const std::size_t m_maxRuns;
    mutable std::mutex m_mutex;
    std::map<std::string, Run> m_runs;
};

// Routes the lines this thread writes through summariser as lines from who
// until it is destroyed; scopes nest.
class SummaryScope {
public:
    SummaryScope(LineSummariser& summariser, std::string who);
    ~SummaryScope();
    SummaryScope(const SummaryScope&) = delete;
    SummaryScope& operator=(const SummaryScope&) = delete;

    // The calling thread's innermost scope, null when none.
    static SummaryScope* Current();
    LineSummariser& Summariser() const { return m_summariser; }
    const std::string& Who() const { return m_who; }

private:
    LineSummariser& m_summariser;
    std::string m_who;
    SummaryScope* m_outer;
};

} // namespace Logging
} // namespace VELMAR_COMMON
