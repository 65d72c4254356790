// The time line of one admission of the whole system, read from the logs of
// keeperd and the agent service (log4cxx lines that begin with
// "YYYY-MM-DD HH:MM:SS,mmm [thread] LEVEL logger - message") and the
// watcher's lines ("HH:MM:SS.mmm text"): the steps from the interface event
// to the HEALTHY report, the network round trips, the fixed waits met on the
// way and the deliveries of the posture service's messages to the agent. Parsing only; the caller reads the
// files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace system_bench {

struct LogLine {
    int64_t ms = 0;     // milliseconds since the epoch
    std::string thread; // the text between the brackets, empty for watcher lines
    std::string text;   // "logger - message", or the watcher's text
};

// The lines of a log4cxx log that begin with a time stamp, read as local time.
std::vector<LogLine> ParseLog4cxx(const std::string& text);
// The watcher's lines; their times of day are taken on the day of dayOfMs.
std::vector<LogLine> ParseWatcher(const std::string& text, int64_t dayOfMs);

enum class Source { Keeperd, Agent, Watcher };

struct Step {
    std::string name;
    int64_t ms = -1; // -1: not seen
};

struct Span {
    std::string name;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t Length() const { return end - begin; }
};

struct Admission {
    int64_t start = 0; // the interface event
    std::vector<Step> steps;
    std::vector<Span> roundTrips;
    std::vector<Span> fixedWaits;
    // Each message the agent read from the posture service, from keeperd's
    // send to the agent's read: local processing, where a reader that
    // paused between reads would show.
    std::vector<Span> deliveries;
    std::vector<Step> after; // seen after the HEALTHY report, outside the sums
    std::string missing;     // the first step that did not happen

    bool Complete() const { return missing.empty(); }
    int64_t Wall() const { return steps.empty() ? 0 : steps.back().ms - start; }
    int64_t RoundTrips() const;
    int64_t FixedWaits() const;
    int64_t Local() const { return Wall() - RoundTrips() - FixedWaits(); }
};

struct Logs {
    std::vector<LogLine> keeperd;
    std::vector<LogLine> agent;
    std::vector<LogLine> watcher;
};

// The admission of interface ifName that began with its event at startMs.
Admission ReadAdmission(const Logs& logs, int64_t startMs, const std::string& ifName);

} // namespace system_bench
