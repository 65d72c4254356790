// Runs the per-user helper with one command word in the console user's
// context and hands back its reply text. The helper is started only when
// someone is at the console (never as root) and only after its code signature
// verifies; the command line is the run-as-user form with the helper's path
// and the command word each as one shell word, and the run has a time-out.
// A reply longer than "AgentHelperReplyCap" is refused before decoding.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "OesisSDKWrapper/OesisBase/OesisVirtualMachineTypes.h"

namespace VELMAR_COMMON {
class Logger;
}

class CAgentHelperCommand {
public:
    static constexpr std::chrono::seconds kTimeout{60};

    // The helper's path as one word (without the quotes of the path form).
    static std::string HelperPath();
    // The command line that runs word as user (not empty).
    static std::string CommandLine(const std::string& user, const std::string& word);
    // True with the helper's output when it ran, ended in time and printed a
    // reply within the cap; failures are logged on log with the operation.
    static bool Run(const std::string& word, std::string& output, const VELMAR_COMMON::Logger& log,
                    const wchar_t* operation);
    // Appends the guests of an enumVMsResponse, mapped to the SDK's record;
    // throws the codec's failure text.
    static void DecodeGuests(const std::string& reply, std::vector<OesisVirtualMachineInfo>& guests);
};
