// Registration of the remote-service connection through which the agent asks
// for a relaunch or an upgrade. Nothing is served through it yet: the hook
// keeps its place in the start-up sequence.
#pragma once

namespace keeperd {

// True when registered; a failure is logged and start-up goes on.
bool StartRemoteConnection();

} // namespace keeperd
