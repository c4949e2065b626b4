/*
 * Turns a list of workload steps into running cycle totals that can be read at any time. The
 * constructor stores with each step the totals reached at its start, plus the totals of one whole
 * period. At() then needs only the completed periods, the current step's stored totals and the
 * part of that step already passed.
 */
#include "sim/schedule.h"

#include <algorithm>

namespace sim {

Schedule::Schedule(const std::vector<WorkloadStep>& steps, double busMhz, double nominalMhz, double capMhz)
    : nominalMhz_(nominalMhz) {
    double actual = 0.0, reference = 0.0;
    std::uint64_t at = 0;
    for (const auto& s : steps) {
        double mhz = s.mhz > 0.0 ? s.mhz : s.multiplier * busMhz;
        if (capMhz > 0.0 && mhz > capMhz) mhz = capMhz;
        if (mhz < 0.0) mhz = 0.0;
        double busy = std::clamp(s.busy, 0.0, 1.0);
        // At least 1000 ns, so a step of zero or negative duration still moves time on and the
        // period can't be 0.
        auto length = std::uint64_t(std::max(s.durationMs, 0.001) * 1e6);
        steps_.push_back({at, length, mhz, busy, actual, reference});
        // cycles = MHz x ns / 1000
        actual += mhz * busy * double(length) / 1000.0;
        reference += nominalMhz * busy * double(length) / 1000.0;
        at += length;
    }
    if (steps_.empty()) {  // idle at the nominal clock
        steps_.push_back({0, 1000000000ull, nominalMhz, 0.0, 0.0, 0.0});
        at = 1000000000ull;
    }
    period_ = at;
    actualPeriod_ = actual;
    referencePeriod_ = reference;
}

ScheduleState Schedule::At(std::uint64_t ns) const {
    ScheduleState s;
    // Only a default-constructed schedule has period 0; it reads as all zeros.
    if (period_ == 0) return s;
    const std::uint64_t rounds = ns / period_;
    const std::uint64_t rest = ns % period_;
    // Steps are few: a short scan beats anything clever.
    const Step* step = &steps_.front();
    for (const auto& st : steps_) {
        if (st.start > rest) break;
        step = &st;
    }
    const double into = double(rest - step->start);
    s.mhz = step->mhz;
    s.busy = step->busy;
    // One 1000 ms step at 2000 MHz, half busy, makes 1e9 cycles per period. At 2.5 s that is 2 x
    // 1e9 + 2000 x 0.5 x 5e8 / 1000 = 2.5e9.
    s.actual = double(rounds) * actualPeriod_ + step->actualBefore + step->mhz * step->busy * into / 1000.0;
    s.reference = double(rounds) * referencePeriod_ + step->referenceBefore +
                  nominalMhz_ * step->busy * into / 1000.0;
    return s;
}

}  // namespace sim
