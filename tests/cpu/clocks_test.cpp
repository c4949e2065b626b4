// The infos chain, attachment, core clocks with the multiplier snapping, and the bus
// clock's sources, with knowledge objects whose answers the test sets.
#include <gtest/gtest.h>

#include <memory>

#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "cpu/cpu_interface.h"
#include "cpu/fidvid_amd.h"

namespace {

// Drives CCPUThread, CCPUCore and CCPUInterface with knowledge objects that answer from plain
// fields, so each expected clock can be traced to numbers set in the test. A test attaches such an
// object to a thread, changes its fields between calls and checks which source wins: family,
// vendor, measurement or time-stamp counter. The last two tests instead put scripted timers into
// the RavloSDK timer list and let MeasureTSCClock run against them. Since that library object is
// shared, the fixture releases it after each test.
class FixedInfos : public CCPUInfos {
public:
    FixedInfos(int level, int code) : CCPUInfos(level, code) {}
    float GetMultiplier(CCPUThread*) override { return multiplier; }
    float GetTemperature(CCPUThread*) override { return temperature; }
    float MeasureCoreClock(CCPUThread*, CTimer*) override { return coreClock; }
    float MeasureBusClock(CCPUThread*) override { return busClock; }
    void ScanFeatures(CCPUThread*) override { ++scans; }
    void Identify(CCPUThread* t) override { t->combinedModel = model; }
    void GiveController(FIDVID_Control* c) { SetFIDVIDControl(c); }

