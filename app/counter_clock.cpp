#include "app/counter_clock.h"

#include <cmath>

namespace {

constexpr std::uint32_t kPerfGlobalCtrl = 0x38F;
constexpr std::uint32_t kFixedCtrCtrl = 0x38D;
constexpr std::uint32_t kFixedCtr1 = 0x30A;  // unhalted core cycles
constexpr std::uint32_t kAmdPerfEvtSel0 = 0xC0010000;
constexpr std::uint32_t kAmdPerfCtr0 = 0xC0010004;

double Combined(std::uint32_t high, std::uint32_t low) { return double(high) * 4294967296.0 + double(low); }

}  // namespace

double TimerInterval(double previous, double current, double wrap) {
    double interval = current - previous;
    if (current < previous) interval += wrap;
    return interval;
}

float ClockFloor(float minMultiplier, float bus, float coreClock) {
    float floor = (bus > 0.0f && minMultiplier > 0.0f) ? minMultiplier * bus : -1.0f;
    if (floor > 0.0f && coreClock > 0.0f && floor > coreClock) floor = coreClock;
    return floor;
}

float SnapClock(float clock, float floor, float bus, ClockGrid grid, float* m) {
    if (floor <= 0.0f || bus <= 0.0f) {
        *m = -1.0f;
        return clock;
    }
    if (floor > clock) clock = floor;
    const double ratio = double(clock) / double(bus);
    const float snapped = grid == ClockGrid::kHalf ? float(0.5 * std::floor(2.0 * ratio + 0.5))
                                                   : float(std::floor(ratio + 0.5));
    clock = snapped * bus;
    *m = clock / bus;
    return clock;
}

int CCounterClock::SetUp(const CounterPath& path, CClockSource& source) {
    std::uint32_t high = 0, low = 0;
    if (path.kind == CounterPath::kAmdPmc0) {
        if (!source.ReadMsr(kAmdPerfEvtSel0, high, low)) return 0;
        source.WriteMsr(kAmdPerfEvtSel0, 0, kAmdEventSelect);
        return 1;
    }
    // Intel SDM vol. 3B, 18.2: global enables of fixed counters 1 and 2 (bits 33, 34),
    // then both counting in every privilege level (fixed-counter control 0x330).
    if (source.ReadMsr(kPerfGlobalCtrl, high, low)) source.WriteMsr(kPerfGlobalCtrl, high | 6u, low);
    if (!source.ReadMsr(kFixedCtrCtrl, high, low)) return 0;
    source.WriteMsr(kFixedCtrCtrl, high, low | 0x330u);
    return 1;
}

float CCounterClock::Cap(int i, CClockSource& source) {
    const std::uint64_t now = source.NowMs();
    if (!capValid_[i] || now - capMs_[i] >= kCapAgeMs) {
        cap_[i] = source.MeasureCoreClock();
        capMs_[i] = now;
        capValid_[i] = true;
    }
    return cap_[i];
}

float CCounterClock::Measure(int i, const CounterPath& path, CClockSource& source, float* m) {
    if (i < 0 || i >= kSlots || m == nullptr || !source.HasTimer()) return -1.0f;
    if (prevCounter_[i] < 0.0 && !SetUp(path, source)) return -1.0f;
    std::uint32_t high = 0, low = 0;
    if (!source.ReadMsr(path.kind == CounterPath::kAmdPmc0 ? kAmdPerfCtr0 : kFixedCtr1, high, low)) return -1.0f;
    const double counter = Combined(high, low);
    double timer = 0.0;
    // A failed timer read gives no sample and keeps the previous readings.
    if (!source.ReadTimer(timer)) return -1.0f;
    const std::uint64_t now = source.NowMs();

    float clock = -1.0f, multiplier = -1.0f;
    if (prevCounter_[i] > 0.0) {
        const double interval = TimerInterval(prevTimer_[i], timer, source.TimerWrap());
        // Two readings within one timer count: wait for the next sample.
        if (interval <= 0.0) return -1.0f;
        // After a gap the timer may have wrapped more than once, and a counter that went
        // down was reset or wrapped: either gives an absurd clock, so start over.
        const bool usable = now - prevMs_[i] <= kMaxGapMs && counter >= prevCounter_[i];
        if (usable) {
            clock = float(source.TimerFrequency() * (counter - prevCounter_[i]) / interval / 1000000.0);
            float minMultiplier = -1.0f, bus = -1.0f;
            source.FloorInputs(minMultiplier, bus);
            const bool floorKnown = bus > 0.0f && minMultiplier > 0.0f;
            const float floor = ClockFloor(minMultiplier, bus, floorKnown ? Cap(i, source) : -1.0f);
            clock = SnapClock(clock, floor, bus, path.grid, &multiplier);
        }
    }
    prevCounter_[i] = counter;
    prevTimer_[i] = timer;
    prevMs_[i] = now;
    *m = multiplier;
    return clock;
}
