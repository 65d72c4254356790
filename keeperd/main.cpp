// keeperd: the root daemon that verifies and hosts the posture service.
#include "common/CommandLine/CommandLine.h"
#include "keeperd/Keeperd.h"
#include "platform/ProcessInfo/PeerProcess.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "keeperd",
    "",
    "The agent's root daemon: it serves the remote-service channel and, when agent.conf\n"
    "asks for the agent, verifies and hosts the posture service (127.0.0.1:25427) until\n"
    "SIGTERM. Its lines go to the system log and, dated, to standard output, as do the\n"
    "posture service's, whose levels macsentrelbackend_log.xml of the configuration\n"
    "folder sets.\n"
    "Settings come from the environment (QS_ROOT_FOLDER and the rest).",
    {},
    false,
    false};

} // namespace

int main(int argc, char** argv)
{
    // Comes first, so the call also covers a run that ends inside StandardOptions.
    qs_platform::ProtectThisProcess();
    // A status means the options have already settled the run, and it becomes the exit code. An
    // empty optional lets the start go on, and then RunKeeperd's own result ends the process.
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    return keeperd::RunKeeperd();
}
