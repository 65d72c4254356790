#include "Tavio/common/tavioprofile/DownloadClock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace Tavio {

namespace {

std::atomic<double (*)()> s_clock{nullptr};
std::atomic<long (*)()> s_random{nullptr};

} // namespace

std::string DownloadTimeNow()
{
    double (*clock)() = s_clock.load();
    const double seconds =
        clock ? clock()
              : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    return text;
}

void SetDownloadClock(double (*clock)())
{
    s_clock.store(clock);
}

long ProfileRandom()
{
    long (*source)() = s_random.load();
    const long value = source ? source() : random();
    return value < 0 ? -(value + 1) : value;
}

void SetProfileRandom(long (*source)())
{
    s_random.store(source);
}

} // namespace Tavio
