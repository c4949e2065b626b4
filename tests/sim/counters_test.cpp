// Counters move at the workload's rates (virtual clock, measured against the PM timer as
// the monitor measures them), only while enabled, and follow the turbo switch.
#include "sim_fixture.h"

namespace {

using simtest::SimMachineTest;

constexpr double kPmHz = 3579545.0;

class CounterRates : public SimMachineTest {
protected:
    struct Sample {
        std::vector<std::uint64_t> values;
        std::uint32_t pm;
    };
    Sample Take(int cpu, const std::vector<std::uint32_t>& msrs) {
        Sample s;
        for (auto m : msrs) s.values.push_back(Msr(cpu, m));
        EXPECT_TRUE(D().ReadPort(P().GetMachine().PmTimerPort(), s.pm));
        return s;
    }
    // MHz of every register over 100 ms of machine time.
    std::vector<double> Rates(int cpu, const std::vector<std::uint32_t>& msrs) {
        Sample a = Take(cpu, msrs);
        P().Sleep(100);
        Sample b = Take(cpu, msrs);
        double seconds = double((b.pm - a.pm) & 0xFFFFFF) / kPmHz;
        std::vector<double> mhz;
        for (std::size_t i = 0; i < msrs.size(); ++i) mhz.push_back(double(b.values[i] - a.values[i]) / seconds / 1e6);
        return mhz;
    }
    void EnableFixedCounters(int cpu) {
        ASSERT_TRUE(D().WriteMsr(cpu, 0x38F, Msr(cpu, 0x38F) | (6ull << 32)));
        ASSERT_TRUE(D().WriteMsr(cpu, 0x38D, Msr(cpu, 0x38D) | 0x330));
    }
};

// Within 0.1 % of the workload's rate.
void ExpectRate(double actual, double expected) { EXPECT_NEAR(actual, expected, expected * 0.001); }

TEST_F(CounterRates, IntelCountersFollowTheWorkload) {
    Open("sandybridge");
    const std::vector<std::uint32_t> regs = {0x30A, 0x30B, 0xE8, 0xE7, 0x10};
    // Fixed counters stand still until 0x38D and 0x38F enable them.
    auto still = Rates(0, {0x30A, 0x30B});
    EXPECT_EQ(still[0], 0.0);
    EXPECT_EQ(still[1], 0.0);
    EnableFixedCounters(0);
    // First step: multiplier 16, 5 % busy; TSC and reference cycles at the nominal 3100 MHz.
    auto idle = Rates(0, regs);
    ExpectRate(idle[0], 1600.0 * 0.05);
    ExpectRate(idle[1], 3100.0 * 0.05);
    ExpectRate(idle[2], 1600.0 * 0.05);
    ExpectRate(idle[3], 3100.0 * 0.05);
    ExpectRate(idle[4], 3100.0);
    // Second step (2.0-3.5 s): multiplier 31, fully busy; 0x198 reports ratio 31.
    P().Sleep(2000);
    auto busy = Rates(0, regs);
    ExpectRate(busy[0], 3100.0);
    ExpectRate(busy[1], 3100.0);
    EXPECT_EQ((Msr(0, 0x198) >> 8) & 0xFF, 31u);
    // Processor 1 has a workload of its own: multiplier 16 at 2 % for the first 3 s.
    EnableFixedCounters(1);
    ExpectRate(Rates(1, {0x30A})[0], 1600.0 * 0.02);
}

TEST_F(CounterRates, TurboSwitchCapsTheClockAndLeaf6Follows) {
    Open("sandybridge");
    EnableFixedCounters(0);
    EnableFixedCounters(2);
    P().Sleep(3600);  // third step: multiplier 34, fully busy
    std::uint32_t r[4];
    D().Pin(0);
    P().Cpuid(6, 0, r);
    EXPECT_EQ(r[0] & 2, 0u);  // the dump's 0x1A0 has bit 38 set: no turbo
    ExpectRate(Rates(0, {0x30A})[0], 3100.0);
    const std::uint64_t misc = Msr(0, 0x1A0);
    ASSERT_TRUE(D().WriteMsr(0, 0x1A0, misc & ~(1ull << 38)));
    ExpectRate(Rates(0, {0x30A})[0], 3400.0);
    ExpectRate(Rates(2, {0x30A})[0], 3400.0);  // one switch per package
    D().Pin(2);
    P().Cpuid(6, 0, r);
    EXPECT_EQ(r[0] & 2, 2u);
    EXPECT_EQ((Msr(2, 0x1A0) >> 38) & 1, 0u);
}

TEST_F(CounterRates, AmdCounterCountsOnlyForItsEvent) {
    Open("phenom2");
    EXPECT_EQ(Rates(0, {0xC0010004})[0], 0.0);
    ASSERT_TRUE(D().WriteMsr(0, 0xC0010000, 0x430076));  // unhalted cycles, user and OS, enabled
    ExpectRate(Rates(0, {0xC0010004})[0], 800.0 * 0.05);
    EXPECT_EQ(Msr(0, 0xC0010063) & 7, 3u);  // 800 MHz is P-state 3
    P().Sleep(2000);
    ExpectRate(Rates(0, {0xC0010004})[0], 3000.0);
    EXPECT_EQ(Msr(0, 0xC0010063) & 7, 0u);
    EXPECT_EQ(Msr(0, 0xC0010071) & 0xFFFF, 0x200Eu);  // P-state 0's FID/DID/VID
    ASSERT_TRUE(D().WriteMsr(0, 0xC0010000, 0x4300C1));  // another event: nothing counts
    EXPECT_EQ(Rates(0, {0xC0010004})[0], 0.0);
}

// A counter set to one privilege level sees only that level's share of the busy time
// (the profile's default: 10 % in the kernel), so a kernel-only select under a fully busy
// user-mode load shows a tenth of the clock.
TEST_F(CounterRates, PrivilegeLevelBitsSelectTheirShareOfTheBusyTime) {
    Open("phenom2");
    P().Sleep(2000);  // the fully busy 3000 MHz step
    const struct {
        std::uint64_t select;
        double share;
    } cases[] = {{0x430076, 1.0}, {0x420076, 0.1}, {0x410076, 0.9}, {0x400076, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        ASSERT_TRUE(D().WriteMsr(0, 0xC0010000, c.select));
        const double rate = Rates(0, {0xC0010004})[0];
        if (c.share == 0.0)
            EXPECT_EQ(rate, 0.0);
        else
            ExpectRate(rate, 3000.0 * c.share);
    }
}

TEST_F(CounterRates, Core2ReportsHalfRatios) {
    Open("core2");
    P().Sleep(4500);  // third step: multiplier 8.5
    const std::uint64_t status = Msr(0, 0x198);
    EXPECT_EQ((status >> 8) & 0x1F, 8u);
    EXPECT_EQ((status >> 14) & 1, 1u);
    EXPECT_EQ(status >> 32, 0x0616091Fu);  // the rest as dumped
}

TEST_F(CounterRates, EnergyAndTemperatureMovePlausibly) {
    Open("sandybridge");
    auto e = Rates(0, {0x611, 0x639, 0x641});
    // Units of 1/65536 J (0x606 = 0xA1003): package power between idle and TDP.
    const double watts = e[0] * 1e6 / 65536.0;
    EXPECT_GT(watts, 5.0);
    EXPECT_LT(watts, 95.0);
    EXPECT_GT(e[1], 0.0);
    EXPECT_LT(e[1], e[0]);
    const std::uint64_t therm = Msr(0, 0x19C);
    const int readout = int((therm >> 16) & 0x7F);
    EXPECT_EQ((therm >> 31) & 1, 1u);
    EXPECT_GT(99 - readout, 25);  // TjMax 99 (0x1A2) minus the readout
    EXPECT_LT(99 - readout, 90);
}

}  // namespace

namespace {

// The driver's rate request polls the PM timer on the processor it measures: that loop keeps
// the processor out of halt, so its unhalted counters run at the full clock meanwhile, and
// afterwards they go on from where they were at the workload's busy share.
TEST_F(CounterRates, DriverPollingLoopCountsAsUnhalted) {
    Open("sandybridge");
    EnableFixedCounters(0);
    D().Pin(0);
    auto rate = [&](std::uint32_t msr) {
        driver::MsrRateIn in{P().GetMachine().PmTimerPort(), msr};
        driver::MsrRateOut out{};
        EXPECT_TRUE(D().Request(driver::kMeasureMsrRate, in, out));
        return double(out.rateMhz);
    };
    // First step: multiplier 16 at 5 % busy, nominal 3100 MHz.
    EXPECT_NEAR(rate(0x30A), 1600.0, 1600.0 * 0.001);
    EXPECT_NEAR(rate(0xE7), 3100.0, 3100.0 * 0.001);
    auto after = Rates(0, {0x30A});
    ExpectRate(after[0], 1600.0 * 0.05);
}

}  // namespace
