// Runs one agent script for the posture service.
//
// The script file must lie inside the agent's folder (no "..", no link on the
// way) and carry a digest or a signer from the request. The file at path, or
// else the one at localPath (which is then also copied to path), is copied
// into a folder of the service's own and checked there; that copy runs.
//
// The command is split into words without a shell: single and double quotes
// group, while operators, expansions and redirections are refused. It must
// start with the script's path, or with an interpreter of the setting
// "AgentScriptInterpreters" followed by the path. The path word becomes the
// copy; with results, "posture_eval_results=<results>" is appended. Every
// word is quoted for the runner: "System" runs as the service, "User" as the
// console user (sudo -u). The reply carries the real exit status; success
// means exit status 0. A stop request ends the command as its time-out would.
#pragma once

#include <string>
#include <vector>

class CCustomScriptDetails;

namespace VELMAR_COMMON {
class CommandStop;
}

namespace MAC_AGENT {

struct AgentScriptOutcome {
    bool success = false;
    int exitCode = 256;
    std::string message;
    std::string output;
};

class AgentScriptRunner {
public:
    // results is already percent-encoded; empty for none. stop, when given,
    // may end the command early.
    AgentScriptOutcome Run(const CCustomScriptDetails& script, const std::string& results,
                           const VELMAR_COMMON::CommandStop* stop = nullptr);
};

} // namespace MAC_AGENT
