// A clock that only moves when told to. Sleep() advances it at once and
// records the request, so code that sleeps runs without waiting.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "common/SystemUtils/Clock.h"

namespace qs_test {

class ManualClock : public VELMAR_COMMON::IClock {
public:
    // Installs itself as the process clock; the destructor restores the real one.
    explicit ManualClock(std::chrono::system_clock::time_point start =
                             std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    ~ManualClock() override;

    std::chrono::system_clock::time_point Now() const override;
    std::chrono::steady_clock::time_point SteadyNow() const override;
    void Sleep(std::chrono::milliseconds d) override;

    void Advance(std::chrono::milliseconds d);
    // Sets the wall clock alone, as a clock change does; steady time stays.
    void SetWall(std::chrono::system_clock::time_point wall);
    std::vector<std::chrono::milliseconds> Sleeps() const;

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_wall;
    std::chrono::steady_clock::time_point m_steady;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

} // namespace qs_test
