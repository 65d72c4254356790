/*
 * Splits the driver's output into timed lines, finds the steps of one VPN connect among them and
 * separates scripted waiting from the rest. ParseDriver keeps both kinds of line in one list in
 * their original order, and ReadVPNConnect moves through it by index, never going back.
 * ReadScriptedStatuses supplies the waits that ReadVPNConnect charges to the steps reading a
 * status. LongestGaps then needs that result together with the same lines, as it recognises a step
 * by its exact time.
 */
#include "VPNConnectTimeline.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace system_bench {

namespace {

// "<digits>.<3 digits>" at the start of text; the length read, 0 for none.
std::size_t ReadMs(const std::string& text, std::size_t at, double* ms)
{
    // For "12.345 x" read from 0, i stops at 2, the point and three digits follow, and the length
    // is 6. On a return of 0 *ms is left untouched.
    std::size_t i = at;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // At least one digit must come before the point, and the size test guards the read of text[i]
    // and the three digits after it.
    if (i == at || i + 4 > text.size() || text[i] != '.')
        return 0;
    for (std::size_t j = i + 1; j < i + 4; ++j)
        if (text[j] < '0' || text[j] > '9')
            return 0;
    *ms = std::strtod(text.substr(at, i + 4 - at).c_str(), nullptr);
    return i + 4 - at;
}

struct StepSpec {
    const char* name;
    // Which kind of line may match: true for the driver's "time: " lines, false for the bracketed
    // log lines.
    bool stamp;
    const char* text;
    int status;    // the scripted status the step reads, -2 for none
    bool optional; // left out when it does not come before the next step that must
};

// The road of one connect, in order; the first step is the request, the last
// "VPN Connected" on the screen. Before the first agreement on a system the
// service asks for the logon banner; a profile without banner text has the
// agreement recorded at once and the request sent again.
const StepSpec kSteps[] = {
    {"driver: connect request (the connect button's call)", true, "connect request", -2, false},
    {"VPN service: \"VPNConnect\" read", false, "VPN Service Request for Message - ", -2, false},
    {"VPN service: start (callbacks, IKE version)", false, "Starting vpn connection", -2, false},
    {"application: logon banner asked, agreement recorded", false, "Saving logon banner user accepted time",
     -2, true},
    {"application: connect request again", false, "Request to start vpn connection with default profile", -2,
     true},
    {"VPN service: \"VPNConnect\" read again", false, "VPN Service Request for Message - ", -2, true},
    {"VPN service: start again", false, "Starting vpn connection", -2, true},
    {"VPN service: password start (vendor data)", false, "Starting password based VPN connection", -2, false},
    {"VPN service: status 1 read", false, "ConnectionState-VPNStatusConnecting", 1, false},
    {"application: state 1 shown", true, "state 1 shown", -2, false},
    {"VPN service: status 2 read", false, "ConnectionState-VPNStatusConnected ", 2, false},
    {"application: state 2 reported", true, "state 2 reported", -2, false},
    {"application: \"VPN Connected\" shown", true, "state 2 shown", -2, false},
};

// The first line from index from on that the step matches; lines.size() for none.
std::size_t FindStep(const std::vector<TimedLine>& lines, std::size_t from, const StepSpec& spec)
{
    // Gives an index instead of a pointer, so the caller can go on behind the match and compare
    // which of two steps comes first.
    std::size_t i = from;
    while (i < lines.size() &&
           (lines[i].stamp != spec.stamp || lines[i].text.find(spec.text) == std::string::npos))
        ++i;
    return i;
}

} // namespace

std::vector<TimedLine> ParseDriver(const std::string& text)
{
    std::vector<TimedLine> out;
    std::istringstream in(text);
    std::string line;
    static const std::string kStamp = "time: ";
    while (std::getline(in, line)) {
        TimedLine l;
        if (line.compare(0, kStamp.size(), kStamp) == 0) {
            const std::size_t n = ReadMs(line, kStamp.size(), &l.ms);
            // In "time: 12.345 state 1 shown" the prefix and the number take 6 characters each, so
            // the space must be at 12 and the text starts at 13.
            if (n == 0 || kStamp.size() + n >= line.size() || line[kStamp.size() + n] != ' ')
                continue;
            l.stamp = true;
            l.text = line.substr(kStamp.size() + n + 1);
        } else if (!line.empty() && line[0] == '[') {
            const std::size_t n = ReadMs(line, 1, &l.ms);
            // Makes sure two characters are left for "] " after the number. In "[12.345] text"
            // they sit at 7 and 8, and the text starts at 9.
            if (n == 0 || 1 + n + 1 >= line.size() || line.compare(1 + n, 2, "] ") != 0)
                continue;
            l.text = line.substr(1 + n + 2);
        } else {
            continue;
        }
        out.push_back(std::move(l));
    }
    return out;
}

