/*
 * Gives real steady time or a simulated count of nanoseconds, chosen once at construction; virtual
 * time is one atomic counter that timer reads, sleeps and Advance add to.
 */
#include "sim/clock.h"

#include <thread>

namespace sim {

Clock::Clock(bool isVirtual, std::uint64_t tickNs)
    : virtual_(isVirtual), tickNs_(tickNs), start_(std::chrono::steady_clock::now()) {}

std::uint64_t Clock::NowNs() const {
    if (virtual_) return virtualNs_.load(std::memory_order_acquire);
    auto d = std::chrono::steady_clock::now() - start_;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

std::uint64_t Clock::TimerReadNs() {
    // fetch_add returns the value before the step, so the tick is added again to return the time
    // after it.
    if (virtual_) return virtualNs_.fetch_add(tickNs_, std::memory_order_acq_rel) + tickNs_;
    return NowNs();
}

void Clock::Sleep(std::uint32_t ms) {
    if (virtual_) {
        Advance(std::uint64_t(ms) * 1000000u);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Clock::Advance(std::uint64_t ns) {
    if (virtual_) virtualNs_.fetch_add(ns, std::memory_order_acq_rel);
}

}  // namespace sim
