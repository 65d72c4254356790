// The per-user helper's entry point: logging from "macagenthelper_log.xml"
// in the configuration folder, SIGTERM taken and ignored, one command from
// the command line, its reply and a line feed on standard output. The exit
// status is 0 on every path.
#pragma once

#include <cstdint>

namespace VELMAR_COMMON {
class Logger;
}

namespace agent_helper {

int RunAgentHelper(int argc, char** argv);
// "MacAgentHelper": the entry point's and the signal thread's logger.
VELMAR_COMMON::Logger& MainLog();

} // namespace agent_helper

// The parent of process pid from the kernel's process table; -1 when it
// cannot be read.
int32_t GetParentProcessID(int32_t pid);