bool ReadScriptedStatuses(const std::string& scriptJson, std::size_t startIndex,
                          std::vector<ScriptedStatus>* out, std::string* error)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value script;
    std::string why;
    // *out is still untouched when this fails; it is cleared only once the script has parsed.
    if (!reader->parse(scriptJson.data(), scriptJson.data() + scriptJson.size(), &script, &why) ||
        !script.isObject()) {
        *error = "the script is no JSON object" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    const Json::Value& starts = script["starts"];
    // An entry of "starts" applies to the start with that index; beyond its end, or without such a
    // list, "start" serves. With two entries, index 2 therefore falls back to "start".
    const Json::Value& steps = starts.isArray() && startIndex < starts.size()
                                   ? starts[Json::ArrayIndex(startIndex)]
                                   : script["start"];
    out->clear();
    // A script that says nothing about this start is valid and gives an empty list.
    if (steps.isNull())
        return true;
    if (!steps.isArray()) {
        *error = "the start of the script is no list of steps";
        return false;
    }
    // Waits add up until a step with a status takes them: afterMs 200 alone, then afterMs 300 with
    // status 1, gives status 1 after 500. Waits behind the last status are not reported.
    double pending = 0;
    for (const Json::Value& step : steps) {
        if (!step.isObject()) {
            *error = "a step of the start is no object";
            return false;
        }
        if (step.isMember("afterMs")) {
            if (!step["afterMs"].isNumeric() || step["afterMs"].asDouble() < 0) {
                *error = "a step's afterMs is no number of milliseconds";
                return false;
            }
            pending += step["afterMs"].asDouble();
        }
        if (step.isMember("status")) {
            if (!step["status"].isInt()) {
                *error = "a step's status is no number";
                return false;
            }
            out->push_back({step["status"].asInt(), pending});
            pending = 0;
        }
    }
    return true;
}

double VPNConnect::Scripted() const
{
    double sum = 0;
    for (const ConnectStep& s : steps)
        sum += s.scripted;
    return sum;
}

double VPNConnect::FixedWaits() const
{
    // ReadVPNConnect enters 0 for every step, in keeping with RoadWaits, whose entries place the
    // waits outside the measured road.
    double sum = 0;
    for (const ConnectStep& s : steps)
        sum += s.fixedWait;
    return sum;
}

const std::vector<RoadWait>& RoadWaits()
{
    // Built on the first call and shared by later ones, so the reference outlives the call. The
    // entries are descriptions and take no part in the sums.
    static const std::vector<RoadWait> waits = {
        {"detection before the request (port probes up to 3 s each)",
         "before the request: the driver presses connect once the network is untrusted"},
        {"logon banner agreement", "none: the profile has no banner text, the agreement is recorded and the "
                                   "request sent again at once"},
        {"reconnect delay", "none: a reconnect follows the next disconnect at once"},
        {"session timer (every 1 s while connected)", "created after state 2 is reported"},
        {"window hidden 2 s after status 2", "after \"VPN Connected\""},
    };
    return waits;
}

VPNConnect ReadVPNConnect(const std::vector<TimedLine>& lines, const std::vector<ScriptedStatus>& script)
{
    VPNConnect c;
    std::size_t from = 0;
    // Scripted time waits in front of the status that ends it; a status the
    // road does not read (say 3 before 1) hands its time on to the next one.
    std::size_t nextScripted = 0;
    double carried = 0;
    for (const StepSpec& spec : kSteps) {
        const std::size_t i = FindStep(lines, from, spec);
        if (spec.optional) {
            // Stepping to the next row works because spec is a reference into kSteps itself. The
            // scan ends because the table's last row is not optional; keep it that way.
            const StepSpec* next = &spec + 1;
            while (next->optional)
                ++next;
            // An optional step counts only when its line comes before that of the next required
            // step. Found at index 40 with the required one at 25, it belongs to something later
            // and is skipped, and from stays put. If neither is found, both are lines.size() and
            // it is skipped too.
            if (i >= FindStep(lines, from, *next))
                continue;
        } else if (i == lines.size()) {
            c.missing = spec.name;
            return c;
        }
        ConnectStep step{spec.name, lines[i].ms, 0, 0};
        if (spec.status != -2) {
            // With a script of 3 after 100, 1 after 200 and 2 after 400, the step for status 1
            // gets 100 + 200 = 300 and the step for status 2 gets 400.
            while (nextScripted < script.size() && script[nextScripted].status != spec.status)
                carried += script[nextScripted++].afterMs;
            // When the script has no such status left, the step keeps 0 and the carried time is
            // dropped.
            if (nextScripted < script.size())
                step.scripted = carried + script[nextScripted++].afterMs;
            carried = 0;
        }
        // The first row is required, so the start is the time of the connect request.
        if (c.steps.empty())
            c.start = step.ms;
        c.steps.push_back(step);
        // Going on behind the match keeps one line from serving two steps; "Starting vpn
        // connection" stands in the table twice and would otherwise match the same line again.
        from = i + 1;
    }
    // Counts the bracketed log lines from the request to the last step, both ends included.
    for (const TimedLine& l : lines)
        if (!l.stamp && l.ms >= c.start && l.ms <= c.steps.back().ms)
            ++c.logLines;
    return c;
}

std::vector<Gap> LongestGaps(const std::vector<TimedLine>& lines, const VPNConnect& connect,
                             std::size_t count)
{
    std::vector<Gap> gaps;
    // Leaves before steps.back() is read, since an incomplete connect has no end to measure to.
    if (!connect.Complete())
        return gaps;
    const double end = connect.steps.back().ms;
    const TimedLine* previous = nullptr;
    for (const TimedLine& l : lines) {
        if (l.ms < connect.start || l.ms > end)
            continue;
        if (previous) {
            // A status read at 1500 after a line at 1000 with 450 scripted leaves a gap of 50.
            // Comparing doubles for equality works because the step's time was copied from its
            // line without arithmetic.
            double length = l.ms - previous->ms;
            // The plug-in's scripted wait is no local time.
            for (const ConnectStep& s : connect.steps)
                if (s.scripted > 0 && s.ms == l.ms)
                    length -= s.scripted;
            gaps.push_back({length, previous->text, l.text});
        }
        // Lines outside the window never get here, so the first gap starts at a line of the
        // connect itself.
        previous = &l;
    }
    // Longest first; the stable sort keeps gaps of equal length in log order, so the cut below
    // gives the same result each time.
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    if (gaps.size() > count)
        gaps.resize(count);
    return gaps;
}

} // namespace system_bench
