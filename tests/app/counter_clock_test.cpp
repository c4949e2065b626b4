// Clock measurement from unhalted-cycle counters: the arithmetic, the per-index states,
// and the simulated machine's counters against its workload.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

#include "app/counter_clock.h"
#include "../sim/sim_fixture.h"

namespace {

struct SnapCase {
    float clock, min, bus;
    ClockGrid grid;
    float m, snapped;
};

TEST(CounterClockMathTest, FloorAndGridSnapping) {
    const SnapCase cases[] = {
        {3412.0f, 16.0f, 100.0f, ClockGrid::kWhole, 34.0f, 3400.0f},  // Sandy Bridge
        {1200.0f, 16.0f, 100.0f, ClockGrid::kWhole, 16.0f, 1600.0f},  // raised to the floor
        {2663.0f, 6.0f, 266.66f, ClockGrid::kHalf, 10.0f, 10.0f * 266.66f},  // Core 2, model 23
        {2540.0f, 6.0f, 266.66f, ClockGrid::kHalf, 9.5f, 9.5f * 266.66f},
        {2540.0f, 6.0f, 266.66f, ClockGrid::kWhole, 10.0f, 10.0f * 266.66f},  // Core 2 below 23
        {2795.0f, 4.0f, 200.0f, ClockGrid::kHalf, 14.0f, 2800.0f},  // AMD
        {2905.0f, 4.0f, 200.0f, ClockGrid::kHalf, 14.5f, 2900.0f},
        {3450.0f, 16.0f, 100.0f, ClockGrid::kWhole, 35.0f, 3500.0f},  // halves go up
    };
    for (const SnapCase& c : cases) {
        float m = 0.0f;
        const float floor = ClockFloor(c.min, c.bus, -1.0f);
        EXPECT_FLOAT_EQ(SnapClock(c.clock, floor, c.bus, c.grid, &m), c.snapped) << c.clock;
        EXPECT_FLOAT_EQ(m, c.m) << c.clock;
    }
    float m = 0.0f;
    EXPECT_EQ(SnapClock(1234.5f, -1.0f, 100.0f, ClockGrid::kWhole, &m), 1234.5f);  // floor unknown
    EXPECT_EQ(m, -1.0f);
}

TEST(CounterClockMathTest, FloorIsCappedByTheMeasuredClock) {
    EXPECT_FLOAT_EQ(ClockFloor(16.0f, 100.0f, 1500.0f), 1500.0f);
    EXPECT_FLOAT_EQ(ClockFloor(16.0f, 100.0f, 3400.0f), 1600.0f);
    EXPECT_FLOAT_EQ(ClockFloor(16.0f, 100.0f, -1.0f), 1600.0f);
    EXPECT_EQ(ClockFloor(-1.0f, 100.0f, 3400.0f), -1.0f);
    EXPECT_EQ(ClockFloor(16.0f, -1.0f, 3400.0f), -1.0f);
}

TEST(CounterClockMathTest, TimerWrapsOnce) {
    EXPECT_EQ(TimerInterval(16777000.0, 200.0, 16777215.0), 415.0);
    EXPECT_EQ(TimerInterval(1000.0, 5000.0, 16777215.0), 4000.0);
}

// Scripted registers and timer.
class FakeSource : public CClockSource {
public:
    int ReadMsr(std::uint32_t msr, std::uint32_t& high, std::uint32_t& low) override {
        if (failing.count(msr)) return 0;
        std::uint64_t v = msr == counterMsr ? counter : regs[msr];
        high = std::uint32_t(v >> 32), low = std::uint32_t(v);
        return 1;
    }
    int WriteMsr(std::uint32_t msr, std::uint32_t high, std::uint32_t low) override {
        regs[msr] = (std::uint64_t(high) << 32) | low;
        ++writes;
        return 1;
    }
    bool HasTimer() override { return hasTimer; }
    int ReadTimer(double& count) override {
        if (!timerOk) return 0;
        count = timer;
        return 1;
    }
    void FloorInputs(float& minMultiplier, float& bus) override { minMultiplier = min, bus = busMhz; }
    float MeasureCoreClock() override {
        ++capMeasures;
        return cap;
    }
    std::uint64_t NowMs() override { return nowMs; }

