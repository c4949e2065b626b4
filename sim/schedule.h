// A logical processor's workload: repeating steps of (clock, busy fraction) and the
// integrals the counters are made of. Immutable once built, so any thread may read it.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct WorkloadStep {
    double durationMs = 1000.0;
    double mhz = 0.0;         // the clock; 0 means multiplier x bus clock
    double multiplier = 0.0;
    double busy = 1.0;        // fraction of the time not halted, 0..1
};

struct ScheduleState {
    double actual = 0.0;     // unhalted core cycles since time 0
    double reference = 0.0;  // unhalted cycles at the nominal clock since time 0
    double mhz = 0.0;        // the clock at that time
    double busy = 0.0;
};

class Schedule {
public:
    Schedule() = default;
    // capMhz > 0 caps every step's clock (turbo switched off).
    Schedule(const std::vector<WorkloadStep>& steps, double busMhz, double nominalMhz, double capMhz);
    ScheduleState At(std::uint64_t ns) const;

private:
    struct Step {
        std::uint64_t start, length;
        double mhz, busy;
        double actualBefore, referenceBefore;  // integrals at the step's start
    };
    std::vector<Step> steps_;
    std::uint64_t period_ = 0;
    double actualPeriod_ = 0.0, referencePeriod_ = 0.0;
    double nominalMhz_ = 0.0;
};

}  // namespace sim
