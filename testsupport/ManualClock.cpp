#include "testsupport/ManualClock.h"

namespace qs_test {

ManualClock::ManualClock(std::chrono::system_clock::time_point start)
    : m_wall(start), m_steady(std::chrono::steady_clock::time_point(std::chrono::hours(1)))
{
    VELMAR_COMMON::SetClock(this);
}

ManualClock::~ManualClock()
{
    VELMAR_COMMON::SetClock(nullptr);
}

std::chrono::system_clock::time_point ManualClock::Now() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wall;
}

std::chrono::steady_clock::time_point ManualClock::SteadyNow() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steady;
}

void ManualClock::Sleep(std::chrono::milliseconds d)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(d);
    m_wall += d;
    m_steady += d;
}

void ManualClock::Advance(std::chrono::milliseconds d)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wall += d;
    m_steady += d;
}

void ManualClock::SetWall(std::chrono::system_clock::time_point wall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wall = wall;
}

std::vector<std::chrono::milliseconds> ManualClock::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

} // namespace qs_test
