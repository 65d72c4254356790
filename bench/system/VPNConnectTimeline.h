// The time line of one VPN connect of the whole system, read from the lines
// of qs-vpndriver --timed ("time: <ms> <what>" and "[<ms>] <log line>", the
// monotonic clock in milliseconds) and the tunnel plug-in's script: the steps
// from the connect request to "VPN Connected", the plug-in's scripted delays
// on the way and the local processing left. Parsing only; the caller reads
// the files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace system_bench {

struct TimedLine {
    double ms = 0;
    bool stamp = false; // a "time:" line of the driver; otherwise a log line
    std::string text;   // the line without its time
};

// The driver's lines that carry a time; the others are left out.
std::vector<TimedLine> ParseDriver(const std::string& text);

// One status step of a scripted start and the scripted time before it: the
// "afterMs" of every step since the status step before it.
struct ScriptedStatus {
    int status = 0;
    double afterMs = 0;
};

// The status steps of the start with index startIndex (0: the first start of
// the plug-in) of a script: its entry in "starts" when there is one, else
// "start". False with the reason when the script is no JSON object of that
// form.
bool ReadScriptedStatuses(const std::string& scriptJson, std::size_t startIndex,
                          std::vector<ScriptedStatus>* out, std::string* error);

struct ConnectStep {
    std::string name;
    double ms = -1;       // -1: not seen
    double scripted = 0;  // the plug-in's scripted delay inside the step
    double fixedWait = 0; // the specified fixed waits inside the step
};

struct VPNConnect {
    double start = 0; // the connect request
    std::vector<ConnectStep> steps;
    std::string missing; // the first step that did not happen
    std::size_t logLines = 0;

    bool Complete() const { return missing.empty(); }
    double Wall() const { return steps.empty() ? 0 : steps.back().ms - start; }
    double Scripted() const;
    double FixedWaits() const;
    double Local() const { return Wall() - Scripted() - FixedWaits(); }
};

// The specified fixed waits met after a connect request (a delay, poll or
// timer named by the design of the VPN client) and where they fall: none
// lies between the request and status 2.
struct RoadWait {
    const char* name;
    const char* where;
};
const std::vector<RoadWait>& RoadWaits();

// The first connect of the driver's lines, with the script's status steps.
VPNConnect ReadVPNConnect(const std::vector<TimedLine>& lines, const std::vector<ScriptedStatus>& script);

// The longest gaps between consecutive lines inside the connect, longest
// first: where the local time goes.
struct Gap {
    double ms = 0;
    std::string before;
    std::string after;
};
std::vector<Gap> LongestGaps(const std::vector<TimedLine>& lines, const VPNConnect& connect,
                             std::size_t count);

} // namespace system_bench
