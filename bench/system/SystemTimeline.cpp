/*
 * Turns the text of three logs into time-stamped lines and rebuilds from them when each step of
 * one admission happened. ParseLog4cxx and ParseWatcher produce the lines; ReadAdmission then
 * walks the kSteps table, and the time found for one step is the earliest time allowed for the
 * next. The last step's time closes the window, so AddRoundTrips and AddDeliveries run only after
 * that walk has succeeded. Both pair lines of one thread by their position in the vector, so lines
 * must stay in log order. Times are epoch milliseconds derived from local time, which lets the
 * logs be compared.
 */
#include "SystemTimeline.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace system_bench {

namespace {

bool Digits(const std::string& s, size_t at, size_t count)
{
    // Checked before the loop so that a caller may probe an offset past the end of a short line
    // and simply get false.
    if (at + count > s.size())
        return false;
    for (size_t i = at; i < at + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int Number(const std::string& s, size_t at, size_t count)
{
    // stoi throws when it finds no number, so the parsers test the same range with Digits first.
    return std::stoi(s.substr(at, count));
}

int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int ms)
{
    // tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11.
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date; a fixed 0 would
    // shift summer times by an hour.
    t.tm_isdst = -1;
    // mktime yields whole seconds, so the milliseconds are added after scaling. The cast comes
    // first to do the multiplication in 64 bits.
    return static_cast<int64_t>(std::mktime(&t)) * 1000 + ms;
}

bool Has(const LogLine& line, const char* text)
{
    return line.text.find(text) != std::string::npos;
}

const std::vector<LogLine>& Lines(const Logs& logs, Source source)
{
    switch (source) {
    case Source::Keeperd:
        return logs.keeperd;
    case Source::Agent:
        return logs.agent;
    case Source::Watcher:
        break;
    }
    return logs.watcher;
}

// The first line at or after fromMs that holds the text, with "{if}" read
// as the interface's name.
const LogLine* Find(const std::vector<LogLine>& lines, int64_t fromMs, const char* pattern,
                    const std::string& ifName)
{
    // The table text is copied because the name is put in per call: with en0, "AuthSuccess: {if}
    // HealthState - HEALTHY" becomes "AuthSuccess: en0 HealthState - HEALTHY". One placeholder per
    // pattern is replaced.
    std::string text = pattern;
    const size_t at = text.find("{if}");
    if (at != std::string::npos)
        text.replace(at, 4, ifName);
    // The bound is inclusive, since two steps can carry the same millisecond. The pointer returned
    // leads into the caller's vector and is good only while that vector is unchanged.
    for (const LogLine& line : lines)
        if (line.ms >= fromMs && line.text.find(text) != std::string::npos)
            return &line;
    return nullptr;
}

// The next line after index i on the same thread that holds one of the texts.
const LogLine* NextOnThread(const std::vector<LogLine>& lines, size_t i,
                            std::initializer_list<const char*> texts)
{
    // Lines of other threads may lie in between and are passed over. The earliest line with one of
    // the texts wins, whatever the order of the texts.
    for (size_t j = i + 1; j < lines.size(); ++j) {
        if (lines[j].thread != lines[i].thread)
            continue;
        for (const char* text : texts)
            if (Has(lines[j], text))
                return &lines[j];
    }
    return nullptr;
}

std::string After(const std::string& text, const char* marker)
{
    // An absent marker and a marker at the very end both give an empty string, so callers can't
    // tell the two apart.
    const size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + std::string(marker).size());
}

// One row of a step table: the log to search and the text that proves the step took place. The
// text may hold "{if}", which Find fills in.
struct StepSpec {
    const char* name;
    Source source;
    const char* text;
};

// The road of one admission, in order; the last step is the HEALTHY report.
const StepSpec kSteps[] = {
    {"posture service: link change from netlink", Source::Keeperd,
     "Run: Received network change notification"},
    {"posture service: new interface found", Source::Keeperd, "Run: Detected Network Interface change"},
    {"agent: InterfaceUp push read", Source::Agent, "Notification message. Name = InterfaceUp"},
    {"agent: interface manager takes IfUp", Source::Agent, "HandleIfUp: Got IfUp"},
    {"agent: discovery found the policy server", Source::Agent, "InterfaceQuery - Execute: Finished Query"},
    {"agent: agent settings fetched", Source::Agent, "FetchAgentSettings: '{if}' - Parsing JSON"},
    {"agent: policy server selected", Source::Agent, "Selecting Auth Server"},
    {"agent: session starts (health only)", Source::Agent, "DoAuth: "},
    {"agent: health collected (posture service)", Source::Agent, "Name = CollectHealthDataResponse"},
    {"agent: statement of health received", Source::Agent, "Name = SoHResponse"},
    {"agent: web-auth answer read", Source::Agent, "AuthSession - ProcessResponse: Response="},
    {"agent: evaluation back (posture service)", Source::Agent, "Name = ProcessSoHRResponse"},
    {"agent: health-change query answered", Source::Agent, "Name = QueryHealthStateChangeResponse"},
    {"agent: session success, HEALTHY", Source::Agent, "AuthSuccess: {if} HealthState - HEALTHY"},
    {"agent service: HEALTHY pushed", Source::Agent, "SendHealthCheckResultNotification"},
};

// Each of these is searched for on its own from the HEALTHY time on, so their order doesn't matter
// and one that is absent doesn't make the admission incomplete.
const StepSpec kAfter[] = {
    {"watcher: HEALTHY push read", Source::Watcher, "{if}: healthy, access granted"},
    {"agent: control channel connected (6658)", Source::Agent,
     "EstablishControlChannel: Control channel established"},
    {"agent: control channel Register sent", Source::Agent, "Register: Sending Register"},
};

// Each HTTP request of the agent in the window: from the line that starts it
// to the line that reads its answer (or its failure), on one thread.
void AddRoundTrips(const std::vector<LogLine>& agent, Admission* a, int64_t end)
{
    for (size_t i = 0; i < agent.size(); ++i) {
        const LogLine& line = agent[i];
        if (line.ms < a->start || line.ms > end || !Has(line, "ExecuteMethod: Local IP:"))
            continue;
        // Failures end a request too, because the time spent waiting for them is network time all
        // the same.
        const LogLine* answer = NextOnThread(
            agent, i, {"ExecuteMethod: HTTP Response Code", "ExecuteMethod: Failed", "Exception"});
        // A request still open when the HEALTHY report comes is left out; its span would reach
        // beyond the window.
        if (answer == nullptr || answer->ms > end)
            continue;
        std::string url = After(line.text, "url: ");
        const size_t path = url.find('/', url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
        a->roundTrips.push_back(
            {"HTTPS " + (path == std::string::npos ? url : url.substr(path)), line.ms, answer->ms});
    }
}

// The netstring length of "N:" frames keeperd sent, with the time the send ended.
struct Sent {
    int64_t ms;
    size_t bytes;
    // Set once a read has been matched to this frame, so that a later read of the same size can't
    // claim it again.
    bool used;
};

// Every message the agent read from the posture service in the window, from
// keeperd's send to the agent's read.
void AddDeliveries(const Logs& logs, Admission* a, int64_t end)
{
    // Sends are gathered from the whole keeperd log; the window is applied to the agent's reads
    // below.
    std::vector<Sent> sent;
    const std::vector<LogLine>& k = logs.keeperd;
    for (size_t i = 0; i < k.size(); ++i) {
        if (!Has(k[i], "MacAgentEventHandler - Encoded message = "))
            continue;
        const std::string length = After(k[i].text, "Encoded message = ");
        const LogLine* done = NextOnThread(k, i, {"MacAgentEventHandler - Done sending the data"});
        // The first character must be a digit because stoul throws on text without a number. A
        // send with no matching end line has no time to offer and is dropped.
        if (done == nullptr || length.empty() || length[0] < '0' || length[0] > '9')
            continue;
        // stoul stops at the first character that is no digit. A length of 120 makes a frame of
        // 120 + 3 + 2 = 125 bytes.
        const size_t n = std::stoul(length);
        // The whole frame: "N:" + N bytes + ",".
        sent.push_back({done->ms, n + std::to_string(n).size() + 2, false});
    }
    const std::vector<LogLine>& ag = logs.agent;
    for (size_t i = 0; i < ag.size(); ++i) {
        const LogLine& line = ag[i];
        if (line.ms < a->start || line.ms > end ||
            !Has(line, "SentrelPlugin.MessageHandler - ProcessMessage: Got message of "))
            continue;
        const size_t bytes = std::stoul(After(line.text, "Got message of "));
        // One read may hold several frames sent one after the other.
        for (size_t first = 0; first < sent.size(); ++first) {
            // Adds up to four neighbouring frames from first on until the read's size is reached.
            // With frames of 125 and 175 bytes, a read of 300 matches both; with 125 and 200 the
            // sum jumps to 325 and the next start is tried.
            size_t last = first;
            size_t sum = 0;
            for (; last < sent.size() && last < first + 4; ++last) {
                // A frame already matched, or sent after this read was logged, can't be part of
                // it, and it also ends the run.
                if (sent[last].used || sent[last].ms > line.ms)
                    break;
                sum += sent[last].bytes;
                if (sum >= bytes)
                    break;
            }
            if (sum != bytes || last == sent.size())
                continue;
            for (size_t j = first; j <= last; ++j)
                sent[j].used = true;
            // The delivery is timed from the last frame of the run, since the read couldn't hold
            // all of them before that send.
            const Sent& s = sent[last];
            // The size line carries no name, so the label comes from the next line on the thread
            // that does. A read of several frames thus gets the first name logged after it.
            const LogLine* name = NextOnThread(ag, i, {"Message Name = ", "Notification message. Name = "});
            std::string label = name ? After(name->text, "Name = ") : std::string("message");
            // Keeps the first word only, and a comma after it goes too: "InterfaceUp, x" becomes
            // "InterfaceUp".
            label = label.substr(0, label.find(' '));
            if (!label.empty() && label.back() == ',')
                label.pop_back();
            a->deliveries.push_back({label, s.ms, line.ms});
            break;
        }
    }
}

} // namespace

std::vector<LogLine> ParseLog4cxx(const std::string& text)
{
    std::vector<LogLine> out;
    std::istringstream in(text);
    std::string line;
    // "2026-12-16 14:20:04,552 [thread] LEVEL logger - message"
    while (std::getline(in, line)) {
        // The stamp takes 23 characters and a space, hence 24; the size test must come first
        // because line[4] is read unchecked. Lines without a stamp, such as the rest of a
        // multi-line message, are dropped.
        if (line.size() < 24 || !Digits(line, 0, 4) || line[4] != '-' || !Digits(line, 5, 2) ||
            !Digits(line, 8, 2) || !Digits(line, 11, 2) || !Digits(line, 14, 2) || !Digits(line, 17, 2) ||
            !Digits(line, 20, 3))
            continue;
        LogLine l;
        l.ms = LocalMs(Number(line, 0, 4), Number(line, 5, 2), Number(line, 8, 2), Number(line, 11, 2),
                       Number(line, 14, 2), Number(line, 17, 2), Number(line, 20, 3));
        size_t rest = 24;
        if (rest < line.size() && line[rest] == '[') {
            const size_t close = line.find(']', rest);
            if (close == std::string::npos)
                continue;
            l.thread = line.substr(rest + 1, close - rest - 1);
            // Steps over the bracket and the space behind it, to the start of the level.
            rest = close + 2;
        }
        // Past the level.
        const size_t space = line.find(' ', rest);
        // Levels may be padded with several spaces, so the search goes on to the first other
        // character. A line that ends at the level keeps its time and gets an empty text.
        const size_t logger = space == std::string::npos ? line.size() : line.find_first_not_of(' ', space);
        l.text = logger == std::string::npos ? std::string() : line.substr(logger);
        out.push_back(l);
    }
    return out;
}

std::vector<LogLine> ParseWatcher(const std::string& text, int64_t dayOfMs)
{
    std::vector<LogLine> out;
    const time_t seconds = static_cast<time_t>(dayOfMs / 1000);
    tm day{};
    localtime_r(&seconds, &day);
    std::istringstream in(text);
    std::string line;
    // "2026-12-16 14:20:04.552 text", or the time alone: "14:20:04.552 text"
    while (std::getline(in, line)) {
        // Offset of the time of day: 11 behind a date and its space, 0 when the line starts with
        // the time.
        const size_t t = line.size() > 11 && Digits(line, 0, 4) && line[4] == '-' && line[10] == ' ' ? 11 : 0;
        // The time has 12 characters and a space follows, so the text begins at t + 13.
        if (line.size() < t + 13 || !Digits(line, t, 2) || line[t + 2] != ':' || !Digits(line, t + 3, 2) ||
            !Digits(line, t + 6, 2) || line[t + 8] != '.' || !Digits(line, t + 9, 3))
            continue;
        LogLine l;
        if (t != 0)
            l.ms = LocalMs(Number(line, 0, 4), Number(line, 5, 2), Number(line, 8, 2), Number(line, t, 2),
                           Number(line, t + 3, 2), Number(line, t + 6, 2), Number(line, t + 9, 3));
        else
            l.ms = LocalMs(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, Number(line, 0, 2),
                           Number(line, 3, 2), Number(line, 6, 2), Number(line, 9, 3));
        l.text = line.substr(t + 13);
        out.push_back(l);
    }
    return out;
}

int64_t Admission::RoundTrips() const
{
    // Spans are added as they stand, so two requests that overlap on different threads both count
    // in full.
    int64_t sum = 0;
    for (const Span& s : roundTrips)
        sum += s.Length();
    return sum;
}

int64_t Admission::FixedWaits() const
{
    int64_t sum = 0;
    for (const Span& s : fixedWaits)
        sum += s.Length();
    return sum;
}

Admission ReadAdmission(const Logs& logs, int64_t startMs, const std::string& ifName)
{
    Admission a;
    a.start = startMs;
    int64_t at = startMs;
    for (const StepSpec& spec : kSteps) {
        const LogLine* line = Find(Lines(logs, spec.source), at, spec.text, ifName);
        if (line == nullptr) {
            // The steps found so far stay in the result, while the spans and the later steps
            // remain empty. A non-empty missing is what makes Complete() false.
            a.missing = spec.name;
            return a;
        }
        at = line->ms;
        a.steps.push_back({spec.name, at});
    }
    const int64_t end = at;
    for (const StepSpec& spec : kAfter) {
        // Searched from the HEALTHY time, not from the previous entry; -1 marks one that was not
        // seen.
        const LogLine* line = Find(Lines(logs, spec.source), end, spec.text, ifName);
        a.after.push_back({spec.name, line ? line->ms : -1});
    }
    AddRoundTrips(logs.agent, &a, end);
    // The network processor lets a burst of link changes settle for one
    // second before it compares the interfaces.
    a.fixedWaits.push_back({"network processor settle pause (1000 ms)", a.steps[0].ms, a.steps[0].ms + 1000});
    AddDeliveries(logs, &a, end);
    return a;
}

} // namespace system_bench
