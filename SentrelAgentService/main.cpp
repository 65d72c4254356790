#include "SentrelAgentService/ServiceStart.h"
#include "common/CommandLine/CommandLine.h"
#include "platform/ProcessInfo/PeerProcess.h"

namespace {

const qs_cli::CommandLine kCommandLine{
    "QuillgateSentrelAgentService",
    "",
    "The headless agent service: when agent.conf asks for the agent, it runs the agent\n"
    "core for every interface and serves agent-service clients on 127.0.0.1:25428\n"
    "until SIGTERM or SIGINT. Its logging is configured by\n"
    "macagent_sentrel_service_log.xml of the configuration folder (info lines with their\n"
    "date to standard output without it). Settings come from the environment.",
    {},
    false,
    false};

} // namespace

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    if (const std::optional<int> status = qs_cli::StandardOptions(argc, argv, kCommandLine))
        return *status;
    return agent_service::RunAgentService();
}
