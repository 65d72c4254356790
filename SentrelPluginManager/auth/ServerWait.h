// Waits that a policy server asks for (bounce delays, custom-script waits):
// range-checked against the setting "ServerDelayCapSecs" and slept on the
// clock seam in interruptible steps.
#pragma once

#include <cstdint>

namespace server_wait {

// The cap in seconds.
int64_t CapSecs();
// Sleeps seconds (nothing for 0 or less). False, with a log line naming
// caller and nothing waited, for a value over the cap. An interruption
// leaves by boost::thread_interrupted.
bool Sleep(int64_t seconds, const wchar_t* caller);

} // namespace server_wait
