#include "common/Logging/LineSummary.h"

#include <ctime>
#include <utility>
#include <vector>

namespace VELMAR_COMMON {
namespace Logging {

namespace {

thread_local SummaryScope* t_scope = nullptr;

// Seconds in UTC, as "2026-12-19T14:03:07Z".
std::wstring WallText(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&t, &parts);
    wchar_t text[32] = {};
    std::wcsftime(text, sizeof text / sizeof text[0], L"%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// No scope while the counts are written, so they are not counted again.
struct NoScope {
    SummaryScope* saved = t_scope;
    NoScope() { t_scope = nullptr; }
    ~NoScope() { t_scope = saved; }
};

} // namespace

LineSummariser::LineSummariser(std::chrono::seconds interval, SteadyClock steady, WallClock wall,
                               std::size_t maxRuns)
    : m_interval(interval), m_steady(std::move(steady)), m_wall(std::move(wall)), m_maxRuns(maxRuns)
{
}

std::wstring LineSummariser::Told(const Run& run, const std::wstring& message) const
{
    std::wostringstream text;
    text << message << L" [and " << run.counted << L" more like it since " << WallText(run.writtenWall)
         << L"; " << run.total << L" from " << Widen(run.who) << L" since " << WallText(run.since) << L"]";
    return text.str();
}

std::optional<std::wstring> LineSummariser::Admit(const Logger& logger, LogLevel level, const char* file,
                                                  int line, const std::string& who,
                                                  const std::wstring& message)
{
    std::string key = who;
    key += '\n';
    key += logger.Name();
    key += '\n';
    key += file ? file : "";
    key += ':';
    key += std::to_string(line);
    const auto now = m_steady();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_runs.find(key);
    if (it == m_runs.end()) {
        if (m_runs.size() >= m_maxRuns)
            return message;
        Run run;
        run.logger = &logger;
        run.level = level;
        run.file = file;
        run.line = line;
        run.who = who;
        run.written = now;
        run.writtenWall = run.since = m_wall();
        run.total = 1;
        m_runs.emplace(std::move(key), std::move(run));
        return message;
    }
    Run& run = it->second;
    if (now - run.written < m_interval) {
        ++run.counted;
        ++run.total;
        run.last = message;
        return std::nullopt;
    }
    if (run.counted == 0) {
        // Quiet for an interval: a new run.
        run.written = now;
        run.writtenWall = run.since = m_wall();
        run.total = 1;
        return message;
    }
    ++run.total;
    const std::wstring text = Told(run, message);
    run.counted = 0;
    run.written = now;
    run.writtenWall = m_wall();
    return text;
}

void LineSummariser::Flush()
{
    struct Due {
        const Logger* logger;
        LogLevel level;
        const char* file;
        int line;
        std::wstring text;
    };
    std::vector<Due> due;
    {
        const auto now = m_steady();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            Run& run = it->second;
            if (now - run.written < m_interval) {
                ++it;
                continue;
            }
            if (run.counted == 0) {
                it = m_runs.erase(it);
                continue;
            }
            due.push_back(Due{run.logger, run.level, run.file, run.line, Told(run, run.last)});
            run.counted = 0;
            run.written = now;
            run.writtenWall = m_wall();
            ++it;
        }
    }
    NoScope unscoped;
    for (const Due& d : due)
        d.logger->Write(d.level, d.text, d.file, "", d.line);
}

std::size_t LineSummariser::Runs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runs.size();
}

SummaryScope::SummaryScope(LineSummariser& summariser, std::string who)
    : m_summariser(summariser), m_who(std::move(who)), m_outer(t_scope)
{
    t_scope = this;
}

SummaryScope::~SummaryScope()
{
    t_scope = m_outer;
}

SummaryScope* SummaryScope::Current()
{
    return t_scope;
}

} // namespace Logging
} // namespace VELMAR_COMMON
