// Timers: their kinds, the PM timer and HPET reads through stub spaces, and Calibrate
// against scripted references.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"

namespace {

// A timer that reads a script of counts, then keeps its last one.
struct ScriptTimer : CTimer {
    ScriptTimer(double hz, double wrap, std::deque<double> counts) : CTimer(kTSC, hz, wrap), script(counts) {}
    double Read() override {
        ++reads;
        if (script.size() > 1) {
            double v = script.front();
            script.pop_front();
            return v;
        }
        return script.empty() ? -1.0 : script.front();
    }
    std::deque<double> script;
    int reads = 0;
};

// A memory or port window that answers dword reads from a script by offset.
struct ScriptSpace : CPortIOSpace {
    explicit ScriptSpace(int port) : CPortIOSpace(port, 4) {}
    int ReadDword(int offset, std::uint32_t& value) override {
        std::deque<long long>& q = offset == 0xF4 ? high : low;
        if (q.empty()) return 0;
        long long v = q.front();
        if (q.size() > 1) q.pop_front();
        if (v < 0) return 0;  // scripted failure
        value = static_cast<std::uint32_t>(v);
        return 1;
    }
    std::deque<long long> high, low;
};

class Timers : public ::testing::Test {
protected:
    void SetUp() override { sdk_ = RavloSDK::GetInstance(); }
    void TearDown() override { RavloSDK::ReleaseInstance(); }
    RavloSDK* sdk_ = nullptr;
};

TEST_F(Timers, KindsFrequenciesAndWraps) {
    CTimer base(0, -1.0, 0.0);
    EXPECT_EQ(base.Read(), -1.0);
    CWin32SystemTimer ticks;
    EXPECT_EQ(ticks.GetKind(), CTimer::kTickCount);
    EXPECT_EQ(ticks.GetFrequency(), 1000.0);
    EXPECT_EQ(ticks.GetWrapPeriod(), 4294967296.0);  // an unsigned 32-bit millisecond count
    CTSCCounter tsc;
    EXPECT_EQ(tsc.GetKind(), CTimer::kTSC);
    EXPECT_EQ(tsc.GetFrequency(), -1.0);
    CHPETTimer hpet(nullptr);
    EXPECT_EQ(hpet.GetFrequency(), 14318620.0);
    EXPECT_EQ(hpet.Read(), -1.0);
}

TEST_F(Timers, PMTimerSharesThePortSpaceAndMasks24Bits) {
    auto* space = new ScriptSpace(0x808);
    space->low = {0x5A123456};
    sdk_->GetIOSpaceList()->Add(space);
    CACPITimer first(0x808), second(0x808);
    EXPECT_EQ(first.GetIOSpace(), space);
    EXPECT_EQ(second.GetIOSpace(), space);
    EXPECT_EQ(sdk_->GetIOSpaceList()->count, 1);
    EXPECT_EQ(first.GetFrequency(), 3579545.0);
    EXPECT_EQ(first.GetWrapPeriod(), 16777215.0);
    EXPECT_EQ(first.Read(), double(0x123456));
    // Another port gets a space of its own, registered with the library.
    CACPITimer other(0x408);
    ASSERT_NE(other.GetIOSpace(), nullptr);
    EXPECT_EQ(other.GetIOSpace()->GetBase(), 0x408);
    EXPECT_EQ(other.GetIOSpace()->GetSize(), 4);
    EXPECT_EQ(sdk_->GetIOSpaceList()->count, 2);
}

TEST_F(Timers, PMTimerWrapCountsTheTicksAcrossIt) {
    auto* space = new ScriptSpace(0x808);
    // The running check, r0, then r1 after the 100 ms sleep.
    space->low = {0xFFFFF0, 0xFFFFF0, 0x000010};
    sdk_->GetIOSpaceList()->Add(space);
    CACPITimer pm(0x808);
    ScriptTimer t(-1.0, 0.0, {1000.0, 1062.0});
    // 16777215 + 16 - 16777200 = 31 reference ticks for 62 counts.
    EXPECT_DOUBLE_EQ(t.Calibrate(&pm, 1, -1), 2.0 * 3579545.0);
    EXPECT_DOUBLE_EQ(t.GetFrequency(), 2.0 * 3579545.0);
}

TEST_F(Timers, HPETReadsHighLowHighAndRetriesOnACarry) {
    auto* space = new ScriptSpace(0);
    // The low half carried between the first two reads: the first pair is thrown away.
    space->high = {0x11, 0x12, 0x12, 0x12};
    space->low = {0x00000005, 0x00000009};
    CHPETTimer hpet(space);
    sdk_->GetIOSpaceList()->Add(space);
    EXPECT_EQ(hpet.Read(), 0x12 * 4294967296.0 + 9.0);
}

TEST_F(Timers, HPETFailsWhenEitherHalfFails) {
    auto* space = new ScriptSpace(0);
    sdk_->GetIOSpaceList()->Add(space);
    CHPETTimer hpet(space);
    space->high = {-1};
    space->low = {5};
    EXPECT_EQ(hpet.Read(), -1.0);
    space->high = {3};
    space->low = {-1};
    EXPECT_EQ(hpet.Read(), -1.0);  // not "the high part alone"
}

TEST_F(Timers, CalibrateFailsAtOnceWithoutARunningReference) {
    ScriptTimer t(123.0, 0.0, {0.0, 1.0});
    ScriptTimer failing(1000.0, 0.0, {-1.0});
    ScriptTimer stopped(1000.0, 0.0, {0.0});
    EXPECT_EQ(t.Calibrate(nullptr, 1, 0), -1.0);
    EXPECT_EQ(t.Calibrate(&failing, 1, 0), -1.0);
    EXPECT_EQ(t.Calibrate(&stopped, 1, 0), -1.0);
    EXPECT_EQ(t.GetFrequency(), 123.0);
    EXPECT_EQ(t.reads, 0);
}

TEST_F(Timers, CalibrateGivesUpOnAReferenceThatStopsOrFails) {
    struct Case {
        const char* name;
        std::deque<double> reference;
    } cases[] = {
        {"never advances", {5.0}},
        {"fails in the wait", {5.0, 5.0, 6.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptTimer t(77.0, 0.0, {0.0, 1.0e6});
        ScriptTimer reference(1000.0, 0.0, c.reference);
        EXPECT_EQ(t.Calibrate(&reference, 1, 0), -1.0);
        EXPECT_EQ(t.GetFrequency(), 77.0);
    }
}

TEST_F(Timers, CalibrateSpinsUntilTheTargetThenScales) {
    // A 1 kHz reference: 5 ticks for n = 0, 20 x 5 = 100 ticks for n = 20.
    struct Case {
        int periods;
        std::deque<double> reference;
        double counts;
        double expected;
    } cases[] = {
        {0, {1.0, 10.0, 12.0, 14.0, 15.0, 15.0}, 5000.0, 1.0e6},
        {20, {1.0, 10.0, 60.0, 109.0, 110.0, 110.0}, 400.0, 4000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periods);
        ScriptTimer t(-1.0, 0.0, {100.0, 100.0 + c.counts});
        ScriptTimer reference(1000.0, 0.0, c.reference);
        EXPECT_DOUBLE_EQ(t.Calibrate(&reference, 0, c.periods), c.expected);
        EXPECT_EQ(t.GetFrequency(), -1.0);  // not stored
    }
}

}  // namespace
