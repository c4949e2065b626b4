// The logical processor's register cache, the local APIC record, the PowerNow! table and
// the time-stamp clock against the PM timer, through the driver on a simulated machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "access/io_space.h"
#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "cpu/cpu_interface.h"
#include "cpu/fidvid_amd.h"
#include "res/driver_image.h"
#include "sim/sim_platform.h"

namespace {

// K8 Athlon 64 2800+ (1800 MHz, 9 x 200) with an enabled local APIC and a PowerNow!
// table of four (FID, VID) pairs at 0xF0010 (the BIOS's order, not sorted).
const char* kProfile = R"({
  "processor": {
    "cpuid": "cpuid/AuthenticAMD/AuthenticAMD0000F4A_K8_Clawhammer_CPUID.txt",
    "busMhz": 200.0, "nominalMhz": 1800.0,
    "registers": [ {"index": "0x1B", "value": "0xFEE00900"} ]
  },
  "acpi": {"dump": "acpi/990FXA-UD3.acpidump"},
  "memory": [ {"address": "0xF0010", "text": "AMDK7PNOW!"},
              {"address": "0xF0027", "bytes": [4, 10, 2, 6, 18, 14, 10, 2, 20]} ]
})";

class K8Controlled : public CCPUInfos {
public:
    K8Controlled() : CCPUInfos(kFamilyLevel, 0x2002000) { SetFIDVIDControl(new K8_FIDVID_Control); }
};

class DriverOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        res::LinkDriverImage();
        sim::Profile profile;
        std::string error;
        ASSERT_TRUE(sim::ParseProfile(kProfile, VDX_FIXTURES, profile, &error)) << error;
        auto machine = sim::Machine::Build(profile, true, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = std::make_unique<sim::SimPlatform>(std::move(machine), profile);
        platform::SetCurrent(sim_.get());
        base_ = std::filesystem::temp_directory_path() / ("vdx-cpu-sim-" + std::to_string(getpid()));
        std::filesystem::create_directories(base_);
        std::filesystem::permissions(base_, std::filesystem::perms::owner_all);
        driver_.SetImageIds(106, 107, 108, 109);
        int code = 0;
        ASSERT_EQ(driver_.Load(base_.string().c_str(), code, 1), 1) << code;
        ASSERT_EQ(driver_.Acquire(code, 2000), 1) << code;
        RavloSDK::GetInstance()->SetDriver(&driver_);
    }
    void TearDown() override {
        RavloSDK::ReleaseInstance();
        driver_.Release();
        driver_.Unload(1, 1);
        platform::SetCurrent(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    RavloSDK& Library() { return *RavloSDK::GetInstance(); }

    std::unique_ptr<sim::SimPlatform> sim_;
    CKMDriver driver_;
    std::filesystem::path base_;
};

TEST_F(DriverOnSim, RegisterCacheRereadsAndKeepsOnlyReadableRegisters) {
    CCPUThread t;
    t.logicalNumber = 0;
    ASSERT_EQ(t.PinToProcessor(0), 1);
    EXPECT_EQ(t.GetMSR(0x12345678), nullptr);  // not a register of this machine
    EXPECT_EQ(t.FindMSR(0x12345678), nullptr);

    MSR_Register* status = t.GetMSR(0xC0010042);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Low(), 0x000A0A0Au);  // the dump's value
    sim_->GetFaults().FailRegister(-1, 0xC0010042);
    EXPECT_EQ(t.GetMSR(0xC0010042), nullptr);
    EXPECT_EQ(t.FindMSR(0xC0010042), status);  // stays cached
    sim_->GetFaults().Clear();
    EXPECT_EQ(t.GetMSR(0xC0010042), status);

    // SetBit writes a copy: the cached dwords keep what was read.
    MSR_Register hwcr(0xC0010015);
    ASSERT_EQ(hwcr.Read(), 1);
    std::uint32_t high = hwcr.High();
    ASSERT_EQ(hwcr.SetBit(38, 1), 1);
    EXPECT_EQ(hwcr.High(), high);
    int flag = -1;
    ASSERT_EQ(hwcr.GetBit(38, flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(hwcr.High(), high | 0x40u);
    EXPECT_EQ(hwcr.SetBit(64, 1), 0);
    EXPECT_EQ(MSR_Register(-1).Read(), 0);
}

TEST_F(DriverOnSim, K8RefreshReadsTheStatusAndGivesUpOnAPendingChange) {
    ASSERT_EQ(sim_->SetProcessAffinityMask(1), true);
    K8_FIDVID_Control k8;
    ASSERT_EQ(k8.Refresh(), 1);
    EXPECT_FLOAT_EQ(k8.GetCurrentMultiplier(), 9.0f);  // 9 x 200 as the dump's header says
    // A change that never completes: 200 reads, then failure with the codes kept.
    MSR_Register status(0xC0010042);
    ASSERT_EQ(status.Read(), 1);
    ASSERT_EQ(status.Write(status.High(), (status.Low() & ~0x3Fu) | 0x80000000u | 12), 1);
    EXPECT_EQ(k8.Refresh(), 0);
    EXPECT_EQ(k8.currentFID, 10);
    EXPECT_EQ(k8.SetFID(12), 0);
    sim_->GetFaults().FailRegister(-1, 0xC0010042);
    EXPECT_EQ(k8.Refresh(), 0);
}

TEST_F(DriverOnSim, LocalApicIsRecordedOnceAndShared) {
    CCPUThread a, b;
    a.logicalNumber = 0;
    b.logicalNumber = 0;
    ASSERT_EQ(a.PinToProcessor(0), 1);
    ASSERT_EQ(a.Detect(), 1);
    ASSERT_EQ(b.Detect(), 1);
    ASSERT_NE(a.GetLocalAPIC(), nullptr);
    EXPECT_EQ(a.GetLocalAPIC(), b.GetLocalAPIC());
    EXPECT_EQ(a.GetLocalAPIC()->GetBase(), static_cast<int>(0xFEE00000u));
    EXPECT_EQ(a.GetLocalAPIC()->GetSize(), 4096);
    EXPECT_EQ(Library().FindIOSpace(0, static_cast<int>(0xFEE00000u), CIOSpace::kMemory), a.GetLocalAPIC());

    // With the global-enable bit clear there is no window.
    MSR_Register apicBase(0x1B);
    ASSERT_EQ(apicBase.Write(0, 0xFEE00100), 1);
    CCPUThread c;
    c.Detect();
    EXPECT_EQ(c.GetLocalAPIC(), nullptr);
}

TEST_F(DriverOnSim, PowerNowTableGoesToEveryControllerInBiosOrder) {
    CCPUInterface cpus(0);
    for (int i = 0; i < 2; ++i) {
        auto* t = new CCPUThread;
        t->logicalNumber = i;
        t->AttachFamilyInfos(new K8Controlled);
        cpus.Threads().Add(t);
    }
    ASSERT_EQ(cpus.FindPowerNowTable(), 1);
    ASSERT_NE(cpus.GetPowerNowHeader(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cpus.GetPowerNowHeader()), 10), "AMDK7PNOW!");
    EXPECT_EQ(cpus.GetPowerNowPairCount(), 4);
    cpus.ApplyPowerNowTable();
    const int fids[] = {10, 6, 14, 2}, vids[] = {2, 18, 10, 20};
    for (CTListItem<CCPUThread>* node = cpus.Threads().head; node != nullptr; node = node->next) {
        FIDVID_Control* control = node->element->GetFIDVIDControl();
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(control->GetPStateCount(), 4);
        for (int i = 0; i < 4; ++i) {
            int fid = 0, vid = 0, current = 0;
            ASSERT_EQ(control->GetPState(i, fid, vid, current), 1);
            EXPECT_EQ(fid, fids[i]);
            EXPECT_EQ(vid, vids[i]);
            EXPECT_EQ(current, -1);
        }
    }
    // Each controller holds a copy of its own.
    EXPECT_NE(NthElement(cpus.Threads(), 0)->GetFIDVIDControl()->PStates(),
              NthElement(cpus.Threads(), 1)->GetFIDVIDControl()->PStates());
}

TEST_F(DriverOnSim, TimeStampClockAgainstThePmTimerAndItsFallbacks) {
    std::uint16_t port = sim_->GetMachine().PmTimerPort();
    ASSERT_NE(port, 0);
    Library().GetTimerList()->Add(new CACPITimer(port));
    CCPUThread t;
    t.logicalNumber = 0;
    ASSERT_EQ(t.PinToProcessor(0), 1);
    ASSERT_EQ(t.Detect(), 1);
    ASSERT_NE(t.tscTimer, nullptr);
    EXPECT_EQ(t.capabilities & CCPUThread::kCapACPITimer, CCPUThread::kCapACPITimer);
    EXPECT_NEAR(t.MeasureTSCClock(), 1800.0f, 18.0f);

    // A PM timer whose reads fail: without a performance counter there is no clock...
    sim_->GetFaults().FailPort(port);
    EXPECT_FLOAT_EQ(t.MeasureTSCClock(), -1.0f);
    // ...and with one, the calibration against it gives the clock.
    Library().GetTimerList()->Add(new CWin32PerformanceTimer);
    EXPECT_NEAR(t.MeasureTSCClock(), 1800.0f, 18.0f);
}

}  // namespace
