#include "common/SystemUtils/Clock.h"

#include <atomic>

#include <boost/thread/thread.hpp>

namespace VELMAR_COMMON {

namespace {

class RealClock final : public IClock {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point SteadyNow() const override
    {
        return std::chrono::steady_clock::now();
    }
    void Sleep(std::chrono::milliseconds d) override
    {
        if (d.count() > 0)
            boost::this_thread::sleep_for(boost::chrono::milliseconds(d.count()));
    }
};

RealClock g_realClock;
std::atomic<IClock*> g_clock{&g_realClock};

} // namespace

IClock& GetClock()
{
    return *g_clock.load(std::memory_order_acquire);
}

void SetClock(IClock* clock)
{
    g_clock.store(clock ? clock : &g_realClock, std::memory_order_release);
}

} // namespace VELMAR_COMMON
