// Thread CPU time and medians for benchmarks that time steps on their own: on
// a loaded machine the wall time of one step is mostly other processes' turns.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench_clock {

inline double ThreadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace bench_clock
