#include "SentrelAgentService/ServiceStart.h"
#include "platform/ProcessInfo/PeerProcess.h"

int main()
{
    qs_platform::ProtectThisProcess();
    return agent_service::RunAgentService();
}