    // One sample period of ms at mhz: the counter and the timer move on.
    void Run(double ms, double mhz) {
        counter += std::uint64_t(mhz * 1000.0 * ms);
        timer = std::fmod(timer + 3579545.0 * ms / 1000.0, 16777216.0);
        timer = std::floor(timer);
        nowMs += std::uint64_t(ms);
    }

    std::map<std::uint32_t, std::uint64_t> regs;
    std::map<std::uint32_t, int> failing;
    std::uint32_t counterMsr = 0x30A;
    std::uint64_t counter = 1000000, nowMs = 1000;
    double timer = 16000000.0;  // wraps during the test
    bool hasTimer = true, timerOk = true;
    float min = 16.0f, busMhz = 100.0f, cap = 3800.0f;
    int capMeasures = 0, writes = 0;
};

const CounterPath kSandy{CounterPath::kIntelFixed, ClockGrid::kWhole};
const CounterPath kAmd{CounterPath::kAmdPmc0, ClockGrid::kHalf};

TEST(CounterClockTest, FirstSampleSetsUpThenClocksFollow) {
    FakeSource s;
    s.regs[0x38F] = 0x000000000000000Full, s.regs[0x38D] = 0x3;
    CCounterClock c;
    float m = 7.0f;
    EXPECT_EQ(c.Measure(3, kSandy, s, &m), -1.0f);
    EXPECT_EQ(m, -1.0f);
    EXPECT_EQ(s.regs[0x38F], 0x000000060000000Full);  // fixed counters 1 and 2 enabled
    EXPECT_EQ(s.regs[0x38D], 0x333u);                  // counting in every ring
    for (int i = 0; i < 200; ++i) {                     // 10 s across the timer's wraps
        s.Run(50, 3412.0);
        ASSERT_FLOAT_EQ(c.Measure(3, kSandy, s, &m), 3400.0f) << i;
        ASSERT_EQ(m, 34.0f);
    }
    EXPECT_EQ(s.writes, 2);  // the set-up is done once
    // The cap is measured again about every 500 ms, not at every sample.
    EXPECT_GE(s.capMeasures, 19);
    EXPECT_LE(s.capMeasures, 21);
    s.Run(50, 1200.0);
    EXPECT_FLOAT_EQ(c.Measure(3, kSandy, s, &m), 1600.0f);  // raised to the floor
    EXPECT_FALSE(c.IsSetUp(2));
}

TEST(CounterClockTest, AmdCountsUserAndKernelCycles) {
    FakeSource s;
    s.counterMsr = 0xC0010004;
    s.min = 4.0f, s.busMhz = 200.0f;
    CCounterClock c;
    float m = 0.0f;
    EXPECT_EQ(c.Measure(0, kAmd, s, &m), -1.0f);
    // AMD BKDG: PerfEvtSel bit 16 user, bit 17 kernel, bit 22 enable; event 0x76.
    EXPECT_EQ(s.regs[0xC0010000], 0x430076u);
    s.Run(50, 2905.0);
    EXPECT_FLOAT_EQ(c.Measure(0, kAmd, s, &m), 2900.0f);
    EXPECT_EQ(m, 14.5f);
}

TEST(CounterClockTest, FailuresLeaveTheIndexAsItWas) {
    FakeSource s;
    CCounterClock c;
    float m = 5.0f;
    s.hasTimer = false;
    EXPECT_EQ(c.Measure(0, kSandy, s, &m), -1.0f);
    EXPECT_EQ(s.writes, 0);
    EXPECT_EQ(m, 5.0f);
    s.hasTimer = true;
    s.failing[0x38D] = 1;
    EXPECT_EQ(c.Measure(0, kSandy, s, &m), -1.0f);
    EXPECT_FALSE(c.IsSetUp(0));
    s.failing.clear();
    s.failing[0x30A] = 1;
    EXPECT_EQ(c.Measure(0, kSandy, s, &m), -1.0f);
    EXPECT_FALSE(c.IsSetUp(0));
    s.failing.clear();
    EXPECT_EQ(c.Measure(0, kSandy, s, &m), -1.0f);  // first reading
    EXPECT_TRUE(c.IsSetUp(0));
    s.Run(50, 2000.0);
    s.timerOk = false;
    m = 5.0f;
    EXPECT_EQ(c.Measure(0, kSandy, s, &m), -1.0f);
    EXPECT_EQ(m, 5.0f);
    s.timerOk = true;
    s.Run(50, 2000.0);  // spans both periods
    EXPECT_FLOAT_EQ(c.Measure(0, kSandy, s, &m), 2000.0f);
    EXPECT_EQ(c.Measure(40, kSandy, s, &m), -1.0f);
}

TEST(CounterClockTest, LongGapOrWrappedCounterDropsTheSample) {
    FakeSource s;
    CCounterClock c;
    float m = 0.0f;
    c.Measure(1, kSandy, s, &m);
    s.Run(5000, 3400.0);  // longer than the timer's wrap: its count says 0.31 s
    EXPECT_EQ(c.Measure(1, kSandy, s, &m), -1.0f);
    EXPECT_EQ(m, -1.0f);
    s.Run(50, 3400.0);  // re-primed by the dropped sample
    EXPECT_FLOAT_EQ(c.Measure(1, kSandy, s, &m), 3400.0f);
    s.counter = 10;  // the counter was reset
    s.Run(50, 3400.0);
    EXPECT_EQ(c.Measure(1, kSandy, s, &m), -1.0f);
    s.Run(50, 3400.0);
    EXPECT_FLOAT_EQ(c.Measure(1, kSandy, s, &m), 3400.0f);
}

// The simulated Core 2 machine's fixed counter against its workload, through the driver's
// requests: 2 s at ratio 6 and 5 % busy, 2 s at ratio 9 fully busy, 1 s at 8.5 and 60 %.
class SimSource : public CClockSource {
public:
    SimSource(simtest::Device& d, sim::Machine& m) : d_(d), m_(m) {}
    int ReadMsr(std::uint32_t msr, std::uint32_t& high, std::uint32_t& low) override {
        std::uint64_t v = 0;
        if (!d_.ReadMsr(cpu, msr, v)) return 0;
        high = std::uint32_t(v >> 32), low = std::uint32_t(v);
        return 1;
    }
    int WriteMsr(std::uint32_t msr, std::uint32_t high, std::uint32_t low) override {
        return d_.WriteMsr(cpu, msr, (std::uint64_t(high) << 32) | low);
    }
    bool HasTimer() override { return true; }
    int ReadTimer(double& count) override {
        std::uint32_t v = 0;
        if (!d_.ReadPort(m_.PmTimerPort(), v)) return 0;
        count = double(v & 0xFFFFFF);
        return 1;
    }
    void FloorInputs(float& minMultiplier, float& bus) override { minMultiplier = 6.0f, bus = 333.33f; }
    float MeasureCoreClock() override { return 3000.0f; }
    std::uint64_t NowMs() override { return m_.GetClock().NowNs() / 1000000; }
    int cpu = 0;

private:
    simtest::Device& d_;
    sim::Machine& m_;
};

class CounterClockSimTest : public simtest::SimMachineTest {};

TEST_F(CounterClockSimTest, Core2ClocksFollowTheWorkload) {
    Open("core2");
    SimSource source(D(), P().GetMachine());
    CCounterClock c;
    const CounterPath core2{CounterPath::kIntelFixed, ClockGrid::kHalf};  // Yorkfield, model 23
    for (int cpu = 0; cpu < 4; ++cpu) {
        source.cpu = cpu;
        float m = 0.0f;
        EXPECT_EQ(c.Measure(cpu, core2, source, &m), -1.0f);
    }
    struct Expect {
        int fromMs, toMs;
        float m;
    };
    // Ratio 6 at 5 % busy reads about 100 MHz and is raised to the floor 6 x 333.33;
    // 8.5 at 60 % reads 1700 MHz, also below the floor.
    const Expect expected[] = {{100, 1950, 6.0f}, {2100, 3950, 9.0f}, {4100, 4950, 6.0f}};
    for (int t = 50; t < 5000; t += 50) {
        P().GetMachine().GetClock().Advance(50000000ull);
        for (int cpu = 0; cpu < 4; ++cpu) {
            source.cpu = cpu;
            float m = 0.0f;
            const float clock = c.Measure(cpu, core2, source, &m);
            for (const Expect& e : expected)
                if (t >= e.fromMs && t <= e.toMs) {
                    EXPECT_EQ(m, e.m) << "t=" << t << " cpu " << cpu;
                    EXPECT_NEAR(clock, e.m * 333.33f, 0.01f) << "t=" << t;
                }
        }
    }
}

}  // namespace
