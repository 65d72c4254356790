// QuillgateAgentHelper: one command per run in the context of the user who
// starts it; the reply on standard output.
#include "MacAgentHelper/HelperMain.h"
#include "platform/ProcessInfo/PeerProcess.h"

int main(int argc, char** argv)
{
    qs_platform::ProtectThisProcess();
    return agent_helper::RunAgentHelper(argc, argv);
}
