// QuillgateAgentHelper: one command per run in the context of the user who
// starts it; the reply on standard output.
#include "MacAgentHelper/HelperMain.h"
#include "common/CommandLine/CommandLine.h"
#include "platform/ProcessInfo/PeerProcess.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "QuillgateAgentHelper",
    "<command> [<argument>...]",
    "The agent's per-user helper: runs one command as the user who starts it and writes\n"
    "its reply and a line feed on standard output (an empty line for an unknown command).\n"
    "Commands: EnumerateVMs (evm), StopVirtualMachines (svm), PauseVirtualMachines (pvm),\n"
    "LaunchApplication (la) <path>, RelaunchSentrel (ro) [<seconds>].\n"
    "Its logging is configured by macagenthelper_log.xml of the configuration folder.",
    {},
    true,
    true};

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    return agent_helper::RunAgentHelper(argc, argv);
}
