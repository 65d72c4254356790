// QuillgateAgentHelper: one command per run in the context of the user who
// starts it; the reply on standard output.
#include "MacAgentHelper/HelperMain.h"

int main(int argc, char** argv)
{
    return agent_helper::RunAgentHelper(argc, argv);
}
