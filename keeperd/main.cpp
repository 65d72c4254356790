// keeperd: the root daemon that verifies and hosts the posture service.
#include "keeperd/Keeperd.h"
#include "platform/ProcessInfo/PeerProcess.h"

int main()
{
    qs_platform::ProtectThisProcess();
    return keeperd::RunKeeperd();
}
