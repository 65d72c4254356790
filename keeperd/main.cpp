// keeperd: the root daemon that verifies and hosts the posture service.
#include "keeperd/Keeperd.h"

int main()
{
    return keeperd::RunKeeperd();
}
