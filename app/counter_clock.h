// Clock of one logical processor from an unhalted-cycle counter against the ACPI
// power-management timer, made plausible by the lowest clock the processor runs at and
// snapped to its family's multiplier grid.
#pragma once

#include <cstdint>

// The multiplier grid a class snaps to.
enum class ClockGrid { kWhole, kHalf };

// One sample's inputs from the library, on the processor being measured.
class CClockSource {
public:
    virtual ~CClockSource() = default;
    virtual int ReadMsr(std::uint32_t msr, std::uint32_t& high, std::uint32_t& low) = 0;
    virtual int WriteMsr(std::uint32_t msr, std::uint32_t high, std::uint32_t low) = 0;
    virtual bool HasTimer() = 0;
    // The PM timer's raw count; 0 when the read failed.
    virtual int ReadTimer(double& count) = 0;
    virtual double TimerFrequency() { return 3579545.0; }
    virtual double TimerWrap() { return 16777215.0; }
    // Minimum multiplier and bus clock of the package, -1.0 when unknown.
    virtual void FloorInputs(float& minMultiplier, float& bus) = 0;
    // The processor model's own clock measurement (busy-waits; taken seldom).
    virtual float MeasureCoreClock() = 0;
    // Milliseconds of a steady clock, for the age of the previous sample.
    virtual std::uint64_t NowMs() = 0;
};

// Which counter a vendor path reads and how it is set up on the first sample.
struct CounterPath {
    enum Kind { kIntelFixed, kAmdPmc0 } kind;
    ClockGrid grid;
};

// Timer counts between two raw readings, one wrap added when the count went down.
double TimerInterval(double previous, double current, double wrap);
// The floor min x bus, capped by the measured core clock; -1.0 when unknown.
float ClockFloor(float minMultiplier, float bus, float coreClock);
// Raises clock to the floor and snaps it to the grid; returns the clock, m the multiplier.
float SnapClock(float clock, float floor, float bus, ClockGrid grid, float* m);

// Per logical-processor state of the measurement (32 indexes).
class CCounterClock {
public:
    static constexpr int kSlots = 32;
    // How long a measured floor cap is used before it is measured again.
    static constexpr std::uint64_t kCapAgeMs = 500;
    // Longest gap between two samples that the 24-bit timer spans: it wraps after 4.69 s.
    static constexpr std::uint64_t kMaxGapMs = 4500;
    // AMD event select 0: unhalted cycles (0x76) in user and kernel mode, enabled.
    static constexpr std::uint32_t kAmdEventSelect = 0x430076;

    // One sample of index i; -1.0 when there is none. m is written as the steps say.
    float Measure(int i, const CounterPath& path, CClockSource& source, float* m);
    bool IsSetUp(int i) const { return i >= 0 && i < kSlots && prevCounter_[i] >= 0.0; }

private:
    int SetUp(const CounterPath& path, CClockSource& source);
    float Cap(int i, CClockSource& source);

    double prevCounter_[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    double prevTimer_[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::uint64_t prevMs_[kSlots] = {};
    float cap_[kSlots] = {};
    std::uint64_t capMs_[kSlots] = {};
    bool capValid_[kSlots] = {};
};