    float multiplier = -1.0f, temperature = -1.0f, coreClock = -1.0f, busClock = -1.0f;
    int scans = 0;
    int model = -1;
};

class Clocks : public ::testing::Test {
protected:
    void TearDown() override { RavloSDK::ReleaseInstance(); }
    // Attaches a family-level object and returns it so that the test can go on changing its
    // answers. The test does not delete it afterwards.
    FixedInfos* Family(CCPUThread& t, int code, int model = -1) {
        auto* infos = new FixedInfos(CCPUInfos::kFamilyLevel, code);
        // The model has to be set before attaching, because attaching calls Identify, which copies
        // it into the thread's combinedModel.
        infos->model = model;
        EXPECT_EQ(t.AttachFamilyInfos(infos), 1);
        return infos;
    }
};

TEST_F(Clocks, AttachmentChecksTheLevel) {
    CCPUThread t;
    // This one can live on the stack: the vendor slot refuses a family-level object, so the thread
    // keeps no pointer to it. A refusal also leaves the class code alone and runs no feature scan.
    FixedInfos family(CCPUInfos::kFamilyLevel, 0x1008000);
    EXPECT_EQ(t.AttachVendorInfos(&family), 0);
    EXPECT_EQ(t.classCode, 0);
    EXPECT_EQ(t.GetVendorInfos(), nullptr);
    EXPECT_EQ(family.scans, 0);

    auto* vendor = new FixedInfos(CCPUInfos::kVendorLevel, 0x1000000);
    ASSERT_EQ(t.AttachVendorInfos(vendor), 1);
    EXPECT_EQ(t.classCode, 0x1000000);
    EXPECT_EQ(vendor->scans, 1);
    FixedInfos* fam = Family(t, 0x1008000, 23);
    EXPECT_EQ(t.classCode, 0x1008000);
    EXPECT_EQ(t.combinedModel, 23);  // Identify ran
    EXPECT_EQ(t.GetFamilyInfos(), fam);
}

TEST_F(Clocks, InfosChainPrefersAFamilyAnswerAboveZero) {
    CCPUThread t;
    EXPECT_FLOAT_EQ(t.GetMultiplier(), -1.0f);  // no knowledge at all
    auto* vendor = new FixedInfos(CCPUInfos::kVendorLevel, 0x2000000);
    t.AttachVendorInfos(vendor);
    FixedInfos* family = Family(t, 0x2002000);
    family->multiplier = 0.0f;
    EXPECT_FLOAT_EQ(t.GetMultiplier(), -1.0f);  // 0 is "not known": the vendor's -1 wins
    vendor->multiplier = 11.0f;
    EXPECT_FLOAT_EQ(t.GetMultiplier(), 11.0f);
    family->multiplier = 12.0f;
    EXPECT_FLOAT_EQ(t.GetMultiplier(), 12.0f);

    // The controller: the family's when it has one, else the vendor's.
    EXPECT_EQ(t.GetFIDVIDControl(), nullptr);
    auto* k8 = new K8_FIDVID_Control;
    vendor->GiveController(k8);
    EXPECT_EQ(t.GetFIDVIDControl(), k8);
    auto* own = new K8_FIDVID_Control;
    family->GiveController(own);
    EXPECT_EQ(t.GetFIDVIDControl(), own);
}

// Inputs first, then the results wanted. A multiplier of -1 means it is not known and must be
// derived from the measured clock and the bus clock.
struct UpdateCase {
    const char* name;
    int classCode, model;
    float bus, multiplier, measured;
    float wantMultiplier, wantClock, wantMeasured;
};

TEST_F(Clocks, UpdateClocksSnapsToTheMultiplierGrid) {
    const UpdateCase cases[] = {
        {"whole_steps", 0x1020100, 42, 200.0f, -1.0f, 3005.0f, 15.0f, 3000.0f, 3000.0f},
        {"known_multiplier", 0x1008000, 23, 333.34f, 8.5f, 2840.0f, 8.5f, 2833.39f, 2840.0f},
        {"core2_model_23_halves", 0x1008000, 23, 100.0f, -1.0f, 930.0f, 9.5f, 950.0f, 950.0f},
        {"core2_model_29_halves", 0x1008003, 29, 100.0f, -1.0f, 930.0f, 9.5f, 950.0f, 950.0f},
        {"core2_model_15_whole", 0x1008000, 15, 100.0f, -1.0f, 930.0f, 9.0f, 900.0f, 900.0f},
        {"nehalem_whole", 0x1020000, 26, 133.33f, -1.0f, 3333.0f, 25.0f, 3333.25f, 3333.25f},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCPUThread t;
        FixedInfos* family = Family(t, c.classCode, c.model);
        family->coreClock = c.measured;
        CCPUCore core(0);
        core.busClock = c.bus;
        core.multiplier = c.multiplier;
        core.UpdateClocks(&t);
        EXPECT_FLOAT_EQ(core.multiplier, c.wantMultiplier);
        EXPECT_NEAR(core.clock, c.wantClock, 0.01f);
        EXPECT_NEAR(core.measuredClock, c.wantMeasured, 0.01f);
    }
}

TEST_F(Clocks, WithoutBusOrMeasurementTheTimeStampCounterIsTheFallback) {
    CCPUThread t;  // no counter timer: the fallback is -1 too
    Family(t, 0x1020100);
    CCPUCore core(0);
    core.UpdateClocks(&t);
    EXPECT_FLOAT_EQ(core.clock, -1.0f);
    EXPECT_FLOAT_EQ(core.measuredClock, -1.0f);
    EXPECT_FLOAT_EQ(core.multiplier, -1.0f);
}

TEST_F(Clocks, ACoreWhosePinFailsKeepsItsValues) {
    CCPUThread t;
    t.logicalNumber = 64;  // no affinity bit for it
    // The object has good answers for multiplier and temperature, so the -1 values below show that
    // Update asks for nothing once pinning has failed.
    FixedInfos* family = Family(t, 0x1020100);
    family->multiplier = 30.0f;
    family->temperature = 45.0f;
    CCPUCore core(0);
    core.threads.Add(&t);
    core.busClock = 100.0f;
    core.Update();
    EXPECT_FLOAT_EQ(core.multiplier, -1.0f);
    EXPECT_FLOAT_EQ(core.clock, -1.0f);
    EXPECT_FLOAT_EQ(core.temperature, -1.0f);
}

TEST_F(Clocks, BusClockFromTheKnowledgeObjectsStaysOnRefresh) {
    CCPUInterface cpus(0);
    auto* t = new CCPUThread;
    t->logicalNumber = 0;
    cpus.Threads().Add(t);
    FixedInfos* family = Family(*t, 0x1020100);
    family->busClock = 99.8f;
    family->multiplier = 16.0f;
    // A bus clock given by the knowledge object is taken as it is; the multiplier of 16 plays no
    // part here.
    EXPECT_FLOAT_EQ(cpus.ComputeBusClock(), 99.8f);

    family->busClock = -1.0f;
    family->coreClock = 2400.0f;
    family->multiplier = 12.0f;
    // 2400 / 12 = 200.
    EXPECT_FLOAT_EQ(cpus.ComputeBusClock(), 200.0f);  // measured clock / multiplier
    cpus.RefreshBusClock();
    EXPECT_FLOAT_EQ(cpus.GetBusClock(), -1.0f);  // the refresh follows only the counter

    // Without threads there is no object to ask and nothing to measure.
    CCPUInterface none(0);
    EXPECT_FLOAT_EQ(none.ComputeBusClock(), -1.0f);
}

// The PM timer's wrap and a timer that stops: the spin ends and falls back.
class ScriptedTimer : public CTimer {
public:
    explicit ScriptedTimer(int kind, double frequency, double wrap) : CTimer(kind, frequency, wrap) {}
    double Read() override {
        // A following timer derives its count from the other timer's progress and does not advance
        // by being read, so the ratio between the two stays exact however often either is read.
        if (follow != nullptr) return follow->elapsed * factor;
        double v = value;
        value += step;
        elapsed += step;
        // Keeps the remainder past the wrap: the reads go 16777000, 16777100, 16777200 and then
        // 85. The elapsed count is not reduced, so a follower keeps rising across the wrap.
        if (wrapAt > 0 && value >= wrapAt) value -= wrapAt;
        return v;
    }
    double value = 0, step = 0, wrapAt = 0, elapsed = 0;
    const ScriptedTimer* follow = nullptr;  // counts factor x the other timer's ticks
    double factor = 0;
};

TEST_F(Clocks, TimeStampClockAgainstThePmTimer) {
    RavloSDK* library = RavloSDK::GetInstance();
    // Starts just below the wrap: 16777000, then steps of 100 ticks.
    auto* pm = new ScriptedTimer(CTimer::kACPI, 3579545.0, 16777215.0);
    pm->value = 16777000.0;
    pm->step = 100.0;
    pm->wrapAt = 16777215.0;
    auto* tsc = new ScriptedTimer(CTimer::kTSC, -1.0, 0.0);
    tsc->follow = pm;
    tsc->factor = 10.0;
    library->GetTimerList()->Add(pm);
    library->GetTimerList()->Add(tsc);
    CCPUThread t;
    t.tscTimer = tsc;
    float mhz = t.MeasureTSCClock();
    // Ten counts per PM tick across the wrap: 10 x 3.579545 MHz.
    EXPECT_NEAR(mhz, 35.79545f, 0.01f);
    // Both timers are still in the library's list, but without its own counter the thread has
    // nothing to measure.
    t.tscTimer = nullptr;
    EXPECT_FLOAT_EQ(t.MeasureTSCClock(), -1.0f);
}

// The step of both timers is 0, so a loop that waited only for the PM count to advance would not
// end. The measurement has to give up by itself and report -1.
TEST_F(Clocks, AStoppedPmTimerDoesNotHang) {
    RavloSDK* library = RavloSDK::GetInstance();
    auto* tsc = new ScriptedTimer(CTimer::kTSC, -1.0, 0.0);
    auto* pm = new ScriptedTimer(CTimer::kACPI, 3579545.0, 16777215.0);
    pm->value = 5.0;  // never moves
    library->GetTimerList()->Add(pm);
    library->GetTimerList()->Add(tsc);
    CCPUThread t;
    t.tscTimer = tsc;
    // No performance-counter timer registered: nothing to fall back on.
    EXPECT_FLOAT_EQ(t.MeasureTSCClock(), -1.0f);

    pm->value = -1.0;  // reads fail
    EXPECT_FLOAT_EQ(t.MeasureTSCClock(), -1.0f);
}

}  // namespace
