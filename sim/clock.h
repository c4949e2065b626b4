// Time of the simulated machine: real monotonic time, or a virtual clock for
// deterministic tests that moves only when a timer is read or someone sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sim {

class Clock {
public:
    explicit Clock(bool isVirtual = false, std::uint64_t tickNs = 1000);

    bool IsVirtual() const { return virtual_; }
    // Nanoseconds since the machine was built; reading does not move a virtual clock.
    std::uint64_t NowNs() const;
    // A timer read (PM timer, HPET, TSC, performance counter): a virtual clock moves on
    // by one tick first, so that polling loops always make progress.
    std::uint64_t TimerReadNs();
    // Sleeping moves a virtual clock by the sleep time; a real one really sleeps.
    void Sleep(std::uint32_t ms);
    // Moves a virtual clock forward (no effect on real time).
    void Advance(std::uint64_t ns);

private:
    bool virtual_;
    std::uint64_t tickNs_;
    std::atomic<std::uint64_t> virtualNs_{0};
    std::chrono::steady_clock::time_point start_;
};

}  // namespace sim
