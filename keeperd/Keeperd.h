// keeperd's start-up sequence and its SIGTERM handling.
//
// SIGTERM is blocked in every thread before anything is loaded, so the
// threads of the hosted library inherit the block; once the library is
// started, one signal thread takes it and stops the library. When nothing is
// hosted the block is lifted and SIGTERM keeps its default action.
#pragma once

namespace keeperd {

// Whether the posture service is hosted in an application mode (2 agent only,
// 3 agent and VPN client).
inline bool HostsPostureService(int mode)
{
    return (mode & ~1) == 2;
}

// The daemon: start-up, then waits for ever (returns 0 if it ever does).
int RunKeeperd();

} // namespace keeperd
