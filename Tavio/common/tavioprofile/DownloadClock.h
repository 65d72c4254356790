// The two seams of building a profile from a gateway document: the wall clock
// of "profile_download_time" and the random source of load balancing.
#pragma once

#include <string>

namespace Tavio {

// Seconds since 1970 in the form "%f".
std::string DownloadTimeNow();
// Replaces the wall clock (seconds since 1970); null restores it.
void SetDownloadClock(double (*clock)());

// A non-negative pseudo-random number of the process's generator.
long ProfileRandom();
// Replaces the generator; null restores it.
void SetProfileRandom(long (*random)());

} // namespace Tavio
